// Global shortcuts on a real X server that the test starts itself: key grabs through Qt's own
// connection, pressed with xdotool, and a grab another client holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/appkit/QtMainExecutor.h"
#include "platform/shortcuts/GlobalShortcutMonitor.h"
#include "platform/shortcuts/X11ShortcutMonitor.h"
#include "tests/support/QtDesktopTest.h"

using namespace shortcuts;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kCommand = appkit::kEventModifierFlagCommand;
constexpr std::uint64_t kOption = appkit::kEventModifierFlagOption;

// Another X client, on its own connection, holding a grab of its own.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(vxtest::qtDesktop->display().c_str(), nullptr)) {}
    ~OtherClient() { xcb_disconnect(connection_); }
    // Grabs the key that types the keysym, with exactly these modifiers.
    bool grab(xcb_keysym_t keysym, std::uint16_t modifiers) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto cookie = xcb_grab_key_checked(connection_, 0, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* connection_;
};

}  // namespace

TEST(X11Shortcuts, AGrabFiresWhereverItIsPressedAndAHeldOneIsRefused) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    appkit::ScopedQtTestMainQueue mainQueue;
    auto& monitor = GlobalShortcutMonitor::shared();
    ASSERT_NE(dynamic_cast<X11ShortcutMonitor*>(&monitor), nullptr);

    std::map<std::string, int> fired;
    auto count = [&](std::string name) { return [&fired, name] { ++fired[name]; }; };
    const KeyCombination ctrlAltS{1, kCommand | kOption};  // key code 1 is S
    const KeyCombination ctrlAltD{2, kCommand | kOption};  // the marker that ends each step
    ASSERT_TRUE(monitor.registerShortcut(ctrlAltS, count("s")));
    ASSERT_TRUE(monitor.registerShortcut(ctrlAltD, count("d")));

    auto pressThenMarker = [&](std::vector<std::string> keys) {
        const int markers = fired["d"];
        keys.insert(keys.end(), {"key", "ctrl+alt+d"});
        vxtest::qtDesktop->xdotool(keys);
        return vxtest::pumpQtUntil([&] {
            mainQueue.pump();
            return fired["d"] == markers + 1;
        });
    };

    ASSERT_TRUE(pressThenMarker({"key", "ctrl+alt+s"}));
    EXPECT_EQ(fired["s"], 1);
    ASSERT_TRUE(pressThenMarker({"key", "ctrl+alt+x", "key", "ctrl+s"}));  // not registered
    EXPECT_EQ(fired["s"], 1);
    // Neither NumLock nor CapsLock blocks a grab.
    ASSERT_TRUE(pressThenMarker({"key", "Num_Lock", "key", "ctrl+alt+s", "key", "Num_Lock"}));
    ASSERT_TRUE(pressThenMarker({"key", "Caps_Lock", "key", "ctrl+alt+s", "key", "Caps_Lock"}));
    EXPECT_EQ(fired["s"], 3);

    // Another client holds Ctrl+Alt+G: registering it fails and harms nothing else.
    OtherClient other;
    ASSERT_TRUE(other.grab('g', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_FALSE(monitor.registerShortcut({5, kCommand | kOption}, count("g")));
    EXPECT_FALSE(monitor.isShortcutRegistered({5, kCommand | kOption}));
    ASSERT_TRUE(pressThenMarker({"key", "ctrl+alt+s"}));
    EXPECT_EQ(fired["s"], 4);

    // Unregistered, suspended: the key is nobody's and fires nothing.
    monitor.unregisterShortcut(ctrlAltS);
    ASSERT_TRUE(pressThenMarker({"key", "ctrl+alt+s"}));
    EXPECT_EQ(fired["s"], 4);
    monitor.registerShortcut(ctrlAltS, count("s"));
    monitor.suspend();
    vxtest::qtDesktop->xdotool({"key", "ctrl+alt+s"});
    monitor.resume();
    ASSERT_TRUE(pressThenMarker({"key", "ctrl+alt+s"}));
    EXPECT_EQ(fired["s"], 5);
    monitor.unregisterAllShortcuts();
    EXPECT_EQ(fired["g"], 0);
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "xdotool", "dbus-daemon"}); }
