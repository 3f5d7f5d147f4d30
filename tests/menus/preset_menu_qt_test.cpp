// The preset menu shown by Qt, as a person meets it: it pops up under the preset's row, the
// "Preset Rules" submenu opens with the preset's ticks, and a click on a rule carries it out.
// Screenshots of both go to the build's test outputs.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "PresetMenuTestSupport.h"
#include "platform/appkit/QtMenu.h"
#include "tests/support/QtMenuTestSupport.h"

using namespace presetmenutest;

using vxtest::actionTitled;
using vxtest::shownMenu;

namespace {

// Separators become "-" so that an expected list also pins where they stand among the items.
QStringList titles(QMenu& menu) {
    QStringList shown;
    for (QAction* action : menu.actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return shown;
}

void save(const QImage& image, const std::string& name) {
    const auto folder = fs::path(VX_TEST_OUTPUT_DIR);
    fs::create_directories(folder);
    image.save(QString::fromStdString((folder / name).string()));
}

class PresetMenuQt : public PresetMenuTest {
protected:
    // As a member of the derived fixture it is built after the base fixture's members and
    // destroyed before them.
    appkit::ScopedMenuPresenter qtPresenter{std::make_shared<appkit::QtMenuPresenter>()};
};

}  // namespace

TEST_F(PresetMenuQt, TheMenuShowsAndARuleClickActs) {
    // The source must exist before menuFor makes the menu, or "Assign MIDI" would be missing from
    // the titles below.
    midi->addSource("Pad");
    preset("Beta")->isLaunchPreset = true;
    // A failed ASSERT in the lambda leaves only the lambda, so this flag shows the test body that
    // every step before the click was reached.
    bool reached = false;
    // Queued before the menu opens, because popUpMenuPositioningItem returns only after the menu's
    // events have run; the lambda works on the open menu from inside that call.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            appkit::QtMenu* top = shownMenu();
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(titles(*top), (QStringList{"Rename", "Assign Shortcut", "Assign MIDI", "Preset Rules", "Export", "-",
                                                 "Delete"}));
            EXPECT_GE(top->width(), 180);
            save(top->grab().toImage(), "preset-menu.png");

            QAction* rules = actionTitled(*top, "Preset Rules");
            ASSERT_NE(rules, nullptr);
            // The Right key opens the submenu of the active action, so the action is made active
            // first.
            top->setActiveAction(rules);
            QTest::keyClick(top, Qt::Key_Right);
            QCoreApplication::processEvents();
            appkit::QtMenu* sub = shownMenu();
            ASSERT_NE(sub, nullptr);
            // Had the submenu not opened, the popup found would still be the top menu.
            ASSERT_NE(sub, top);
            EXPECT_TRUE(actionTitled(*sub, "Default / Launch Preset")->isChecked());
            QAction* setRate = actionTitled(*sub, "Set Sample Rate On Load");
            ASSERT_NE(setRate, nullptr);
            EXPECT_FALSE(setRate->isChecked());
            save(sub->grab().toImage(), "preset-menu-rules.png");
            reached = true;
            QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(setRate).center());
        },
        Qt::QueuedConnection);
    menuFor("Beta")->popUpMenuPositioningItem(nullptr, {60, 60}, nullptr);
    EXPECT_TRUE(reached);
    // The unticked rule started off, so the click stores the current rate, 48000.
    EXPECT_EQ(preset("Beta")->setSampleRateOnLoad, 48000);
}
