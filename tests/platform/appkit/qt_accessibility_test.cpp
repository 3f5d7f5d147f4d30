// Our own widgets as assistive software reads them: roles, names, the checked state, a button's
// press and a slider's value, through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include <vector>

#include "platform/appkit/Accessibility.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Slider.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"

using namespace appkit;

namespace {

QAccessibleInterface* accessible(QWidget& widget) { return QAccessible::queryAccessibleInterface(&widget); }


}  // namespace

TEST(Accessibility, OurViewsHaveRolesAndNames) {
    Window window({0, 0, 200, 100});
    window.setAccessibleName("Voxtrel Window");
    EXPECT_EQ(accessible(window)->role(), QAccessible::Window);
    EXPECT_EQ(accessible(window)->text(QAccessible::Name), "Voxtrel Window");

    // A button without a name of its own is called by its title; an image button by its label.
    auto* titled = new Button({0, 0, 50, 20});
    titled->setTitle("Voxtrel v2");
    auto* gear = new Button({0, 0, 20, 20});
    gear->setAccessibilityLabel("Preferences");
    auto* label = new TextField;
    label->setAttributedStringValue({"Bus", {}, {}, {}});
    for (QWidget* child : std::vector<QWidget*>{titled, gear, label}) window.contentView()->addSubview(child);
    EXPECT_EQ(accessible(*titled)->role(), QAccessible::Button);
    EXPECT_EQ(accessible(*titled)->text(QAccessible::Name), "Voxtrel v2");
    EXPECT_EQ(accessible(*gear)->text(QAccessible::Name), "Preferences");
    EXPECT_EQ(accessible(*label)->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible(*label)->text(QAccessible::Name), "Bus");
    label->setAttributedStringValue({"Presets", {}, {}, {}});
    EXPECT_EQ(accessible(*label)->text(QAccessible::Name), "Presets");
}

TEST(Accessibility, AToggleShowsItsCheckedState) {
    Button row({0, 0, 100, 20});
    EXPECT_FALSE(accessible(row)->state().checkable) << "no state until the row says it has one";

    setAccessibilityChecked(row, true);
    EXPECT_TRUE(accessible(row)->state().checkable);
    EXPECT_TRUE(accessible(row)->state().checked);
    setAccessibilityChecked(row, false);
    EXPECT_FALSE(accessible(row)->state().checked);
    EXPECT_TRUE(accessible(row)->state().checkable);

    // A toggle read as a check box is toggled as it is pressed: by its click.
    Button toggle({0, 0, 14, 14});
    setAccessibilityRole(toggle, QAccessible::CheckBox);
    int clicks = 0;
    toggle.setAction([&](Button&) { ++clicks; });
    auto* actions = accessible(toggle)->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(accessible(toggle)->role(), QAccessible::CheckBox);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 2);
}

// Qt makes a widget's interface to announce a change, whether anyone listens or not: with
// nobody listening no interface is made, and a client that comes later reads the state as it is.
namespace {
std::vector<QObject*> interfacesAskedFor;

QAccessibleInterface* recordAsking(const QString&, QObject* object) {
    interfacesAskedFor.push_back(object);
    return nullptr;  // the application's own factory answers
}
}  // namespace

TEST(Accessibility, ACheckedStateMakesNoInterfaceWhileNobodyListens) {
    ASSERT_FALSE(QAccessible::isActive()) << "offscreen, no assistive software listens";
    Button row({0, 0, 100, 20});
    setAccessibilityRole(row, QAccessible::Button);  // our factory is installed before the recorder
    QAccessible::installFactory(recordAsking);
    interfacesAskedFor.clear();

    setAccessibilityChecked(row, true);
    setAccessibilityChecked(row, false);
    EXPECT_TRUE(interfacesAskedFor.empty());
    EXPECT_FALSE(accessible(row)->state().checked) << "read as it is when asked";
    EXPECT_EQ(interfacesAskedFor, std::vector<QObject*>{&row});
    setAccessibilityChecked(row, true);
    EXPECT_TRUE(accessible(row)->state().checked);
    QAccessible::removeFactory(recordAsking);
}

// A list of thousands of rows names each row and tells each its problem: with nobody listening
// that makes no interface either; a client that comes later reads what the row holds then.
TEST(Accessibility, ANameAndDescriptionMakeNoInterfaceWhileNobodyListens) {
    ASSERT_FALSE(QAccessible::isActive()) << "offscreen, no assistive software listens";
    Button row({0, 0, 100, 20});
    row.setTitle("Rock");
    QAccessible::installFactory(recordAsking);
    interfacesAskedFor.clear();

    row.setAccessibilityLabel("Preset: Rock");
    row.setAccessibilityText(QAccessible::Description, "The unit is missing");
    EXPECT_TRUE(interfacesAskedFor.empty());
    EXPECT_EQ(row.accessibilityLabel(), "Preset: Rock");
    EXPECT_EQ(accessible(row)->text(QAccessible::Name), "Preset: Rock");
    EXPECT_EQ(accessible(row)->text(QAccessible::Description), "The unit is missing");
    row.setAccessibilityLabel("Preset: Jazz");
    row.setAccessibilityText(QAccessible::Description, "");
    EXPECT_EQ(accessible(row)->text(QAccessible::Name), "Preset: Jazz");
    EXPECT_EQ(accessible(row)->text(QAccessible::Description), "");
    row.setAccessibilityLabel("");
    EXPECT_EQ(accessible(row)->text(QAccessible::Name), "Rock") << "no name: called by its title";
    QAccessible::removeFactory(recordAsking);
}

TEST(Accessibility, ViewsThatShowNothingAreLeftOut) {
    Window window({0, 0, 200, 100});
    auto* row = new Button({0, 0, 180, 20});
    window.contentView()->addSubview(row);
    auto* title = new TextField({0, 0, 100, 16});
    auto* unused = new TextField({0, 0, 0, 0});     // a label its row does not use
    auto* flat = new TextField({0, 0, 100, 0});     // of no height
    auto* hidden = new TextField({0, 0, 100, 16});  // hidden by its row
    for (TextField* child : {title, unused, flat, hidden}) row->addSubview(child);
    hidden->setHidden(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* listed = accessible(*row);
    ASSERT_EQ(listed->childCount(), 1);
    EXPECT_EQ(listed->child(0)->object(), title);
    EXPECT_EQ(listed->indexOfChild(accessible(*title)), 0);
    EXPECT_EQ(listed->indexOfChild(accessible(*unused)), -1);

    // Once it shows, it is there.
    hidden->setHidden(false);
    unused->resize(40, 16);
    EXPECT_EQ(listed->childCount(), 3);
}

TEST(Accessibility, PressingAButtonClicksItAndASliderTellsItsValue) {
    Button button({0, 0, 100, 20});
    int clicks = 0;
    button.setAction([&](Button&) { ++clicks; });
    auto* actions = accessible(button)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);

    Slider slider;
    slider.setMinValue(0);
    slider.setMaxValue(1);
    slider.setDoubleValue(0.25);
    EXPECT_EQ(accessible(slider)->role(), QAccessible::Slider);
    auto* value = accessible(slider)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1.0);
    value->setCurrentValue(0.75);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.75);
}
