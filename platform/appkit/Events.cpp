#include "platform/appkit/Events.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace appkit {

// MARK: modifier flags

EventModifierFlags modifierFlagsForQt(Qt::KeyboardModifiers modifiers) {
    EventModifierFlags flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= kEventModifierFlagShift;
    if (modifiers & Qt::ControlModifier) flags |= kEventModifierFlagCommand;
    if (modifiers & Qt::AltModifier) flags |= kEventModifierFlagOption;
    if (modifiers & Qt::MetaModifier) flags |= kEventModifierFlagControl;
    return flags;
}

EventModifierFlags eventModifierFlagsForQt(Qt::KeyboardModifiers modifiers, CommandSide side) {
    EventModifierFlags flags = modifierFlagsForQt(modifiers) | kEventModifierDeviceBitsPresent;
    if (flags & kEventModifierFlagCommand) {
        switch (side) {
        case CommandSide::unknown:
        case CommandSide::left: flags |= kEventModifierDeviceLeftCommand; break;
        case CommandSide::right: flags |= kEventModifierDeviceRightCommand; break;
        case CommandSide::both: flags |= kEventModifierDeviceLeftCommand | kEventModifierDeviceRightCommand; break;
        }
    }
    return flags;
}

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
};

// Both ways: every code here has exactly one Qt key.
constexpr std::array kKeyTable{
    KeyRow{0, Qt::Key_A},           KeyRow{1, Qt::Key_S},          KeyRow{2, Qt::Key_D},
    KeyRow{3, Qt::Key_F},           KeyRow{4, Qt::Key_H},          KeyRow{5, Qt::Key_G},
    KeyRow{6, Qt::Key_Z},           KeyRow{7, Qt::Key_X},          KeyRow{8, Qt::Key_C},
    KeyRow{9, Qt::Key_V},           KeyRow{11, Qt::Key_B},         KeyRow{12, Qt::Key_Q},
    KeyRow{13, Qt::Key_W},          KeyRow{14, Qt::Key_E},         KeyRow{15, Qt::Key_R},
    KeyRow{16, Qt::Key_Y},          KeyRow{17, Qt::Key_T},         KeyRow{18, Qt::Key_1},
    KeyRow{19, Qt::Key_2},          KeyRow{20, Qt::Key_3},         KeyRow{21, Qt::Key_4},
    KeyRow{22, Qt::Key_6},          KeyRow{23, Qt::Key_5},         KeyRow{24, Qt::Key_Equal},
    KeyRow{25, Qt::Key_9},          KeyRow{26, Qt::Key_7},         KeyRow{27, Qt::Key_Minus},
    KeyRow{28, Qt::Key_8},          KeyRow{29, Qt::Key_0},         KeyRow{30, Qt::Key_BracketRight},
    KeyRow{31, Qt::Key_O},          KeyRow{32, Qt::Key_U},         KeyRow{33, Qt::Key_BracketLeft},
    KeyRow{34, Qt::Key_I},          KeyRow{35, Qt::Key_P},         KeyRow{36, Qt::Key_Return},
    KeyRow{37, Qt::Key_L},          KeyRow{38, Qt::Key_J},         KeyRow{39, Qt::Key_Apostrophe},
    KeyRow{40, Qt::Key_K},          KeyRow{41, Qt::Key_Semicolon}, KeyRow{42, Qt::Key_Backslash},
    KeyRow{43, Qt::Key_Comma},      KeyRow{44, Qt::Key_Slash},     KeyRow{45, Qt::Key_N},
    KeyRow{46, Qt::Key_M},          KeyRow{47, Qt::Key_Period},    KeyRow{48, Qt::Key_Tab},
    KeyRow{49, Qt::Key_Space},      KeyRow{50, Qt::Key_QuoteLeft}, KeyRow{51, Qt::Key_Backspace},
    KeyRow{53, Qt::Key_Escape},     KeyRow{64, Qt::Key_F17},       KeyRow{76, Qt::Key_Enter},
    KeyRow{79, Qt::Key_F18},        KeyRow{80, Qt::Key_F19},       KeyRow{90, Qt::Key_F20},
    KeyRow{96, Qt::Key_F5},         KeyRow{97, Qt::Key_F6},        KeyRow{98, Qt::Key_F7},
    KeyRow{99, Qt::Key_F3},         KeyRow{100, Qt::Key_F8},       KeyRow{101, Qt::Key_F9},
    KeyRow{103, Qt::Key_F11},       KeyRow{105, Qt::Key_F13},      KeyRow{106, Qt::Key_F16},
    KeyRow{107, Qt::Key_F14},       KeyRow{109, Qt::Key_F10},      KeyRow{111, Qt::Key_F12},
    KeyRow{113, Qt::Key_F15},       KeyRow{114, Qt::Key_Help},     KeyRow{115, Qt::Key_Home},
    KeyRow{116, Qt::Key_PageUp},    KeyRow{117, Qt::Key_Delete},   KeyRow{118, Qt::Key_F4},
    KeyRow{119, Qt::Key_End},       KeyRow{120, Qt::Key_F2},       KeyRow{121, Qt::Key_PageDown},
    KeyRow{122, Qt::Key_F1},        KeyRow{123, Qt::Key_Left},     KeyRow{124, Qt::Key_Right},
    KeyRow{125, Qt::Key_Down},      KeyRow{126, Qt::Key_Up},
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

template <std::size_t N>
const KeyRow* findByKey(const std::array<KeyRow, N>& table, Qt::Key key) {
    const auto it = std::find_if(table.begin(), table.end(), [key](const KeyRow& r) { return r.key == key; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::uint16_t> keyCodeForQtKey(Qt::Key key) {
    if (const KeyRow* row = findByKey(kKeyTable, key)) return row->code;
    if (const KeyRow* row = findByKey(kShiftedKeys, key)) return row->code;
    return std::nullopt;
}

std::optional<Qt::Key> qtKeyForKeyCode(std::uint16_t keyCode) {
    const auto it =
        std::find_if(kKeyTable.begin(), kKeyTable.end(), [keyCode](const KeyRow& r) { return r.code == keyCode; });
    if (it == kKeyTable.end()) return std::nullopt;
    return it->key;
}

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

struct Monitor {
    std::uint64_t id;
    EventMask mask;
    std::shared_ptr<const LocalEventHandler> handler;
};

struct MonitorList {
    std::mutex m;  // handlers are never called with it held: they may add and remove monitors
    std::vector<Monitor> monitors;
    std::uint64_t nextId = 1;

    bool contains(std::uint64_t id) {
        std::lock_guard lock(m);
        return std::any_of(monitors.begin(), monitors.end(), [id](const Monitor& mon) { return mon.id == id; });
    }
};

MonitorList& monitorList() {
    static auto* list = new MonitorList;  // never destroyed: widgets may remove monitors during exit
    return *list;
}

}  // namespace

EventMonitorToken addLocalMonitorForEvents(EventMask mask, LocalEventHandler handler) {
    auto& list = monitorList();
    std::lock_guard lock(list.m);
    const std::uint64_t id = list.nextId++;
    list.monitors.push_back({id, mask, std::make_shared<const LocalEventHandler>(std::move(handler))});
    return {id};
}

void removeMonitor(EventMonitorToken token) {
    auto& list = monitorList();
    std::shared_ptr<const LocalEventHandler> released;  // destroyed after the lock: it may hold monitors
    std::lock_guard lock(list.m);
    const auto it = std::find_if(list.monitors.begin(), list.monitors.end(),
                                 [&](const Monitor& mon) { return mon.id == token.id; });
    if (it == list.monitors.end()) return;
    released = std::move(it->handler);
    list.monitors.erase(it);
}

std::optional<Event> dispatchLocalEvent(const Event& event) {
    auto& list = monitorList();
    std::vector<Monitor> snapshot;
    {
        std::lock_guard lock(list.m);
        snapshot = list.monitors;
    }
    std::optional<Event> current = event;
    for (const auto& monitor : snapshot) {
        if ((monitor.mask & eventMaskFor(current->type)) == 0) continue;
        if (!list.contains(monitor.id)) continue;  // removed by a handler before it
        current = (*monitor.handler)(*current);
        if (!current) return std::nullopt;
    }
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

EventModifierFlags currentModifierFlags() {
    std::function<EventModifierFlags()> source;
    {
        auto& s = modifierSource();
        std::lock_guard lock(s.m);
        source = s.source;
    }
    return source ? source() & kEventModifierFlagDeviceIndependentFlagsMask : 0;
}

void setModifierFlagsSource(std::function<EventModifierFlags()> source) {
    auto& s = modifierSource();
    std::lock_guard lock(s.m);
    s.source = std::move(source);
}

}  // namespace appkit
