/*
 * Checks the translation between Qt input and the platform's event values, then the delivery of
 * events to local monitors. The first tests compare modifier flags, key codes, keysyms and masks
 * with literal numbers, so a changed constant or table entry shows up here. Monitors and the
 * modifier source live outside the tests, so whatever a test installs has to be taken out again
 * before the next one runs.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"

using namespace appkit;

TEST(Modifiers, QtModifiersGiveThePlatformFlags) {
    struct Row {
        Qt::KeyboardModifiers qt;
        EventModifierFlags classFlags;
        CommandSide side;
        // classFlags plus 0x100 and, with Command held, the bits of its side: 0x08 for left, 0x10
        // for right, 0x18 for both. An unknown side counts as left. Control and Alt on the left:
        // 0x100000 + 0x80000 + 0x100 + 0x08 = 0x180108.
        EventModifierFlags eventFlags;
    };
    const std::vector<Row> rows = {
        {Qt::NoModifier, 0, CommandSide::unknown, 0x100},
        {Qt::AltModifier, 0x80000, CommandSide::unknown, 0x80100},  // Option alone
        {Qt::ShiftModifier, 0x20000, CommandSide::left, 0x20100},   // the side only marks Command
        {Qt::MetaModifier, 0x40000, CommandSide::unknown, 0x40100},
        {Qt::ControlModifier, 0x100000, CommandSide::left, 0x100108},
        {Qt::ControlModifier, 0x100000, CommandSide::unknown, 0x100108},
        {Qt::ControlModifier, 0x100000, CommandSide::right, 0x100110},
        {Qt::ControlModifier, 0x100000, CommandSide::both, 0x100118},
        {Qt::ControlModifier | Qt::AltModifier, 0x180000, CommandSide::left, 0x180108},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 0x1E0000, CommandSide::right,
         0x1E0110},
        {Qt::KeypadModifier, 0, CommandSide::unknown, 0x100},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(modifierFlagsForQt(row.qt), row.classFlags) << row.qt.toInt();
        EXPECT_EQ(eventModifierFlagsForQt(row.qt, row.side), row.eventFlags) << row.qt.toInt();
        // The way back ignores 0x100 and the side bits. Keypad has no flag, so its row comes back
        // as no modifier and the bit is taken out of the expected value.
        EXPECT_EQ(qtModifiersForFlags(row.eventFlags), row.qt & ~Qt::KeypadModifier) << row.qt.toInt();
    }
}

TEST(KeyCodes, TableHoldsTheUSLayoutBothWays) {
    // Each pair is checked in both directions, so only the unshifted key of a code fits here:
    // Key_Exclam gives 18 as well, but 18 gives back Key_1.
    const std::vector<std::pair<Qt::Key, std::uint16_t>> known = {
        {Qt::Key_A, 0},        {Qt::Key_Q, 12},        {Qt::Key_W, 13},       {Qt::Key_1, 18},
        {Qt::Key_0, 29},       {Qt::Key_Return, 36},   {Qt::Key_Tab, 48},     {Qt::Key_Space, 49},
        {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_Slash, 44},
        {Qt::Key_F1, 122},     {Qt::Key_F20, 90},      {Qt::Key_Left, 123},   {Qt::Key_Up, 126},
        {Qt::Key_Delete, 117},
    };
    for (const auto& [key, code] : known) {
        EXPECT_EQ(keyCodeForQtKey(key), code) << key;
        EXPECT_EQ(qtKeyForKeyCode(code), key) << code;
    }
    // Every code the table knows comes back to itself: one key per code. Each has its X
    // keysym too: a printable key types its own lower-case character.
    for (std::uint16_t code = 0; code < 128; ++code) {
        // A code without a key must have no keysym either, so both lookups cover the same codes.
        if (const auto key = qtKeyForKeyCode(code)) {
            EXPECT_EQ(keyCodeForQtKey(*key), code) << code;
            const auto keysym = xKeysymForKeyCode(code);
            ASSERT_TRUE(keysym) << code;
            // Qt's ASCII keys have the upper-case character as their value, while the keysym is
            // the lower-case one: Key_A is 0x41 and its keysym 0x61. Keys from 0x80 up, such as
            // Return, type no such character and are left to the list below.
            if (*key < 0x80) {
                EXPECT_EQ(*keysym, static_cast<std::uint32_t>(std::tolower(*key))) << code;
            }
        } else {
            EXPECT_FALSE(xKeysymForKeyCode(code)) << code;
        }
    }
    // Keysyms of function keys run on by one: F1, code 122, has 0xffbe, and F20, code 90, has
    // 0xffbe + 19 = 0xffd1, although their key codes follow no such order.
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> special = {
        {36, 0xff0d}, {48, 0xff09}, {51, 0xff08}, {53, 0xff1b}, {76, 0xff8d}, {117, 0xffff},
        {122, 0xffbe}, {120, 0xffbf}, {111, 0xffc9}, {90, 0xffd1}, {115, 0xff50}, {121, 0xff56},
        {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52},
    };
    for (const auto& [code, keysym] : special) EXPECT_EQ(xKeysymForKeyCode(code), keysym) << code;
}

TEST(KeyCodes, ShiftedSymbolsAndOtherKeys) {
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Exclam), 18u);    // Shift-1
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Question), 44u);  // Shift-/
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Backtab), 48u);   // Shift-Tab
    EXPECT_EQ(qtKeyForKeyCode(18), Qt::Key_1);
    // The result has to be empty and not 0, because 0 is the code of Key_A.
    for (Qt::Key key : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_Eacute, Qt::Key_unknown}) {
        EXPECT_FALSE(keyCodeForQtKey(key)) << key;
    }
    EXPECT_TRUE(isModifierKey(Qt::Key_Control));
    EXPECT_FALSE(isModifierKey(Qt::Key_W));
    // 10 is a gap inside the table's range; a gap gives no key, just as the unknown code does.
    EXPECT_FALSE(qtKeyForKeyCode(10));
    EXPECT_FALSE(qtKeyForKeyCode(KeyCode::unknown));
}

TEST(EventMasks, AreBitsOfTheEventTypes) {
    EXPECT_EQ(kEventMaskKeyDown, 1u << 10);
    // 68 is 4 + 64, bits 2 and 6: masks combine with | and each type keeps its own bit.
    EXPECT_EQ(kEventMaskLeftMouseUp | kEventMaskLeftMouseDragged, 68u);
}

namespace {

Event keyDown(std::uint16_t code) { return {EventType::keyDown, code, 0x100}; }

// Removes what a test installed, whatever it asserted.
struct Monitors {
    std::vector<EventMonitorToken> tokens;
    // Handlers capture the test's local variables by reference, so one that outlived its test
    // would write to variables that are gone. Keeping the token here is what lets the destructor
    // prevent that.
    EventMonitorToken add(EventMask mask, LocalEventHandler handler) {
        tokens.push_back(addLocalMonitorForEvents(mask, std::move(handler)));
        return tokens.back();
    }
    ~Monitors() {
        // Some tokens were already removed by the test itself; removing them again does nothing.
        for (auto t : tokens) removeMonitor(t);
    }
};

}  // namespace

// An event visits the handlers whose mask includes its type, and each receives what the one before
// returned. Key 12 becomes 53 in the first handler, the mouse handler is passed over, and the
// third sees 53 and returns nothing, so the dispatch returns nothing too.
TEST(LocalMonitors, RunInInstallOrderPassingOnWhatEachReturns) {
    Monitors m;
    std::vector<std::string> calls;
    m.add(kEventMaskKeyDown, [&](const Event& e) -> std::optional<Event> {
        calls.push_back("first " + std::to_string(e.keyCode));
        Event changed = e;
        changed.keyCode = 53;
        return changed;
    });
    m.add(kEventMaskLeftMouseUp, [&](const Event& e) -> std::optional<Event> {
        calls.push_back("mouse");
        return e;
    });
    m.add(kEventMaskKeyDown | kEventMaskLeftMouseUp, [&](const Event& e) -> std::optional<Event> {
        calls.push_back("third " + std::to_string(e.keyCode));
        if (e.keyCode == 53) return std::nullopt;
        return e;
    });
    EXPECT_FALSE(dispatchLocalEvent(keyDown(12)));  // changed to Escape by the first, swallowed by the third
    EXPECT_EQ(calls, (std::vector<std::string>{"first 12", "third 53"}));
    calls.clear();
    const Event up{EventType::leftMouseUp, 0, 0x100};
    EXPECT_EQ(dispatchLocalEvent(up), up);
    EXPECT_EQ(calls, (std::vector<std::string>{"mouse", "third 0"}));
}

TEST(LocalMonitors, AddingAndRemovingInsideAHandler) {
    Monitors m;
    std::vector<std::string> calls;
    // Both tokens are declared ahead of the handler, which reads them by reference only when an
    // event arrives. By then both have been assigned, although second is installed after the
    // handler that removes it.
    EventMonitorToken second{};
    EventMonitorToken self{};
    self = m.add(kEventMaskKeyDown, [&](const Event& e) -> std::optional<Event> {
        calls.push_back("first");
        // The handler goes on using its captures after this call, so removing a monitor must not
        // destroy a handler that is still running.
        removeMonitor(self);  // a handler may remove itself …
        removeMonitor(second);  // … and one after it, which then misses this event
        m.add(kEventMaskKeyDown, [&](const Event& ev) -> std::optional<Event> {
            calls.push_back("added");
            return ev;
        });
        return e;
    });
    second = m.add(kEventMaskKeyDown, [&](const Event& e) -> std::optional<Event> {
        calls.push_back("second");
        return e;
    });
    EXPECT_TRUE(dispatchLocalEvent(keyDown(0)));
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));  // one added now waits for the next event
    // The first two monitors are gone by now, so the one added during the first event is the only
    // one to run.
    EXPECT_TRUE(dispatchLocalEvent(keyDown(0)));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
    removeMonitor(self);  // twice is harmless
}

TEST(ModifierState, ComesFromTheInstalledSourceWithoutDeviceBits) {
    EXPECT_EQ(currentModifierFlags(), 0u);
    // Of the three parts the source returns, only Option's 0x80000 may come through. The source is
    // set back to null below, as it would otherwise answer in later tests too; without one the
    // flags are 0.
    setModifierFlagsSource([] { return kEventModifierFlagOption | kEventModifierDeviceBitsPresent | 0x20; });
    EXPECT_EQ(currentModifierFlags(), 0x80000u);
    setModifierFlagsSource(nullptr);
    EXPECT_EQ(currentModifierFlags(), 0u);
}
