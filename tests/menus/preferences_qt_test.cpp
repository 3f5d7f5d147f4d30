// The preferences menu shown by Qt, as a person meets it: the status menu pops up, the "Audio
// Setup" submenu opens with its volume-curve editor, and a click on a toggle carries it out.
// Screenshots of both go to the build's test outputs.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <filesystem>

#include "PreferencesTestSupport.h"
#include "platform/appkit/QtMenu.h"
#include "tests/support/QtMenuTestSupport.h"
#include "themes/VolumeCurveView.h"

using vxtest::actionTitled;
using vxtest::shownMenu;

namespace {

// Puts a real Qt presenter in place for the length of a test. As a member of the derived class it
// is set up after the base fixture and taken down before it.
class PreferencesQt : public prefstest::PreferencesTest {
protected:
    ca::ScopedSimulatedAudioServer audio{prefstest::hardwareWithVirtualDevice(6)};
    appkit::ScopedMenuPresenter qtPresenter{std::make_shared<appkit::QtMenuPresenter>()};
};

void save(const QImage& image, const std::string& name) {
    const auto folder = std::filesystem::path(VX_TEST_OUTPUT_DIR);
    // QImage::save does not create missing folders, so the folder has to exist first.
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / name).string()));
}

}  // namespace

// The call that pops up the menu does not return until the menu closes, so the checks are queued
// beforehand and run from the menu's own event loop. The click at their end closes the menu and
// lets the test go on.
TEST_F(PreferencesQt, TheStatusMenuShowsAndAClickInASubmenuActs) {
    midi->addSource("Pad");
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            // An ASSERT in here leaves only the lambda, not the test.
            appkit::QtMenu* top = shownMenu();
            ASSERT_NE(top, nullptr);
            const QImage menuImage = top->grab().toImage();
            save(menuImage, "preferences-menu.png");
            EXPECT_EQ(actionTitled(*top, "Quit")->isEnabled(), true);
            EXPECT_FALSE(actionTitled(*top, "Theme")->menu() == nullptr);

            QAction* audioSetup = actionTitled(*top, "Audio Setup");
            ASSERT_NE(audioSetup, nullptr);
            // Making the item active and pressing Right opens its submenu as the keyboard would;
            // the events are then processed so that it is on screen before it is looked up.
            top->setActiveAction(audioSetup);
            QTest::keyClick(top, Qt::Key_Right);
            QCoreApplication::processEvents();
            appkit::QtMenu* sub = shownMenu();
            ASSERT_NE(sub, nullptr);
            ASSERT_NE(sub, top);
            auto* curve = prefstest::curveIn(*sub);
            ASSERT_NE(curve, nullptr);
            EXPECT_TRUE(curve->isVisible());
            // The editor lies wholly inside the submenu, below its toggles.
            const QRect inMenu(curve->mapTo(sub, QPoint(0, 0)), curve->size());
            EXPECT_TRUE(sub->rect().contains(inMenu));
            EXPECT_GT(inMenu.top(), sub->actionGeometry(actionTitled(*sub, "Send Keyboard Volume To Hardware")).bottom());
            EXPECT_TRUE(actionTitled(*sub, "Sync I/O Clock Rate")->isChecked());
            save(sub->grab().toImage(), "preferences-audio-setup.png");

            QAction* keyboard = actionTitled(*sub, "Enable Keyboard Volume");
            ASSERT_NE(keyboard, nullptr);
            EXPECT_TRUE(keyboard->isChecked());
            // Shows that the queued checks ran to their end.
            reached = true;
            // actionGeometry is in the submenu's own coordinates, as mouseClick expects.
            QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(keyboard).center());
        },
        Qt::QueuedConnection);
    popUpPreferencesMenu(kStatusItemMenuTitle, {40, 40});
    EXPECT_TRUE(reached);
    // The toggle was ticked with nothing stored, so one click stores false.
    EXPECT_EQ(stored("Control System Volume"), fnd::Value(false));
    EXPECT_EQ(calls, (std::vector<std::string>{"highlight", "unhighlight"}));
}
