// The shortcut button's popover against a real X server: a real Option (Alt) click opens it,
// the keyboard reaches its recorder, a real click outside closes it and ends the assignment,
// and the real Escape closes it and then reaches the window again. Runs on a private Xvfb
// that the binary starts and ends itself.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <filesystem>
#include <string>
#include <vector>

#include "ShortcutButtonTestSupport.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "tests/support/QtDesktopTest.h"

namespace {

// A widget that records the keys that reach it.
class KeyRecorder final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class RealDesktop : public ShortcutButtonTest {
protected:
    void SetUp() override {
        if (vxtest::qtDesktop == nullptr) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
        ShortcutButtonTest::SetUp();
        appkit::installQtEventBridge();  // the keyboard's own modifiers
        typing = new QLineEdit(&window);
        typing->setGeometry(20, 260, 200, 24);
        typing->show();
        button = shownButton("b");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        xdotool({"windowfocus", "--sync", std::to_string(window.winId())});
        ASSERT_TRUE(vxtest::pumpQtUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
        typing->setFocus();
    }
    void TearDown() override {
        if (vxtest::qtDesktop == nullptr) return;
        ShortcutButtonTest::TearDown();
    }
    static void xdotool(const std::vector<std::string>& args) { vxtest::qtDesktop->xdotool(args); }

    // A real click at a point of the window.
    void realClick(QPoint at) {
        xdotool({"mousemove", "--window", std::to_string(window.winId()), std::to_string(at.x()),
                 std::to_string(at.y()), "click", "1"});
    }
    // Alt is let go only once the popover shows: the button reads the keyboard as it is when
    // it handles the release, as a person's hand still holds the key then.
    void optionClickButton() {
        xdotool({"keydown", "alt"});
        realClick(button->mapTo(&window, button->rect().center()));
        const bool shown = vxtest::pumpQtUntil([&] { return shownPopover() != nullptr; });
        xdotool({"keyup", "alt"});
        ASSERT_TRUE(shown);
    }

    QLineEdit* typing = nullptr;
    ShortCutButton* button = nullptr;
};

}  // namespace

TEST_F(RealDesktop, ARealOptionClickOpensThePopoverAndTheRealKeyboardRecordsIntoIt) {
    optionClickButton();
    auto* recorder = button->popOverShortcutView.data();
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return recorder->isRecording(); }));
    window.repaint();
    shownPopover()->window()->repaint();
    QCoreApplication::processEvents();
    // Left in the build folder for a look at the popover under its button.
    EXPECT_TRUE(vxtest::qtDesktop->screenshot((std::filesystem::current_path() / "shortcut-popover.png").string()));

    xdotool({"key", "alt+k"});
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return shownPopover() == nullptr; }));
    const auto binding = shortcutManager().firstBinding("b");
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->shortcut, nullptr);
    EXPECT_EQ(*binding->shortcut, KeyShortcut(40, appkit::kEventModifierFlagOption));
    EXPECT_TRUE(typing->text().isEmpty());  // the keys went to the recorder only
}

TEST_F(RealDesktop, ARealClickOutsideClosesThePopoverAndEndsTheAssignment) {
    optionClickButton();
    ASSERT_TRUE(shortcutRecordingActive());
    sentNames();
    realClick(QPoint(350, 30));
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return shownPopover() == nullptr; }));
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_EQ(shortcutManager().registrationHandler, nullptr);
    EXPECT_EQ(sentNames(), std::vector<std::string>{"Preset.GUI.Update"});
}

TEST_F(RealDesktop, TheRealEscapeClosesThePopoverAndThenReachesTheWindowAgain) {
    optionClickButton();
    xdotool({"key", "Escape"});
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return shownPopover() == nullptr; }));
    EXPECT_FALSE(shortcutRecordingActive());

    // The next Escape reaches the widget with the keyboard.
    auto* keys = new KeyRecorder;
    keys->setParent(&window);
    keys->setGeometry(240, 260, 40, 24);
    keys->setFocusPolicy(Qt::StrongFocus);
    keys->show();
    xdotool({"windowfocus", "--sync", std::to_string(window.winId())});
    keys->setFocus();
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return keys->hasFocus(); }));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(vxtest::pumpQtUntil([&] { return keys->keys == std::vector<int>{Qt::Key_Escape}; }));
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "xdotool", "dbus-daemon"}); }
