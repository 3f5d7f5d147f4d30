// The theme editor on a real X server, with keys as the keyboard sends them: left Ctrl+W
// closes the editor (and writes the theme), right Ctrl+W does not. Runs on a private Xvfb (with
// a session bus) that the test starts and ends itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/foundation/Files.h"
#include "tests/support/QtDesktopTest.h"
#include "themes/Globals.h"
#include "themes/ThemeCommands.h"
#include "themes/ThemeEditorTestSupport.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeModifierWindow.h"

using vxtest::pumpQtUntil;

TEST_F(ThemeEditorTest, RealLeftControlWClosesTheEditorAndRightControlWDoesNot) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    appkit::installQtEventBridge();
    const auto shipped = fnd::readPropertyListFile(std::filesystem::path(VX_BUNDLE_DIR) / "Contents/Resources/Themes/Modern.plist");
    ASSERT_TRUE(shipped && shipped->dictionary());
    currentTheme() = *shipped->dictionary();

    ThemeCommands commands;
    commands.openThemModificationPanel();
    ThemeModifierWindow* editor = commands.ThemeModificationPanel;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    vxtest::qtDesktop->xdotool({"windowfocus", "--sync", std::to_string(editor->winId())});
    ASSERT_TRUE(pumpQtUntil([&] { return QGuiApplication::focusWindow() == editor->windowHandle(); }));

    std::vector<appkit::Event> presses;
    const auto token = appkit::addLocalMonitorForEvents(appkit::kEventMaskKeyDown, [&](const appkit::Event& e) {
        if (e.keyCode == appkit::KeyCode::w) presses.push_back(e);
        return std::optional<appkit::Event>(e);
    });
    // By key code: xdotool given a Control key's name presses the left one as well.
    vxtest::qtDesktop->xdotool({"keydown", "105", "key", "w", "keyup", "105"});
    ASSERT_TRUE(pumpQtUntil([&] { return presses.size() == 1; }));
    EXPECT_EQ(presses[0].modifierFlags, 0x100110u);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(themeEditorIsOpen());
    vxtest::qtDesktop->screenshot(std::filesystem::absolute("theme_editor_x11.png").string());

    vxtest::qtDesktop->xdotool({"keydown", "37", "key", "w", "keyup", "37"});
    ASSERT_TRUE(pumpQtUntil([&] { return presses.size() == 2; }));
    EXPECT_EQ(presses[1].modifierFlags, 0x100108u);
    EXPECT_TRUE(pumpQtUntil([&] { return !editor->isVisible(); }));
    EXPECT_FALSE(themeEditorIsOpen());
    EXPECT_EQ(loadThemes()["Modern"], currentTheme());
    appkit::removeMonitor(token);
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "xdotool", "dbus-daemon"}); }
