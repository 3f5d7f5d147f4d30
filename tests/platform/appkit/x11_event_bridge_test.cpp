// The event bridge against a real X server: the keyboard as xcb reports it (the keysym of each
// Ctrl key, each press handed to the window and then the widget) and the keyboard state that
// currentModifierFlags reads. Runs on a private Xvfb (with a session bus) that the test starts
// and ends itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/QtEventBridge.h"
#include "tests/support/QtDesktopTest.h"

using namespace appkit;

namespace {

using vxtest::pumpQtUntil;

std::string describe(const Event& e) {
    char text[48];
    std::snprintf(text, sizeof text, "%u %llx", e.keyCode, static_cast<unsigned long long>(e.modifierFlags));
    return text;
}

}  // namespace

TEST(RealKeyboard, EachPressIsSeenOnceWithItsCommandSide) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    installQtEventBridge();
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(240, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    vxtest::qtDesktop->xdotool({"windowfocus", "--sync", std::to_string(window.winId())});
    ASSERT_TRUE(pumpQtUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
    field->setFocus();

    std::vector<std::string> seen;
    const auto token = addLocalMonitorForEvents(kEventMaskKeyDown, [&](const Event& e) -> std::optional<Event> {
        seen.push_back(describe(e));
        return e;
    });
    // Each chord is followed by Escape, so anything seen twice shows before the Escape. xdotool
    // presses Control_L along with Control_R, so the right key alone is left to the offscreen
    // tests; here both are down.
    const std::vector<std::vector<std::string>> chords = {
        {"key", "ctrl+w"},
        {"keydown", "Control_R", "key", "w", "keyup", "Control_R"},
        {"key", "alt+q"},
    };
    for (auto chord : chords) {
        chord.insert(chord.end(), {"key", "Escape"});
        vxtest::qtDesktop->xdotool(chord);
        ASSERT_TRUE(pumpQtUntil([&] { return !seen.empty() && seen.back() == "53 100"; })) << chord[1];
    }
    removeMonitor(token);
    EXPECT_EQ(seen, (std::vector<std::string>{"13 100108", "53 100", "13 100118", "53 100", "12 80100", "53 100"}));

    // The keyboard's state, read outside the event stream.
    vxtest::qtDesktop->xdotool({"keydown", "alt"});
    EXPECT_TRUE(pumpQtUntil([] { return currentModifierFlags() == kEventModifierFlagOption; }));
    vxtest::qtDesktop->xdotool({"keyup", "alt"});
    EXPECT_TRUE(pumpQtUntil([] { return currentModifierFlags() == 0; }));
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "xdotool", "dbus-daemon"}); }
