/*
 * Turns Qt's modifiers and keys into the platform's flags and key codes and back, and carries
 * events to registered monitors. The conversions are pure lookups, while the monitors, the
 * modifier source and the pointer state live in function-local statics that are allocated once and
 * never freed. A local event passes through the local monitors in turn, each able to replace or
 * swallow it; a global event is only shown to the global ones. The modifier source and the pointer
 * state each sit behind a mutex of their own, and the pointer state holds just what its setters
 * were last given.
 */
#include "platform/appkit/Events.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <variant>

#include "platform/foundation/ObserverList.h"

namespace appkit {

// MARK: modifier flags

EventModifierFlags modifierFlagsForQt(Qt::KeyboardModifiers modifiers) {
    // Each modifier is tested on its own, so combinations add up: Qt's Control with Shift gives
    // Command and Shift. Qt modifiers outside these four, such as the keypad's, are dropped.
    EventModifierFlags flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= kEventModifierFlagShift;
    // Qt's Control stands for Command, and Qt's Meta for Control below. qtModifiersForFlags must
    // keep the same pairs, or a round trip would change the shortcut.
    if (modifiers & Qt::ControlModifier) flags |= kEventModifierFlagCommand;
    if (modifiers & Qt::AltModifier) flags |= kEventModifierFlagOption;
    if (modifiers & Qt::MetaModifier) flags |= kEventModifierFlagControl;
    return flags;
}

EventModifierFlags eventModifierFlagsForQt(Qt::KeyboardModifiers modifiers, CommandSide side) {
    // The device-bits marker is set whatever is held, so a result with no modifier down still
    // differs from the plain flags of modifierFlagsForQt.
    EventModifierFlags flags = modifierFlagsForQt(modifiers) | kEventModifierDeviceBitsPresent;
    // The side matters only while Command is down; without it the argument is ignored and neither
    // side bit is set.
    if (flags & kEventModifierFlagCommand) {
        switch (side) {
        // An unknown side falls through to left, so a held Command names at least one side for
        // code that looks at the device bits.
        case CommandSide::unknown:
        case CommandSide::left: flags |= kEventModifierDeviceLeftCommand; break;
        case CommandSide::right: flags |= kEventModifierDeviceRightCommand; break;
        case CommandSide::both: flags |= kEventModifierDeviceLeftCommand | kEventModifierDeviceRightCommand; break;
        }
    }
    return flags;
}

// The inverse of modifierFlagsForQt for its four flags. Device bits and other flags have no
// counterpart here and are lost, so left and right Command both come back as plain Qt Control.
Qt::KeyboardModifiers qtModifiersForFlags(EventModifierFlags flags) {
    Qt::KeyboardModifiers modifiers;
    if (flags & kEventModifierFlagShift) modifiers |= Qt::ShiftModifier;
    if (flags & kEventModifierFlagCommand) modifiers |= Qt::ControlModifier;
    if (flags & kEventModifierFlagOption) modifiers |= Qt::AltModifier;
    if (flags & kEventModifierFlagControl) modifiers |= Qt::MetaModifier;
    return modifiers;
}

// MARK: key codes

namespace {

struct KeyRow {
    std::uint16_t code;
    Qt::Key key;
    // Stays 0 in the kShiftedKeys rows, which are searched only for their code; xKeysymForKeyCode
    // reads kKeyTable alone.
    std::uint32_t keysym = 0;  // the X keysym of the key, typed without Shift
};

// Both ways: every code here has exactly one Qt key and one X keysym.
constexpr std::array kKeyTable{
    KeyRow{0, Qt::Key_A, 0x61},              KeyRow{1, Qt::Key_S, 0x73},
    KeyRow{2, Qt::Key_D, 0x64},              KeyRow{3, Qt::Key_F, 0x66},
    KeyRow{4, Qt::Key_H, 0x68},              KeyRow{5, Qt::Key_G, 0x67},
    KeyRow{6, Qt::Key_Z, 0x7a},              KeyRow{7, Qt::Key_X, 0x78},
    KeyRow{8, Qt::Key_C, 0x63},              KeyRow{9, Qt::Key_V, 0x76},
    KeyRow{11, Qt::Key_B, 0x62},             KeyRow{12, Qt::Key_Q, 0x71},
    KeyRow{13, Qt::Key_W, 0x77},             KeyRow{14, Qt::Key_E, 0x65},
    KeyRow{15, Qt::Key_R, 0x72},             KeyRow{16, Qt::Key_Y, 0x79},
    KeyRow{17, Qt::Key_T, 0x74},             KeyRow{18, Qt::Key_1, 0x31},
    KeyRow{19, Qt::Key_2, 0x32},             KeyRow{20, Qt::Key_3, 0x33},
    KeyRow{21, Qt::Key_4, 0x34},             KeyRow{22, Qt::Key_6, 0x36},
    KeyRow{23, Qt::Key_5, 0x35},             KeyRow{24, Qt::Key_Equal, 0x3d},
    KeyRow{25, Qt::Key_9, 0x39},             KeyRow{26, Qt::Key_7, 0x37},
    KeyRow{27, Qt::Key_Minus, 0x2d},         KeyRow{28, Qt::Key_8, 0x38},
    KeyRow{29, Qt::Key_0, 0x30},             KeyRow{30, Qt::Key_BracketRight, 0x5d},
    KeyRow{31, Qt::Key_O, 0x6f},             KeyRow{32, Qt::Key_U, 0x75},
    KeyRow{33, Qt::Key_BracketLeft, 0x5b},   KeyRow{34, Qt::Key_I, 0x69},
    KeyRow{35, Qt::Key_P, 0x70},             KeyRow{36, Qt::Key_Return, 0xff0d},
    KeyRow{37, Qt::Key_L, 0x6c},             KeyRow{38, Qt::Key_J, 0x6a},
    KeyRow{39, Qt::Key_Apostrophe, 0x27},    KeyRow{40, Qt::Key_K, 0x6b},
    KeyRow{41, Qt::Key_Semicolon, 0x3b},     KeyRow{42, Qt::Key_Backslash, 0x5c},
    KeyRow{43, Qt::Key_Comma, 0x2c},         KeyRow{44, Qt::Key_Slash, 0x2f},
    KeyRow{45, Qt::Key_N, 0x6e},             KeyRow{46, Qt::Key_M, 0x6d},
    KeyRow{47, Qt::Key_Period, 0x2e},        KeyRow{48, Qt::Key_Tab, 0xff09},
    KeyRow{49, Qt::Key_Space, 0x20},         KeyRow{50, Qt::Key_QuoteLeft, 0x60},
    KeyRow{51, Qt::Key_Backspace, 0xff08},   KeyRow{53, Qt::Key_Escape, 0xff1b},
    KeyRow{64, Qt::Key_F17, 0xffce},         KeyRow{76, Qt::Key_Enter, 0xff8d},
    KeyRow{79, Qt::Key_F18, 0xffcf},         KeyRow{80, Qt::Key_F19, 0xffd0},
    KeyRow{90, Qt::Key_F20, 0xffd1},         KeyRow{96, Qt::Key_F5, 0xffc2},
    KeyRow{97, Qt::Key_F6, 0xffc3},          KeyRow{98, Qt::Key_F7, 0xffc4},
    KeyRow{99, Qt::Key_F3, 0xffc0},          KeyRow{100, Qt::Key_F8, 0xffc5},
    KeyRow{101, Qt::Key_F9, 0xffc6},         KeyRow{103, Qt::Key_F11, 0xffc8},
    KeyRow{105, Qt::Key_F13, 0xffca},        KeyRow{106, Qt::Key_F16, 0xffcd},
    KeyRow{107, Qt::Key_F14, 0xffcb},        KeyRow{109, Qt::Key_F10, 0xffc7},
    KeyRow{111, Qt::Key_F12, 0xffc9},        KeyRow{113, Qt::Key_F15, 0xffcc},
    KeyRow{114, Qt::Key_Help, 0xff6a},       KeyRow{115, Qt::Key_Home, 0xff50},
    KeyRow{116, Qt::Key_PageUp, 0xff55},     KeyRow{117, Qt::Key_Delete, 0xffff},
    KeyRow{118, Qt::Key_F4, 0xffc1},         KeyRow{119, Qt::Key_End, 0xff57},
    KeyRow{120, Qt::Key_F2, 0xffbf},         KeyRow{121, Qt::Key_PageDown, 0xff56},
    KeyRow{122, Qt::Key_F1, 0xffbe},         KeyRow{123, Qt::Key_Left, 0xff51},
    KeyRow{124, Qt::Key_Right, 0xff53},      KeyRow{125, Qt::Key_Down, 0xff54},
    KeyRow{126, Qt::Key_Up, 0xff52},
};

// Qt to code only: Qt names the shifted character, which is typed on its unshifted key.
constexpr std::array kShiftedKeys{
    KeyRow{18, Qt::Key_Exclam},     KeyRow{19, Qt::Key_At},          KeyRow{20, Qt::Key_NumberSign},
    KeyRow{21, Qt::Key_Dollar},     KeyRow{22, Qt::Key_AsciiCircum}, KeyRow{23, Qt::Key_Percent},
    KeyRow{24, Qt::Key_Plus},       KeyRow{25, Qt::Key_ParenLeft},   KeyRow{26, Qt::Key_Ampersand},
    KeyRow{27, Qt::Key_Underscore}, KeyRow{28, Qt::Key_Asterisk},    KeyRow{29, Qt::Key_ParenRight},
    KeyRow{30, Qt::Key_BraceRight}, KeyRow{33, Qt::Key_BraceLeft},   KeyRow{39, Qt::Key_QuoteDbl},
    KeyRow{41, Qt::Key_Colon},      KeyRow{42, Qt::Key_Bar},         KeyRow{43, Qt::Key_Less},
    KeyRow{44, Qt::Key_Question},   KeyRow{47, Qt::Key_Greater},     KeyRow{48, Qt::Key_Backtab},
    KeyRow{50, Qt::Key_AsciiTilde},
};

// A template because the two tables differ in length. The returned pointer refers into the table
// passed in, which must outlive it; null means the key has no row.
template <std::size_t N>
const KeyRow* findByKey(const std::array<KeyRow, N>& table, Qt::Key key) {
    const auto it = std::find_if(table.begin(), table.end(), [key](const KeyRow& r) { return r.key == key; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

// The unshifted table is tried first, then the shifted characters. Key_Exclam is missing from the
// first and found in the second as 18, the same code as Key_1. A key in neither table gives
// nullopt, which callers must keep apart from 0, the valid code of Key_A.
std::optional<std::uint16_t> keyCodeForQtKey(Qt::Key key) {
    if (const KeyRow* row = findByKey(kKeyTable, key)) return row->code;
    if (const KeyRow* row = findByKey(kShiftedKeys, key)) return row->code;
    return std::nullopt;
}

// Searches kKeyTable only, so the answer is the unshifted key: 18 gives Key_1, never Key_Exclam. A
// code without a row, such as 10, gives nullopt.
std::optional<Qt::Key> qtKeyForKeyCode(std::uint16_t keyCode) {
    const auto it =
        std::find_if(kKeyTable.begin(), kKeyTable.end(), [keyCode](const KeyRow& r) { return r.code == keyCode; });
    if (it == kKeyTable.end()) return std::nullopt;
    return it->key;
}

// The keysym is that of the key without Shift: code 18 gives 0x31 even if it was found from
// Key_Exclam. Whoever needs the shifted character must supply Shift separately.
std::optional<std::uint32_t> xKeysymForKeyCode(std::uint16_t keyCode) {
    const auto it =
        std::find_if(kKeyTable.begin(), kKeyTable.end(), [keyCode](const KeyRow& r) { return r.code == keyCode; });
    if (it == kKeyTable.end()) return std::nullopt;
    return it->keysym;
}

// None of these keys has a row in the key tables, so keyCodeForQtKey returns nullopt for every one
// of them.
bool isModifierKey(Qt::Key key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch: return true;
    default: return false;
    }
}

// MARK: local monitors

namespace {

// Local and global monitors share one list, so their tokens share one numbering.
struct Monitor {
    EventMask mask;
    // The alternative held is the only record of whether a monitor is local or global; isGlobal
    // and both dispatchers rely on it.
    std::variant<LocalEventHandler, GlobalEventHandler> handler;
    bool sees(EventType type) const { return (mask & eventMaskFor(type)) != 0; }
};

fnd::ObserverList<Monitor>& monitorList() {
    static auto* list = new fnd::ObserverList<Monitor>;  // never destroyed: widgets may remove monitors during exit
    return *list;
}

bool isGlobal(const Monitor& monitor) { return std::holds_alternative<GlobalEventHandler>(monitor.handler); }

}  // namespace

EventMonitorToken addLocalMonitorForEvents(EventMask mask, LocalEventHandler handler) {
    return {monitorList().add({mask, std::move(handler)})};
}

// One removal serves both kinds, since the token's id comes from the shared list.
void removeMonitor(EventMonitorToken token) { monitorList().remove(token.id); }

EventMonitorToken addGlobalMonitorForEvents(EventMask mask, GlobalEventHandler handler) {
    return {monitorList().add({mask, std::move(handler)})};
}

// The filter must admit global monitors only: std::get throws on a monitor holding a local
// handler.
void dispatchGlobalEvent(const GlobalEvent& event) {
    monitorList().notify([&](const Monitor& monitor) { return isGlobal(monitor) && monitor.sees(event.type); },
                         [&](const Monitor& monitor) { std::get<GlobalEventHandler>(monitor.handler)(event); });
}

std::size_t globalMonitorCount() { return monitorList().count(isGlobal); }

std::optional<Event> dispatchLocalEvent(const Event& event) {
    std::optional<Event> current = event;
    // Each monitor looks at the event as the one before it passed it on.
    monitorList().notifyUntil([](const Monitor& monitor) { return !isGlobal(monitor); },
                              [&](const Monitor& monitor) {
                                  // The mask is tested here and not in the filter, because an
                                  // earlier monitor may have replaced the event with one of
                                  // another type.
                                  if (!monitor.sees(current->type)) return false;
                                  current = std::get<LocalEventHandler>(monitor.handler)(*current);
                                  // An empty result means the monitor swallowed the event.
                                  // Stopping there also keeps the next monitor from dereferencing
                                  // an empty optional.
                                  return !current.has_value();
                              });
    return current;
}

// MARK: event state

namespace {

struct ModifierSource {
    std::mutex m;
    std::function<EventModifierFlags()> source;
};

ModifierSource& modifierSource() {
    static auto* s = new ModifierSource;
    return *s;
}

}  // namespace

// The source is copied under the lock and called after it is released, so a source that itself
// calls setModifierFlagsSource does not deadlock on the mutex. Without a source the answer is 0;
// otherwise the device-dependent bits are masked off.
EventModifierFlags currentModifierFlags() {
    std::function<EventModifierFlags()> source;
    {
        auto& s = modifierSource();
        std::lock_guard lock(s.m);
        source = s.source;
    }
    return source ? source() & kEventModifierFlagDeviceIndependentFlagsMask : 0;
}

// Hands back the previous source so that a caller can put it back later. A call to
// currentModifierFlags on another thread may still be running its copy of the old source after
// this returns.
std::function<EventModifierFlags()> setModifierFlagsSource(std::function<EventModifierFlags()> source) {
    auto& s = modifierSource();
    std::lock_guard lock(s.m);
    return std::exchange(s.source, std::move(source));
}

namespace {

// The mutex covers one access at a time: reading the location and then the buttons takes two
// locks, and a setter may run in between.
struct PointerState {
    std::mutex m;
    Point location;
    std::uint64_t buttons = 0;
    // Empty until a type is set, and again whenever setCurrentEventType is given nullopt.
    std::optional<EventType> currentType;
};

PointerState& pointerState() {
    static auto* s = new PointerState;
    return *s;
}

}  // namespace

Point mouseLocation() {
    auto& s = pointerState();
    std::lock_guard lock(s.m);
    return s.location;
}

std::uint64_t pressedMouseButtons() {
    auto& s = pointerState();
    std::lock_guard lock(s.m);
    return s.buttons;
}

std::optional<EventType> currentEventType() {
    auto& s = pointerState();
    std::lock_guard lock(s.m);
    return s.currentType;
}

// Stores the value and nothing more; no monitor is notified. The same holds for the two setters
// below.
void setMouseLocation(const Point& location) {
    auto& s = pointerState();
    std::lock_guard lock(s.m);
    s.location = location;
}

void setPressedMouseButtons(std::uint64_t buttons) {
    auto& s = pointerState();
    std::lock_guard lock(s.m);
    s.buttons = buttons;
}

void setCurrentEventType(std::optional<EventType> type) {
    auto& s = pointerState();
    std::lock_guard lock(s.m);
    s.currentType = type;
}

}  // namespace appkit
