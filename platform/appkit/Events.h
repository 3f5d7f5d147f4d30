// Events as the rest of the application sees them: the platform's modifier-flag bits and
// virtual key codes, the event types that local monitors watch, the local monitors themselves,
// and the event state read outside the event stream. Main thread only, apart from the
// constants and the key-code look-ups.
//
// Keys and modifiers follow one rule: Command is Ctrl, Option is Alt, Control is Meta (Super),
// Shift is Shift. Nothing outside this layer reads Qt's modifiers.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/Geometry.h"

namespace appkit {

// MARK: modifier flags

using EventModifierFlags = std::uint64_t;

inline constexpr EventModifierFlags kEventModifierFlagCapsLock = 0x10000;
inline constexpr EventModifierFlags kEventModifierFlagShift = 0x20000;
inline constexpr EventModifierFlags kEventModifierFlagControl = 0x40000;
inline constexpr EventModifierFlags kEventModifierFlagOption = 0x80000;
inline constexpr EventModifierFlags kEventModifierFlagCommand = 0x100000;
inline constexpr EventModifierFlags kEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000;

// Device-dependent bits that only an event's own flags carry: one that is always set, and
// which Command key (left, right) is down. Left Command-W is therefore exactly 0x100108.
inline constexpr EventModifierFlags kEventModifierDeviceBitsPresent = 0x100;
inline constexpr EventModifierFlags kEventModifierDeviceLeftCommand = 0x8;
inline constexpr EventModifierFlags kEventModifierDeviceRightCommand = 0x10;

// Which Command (Ctrl) keys are known to be down, for the device bits.
enum class CommandSide { unknown, left, right, both };

// The device-independent flags of a set of Qt modifiers.
EventModifierFlags modifierFlagsForQt(Qt::KeyboardModifiers modifiers);
// An event's own flags: the device-independent ones, the always-set device bit and, with
// Command down, its side (left when the side is not known).
EventModifierFlags eventModifierFlagsForQt(Qt::KeyboardModifiers modifiers, CommandSide side);
// The Qt modifiers of a set of flags (device bits ignored).
Qt::KeyboardModifiers qtModifiersForFlags(EventModifierFlags flags);

// MARK: virtual key codes (US layout: the code of the key that types the character)

namespace KeyCode {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t q = 12;
inline constexpr std::uint16_t w = 13;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;  // the key that deletes backwards (Qt's Backspace)
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t home = 115;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t end = 119;
inline constexpr std::uint16_t pageDown = 121;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
// What a key event carries for a key the table does not hold (a character of another layout).
inline constexpr std::uint16_t unknown = 0xffff;
}  // namespace KeyCode

// The key code of a Qt key; shifted symbols ("!", "?") give their key's code. Nothing for keys
// the table does not hold (modifier keys among them).
std::optional<std::uint16_t> keyCodeForQtKey(Qt::Key key);
// The Qt key of a key code (the unshifted key); nothing for codes the table does not hold.
std::optional<Qt::Key> qtKeyForKeyCode(std::uint16_t keyCode);
// The X keysym of a key code (the unshifted key); nothing for codes the table does not hold.
std::optional<std::uint32_t> xKeysymForKeyCode(std::uint16_t keyCode);
// True for the keys that only change modifiers (Shift, Ctrl, Alt, Meta, Caps Lock …).
bool isModifierKey(Qt::Key key);

// MARK: events

// The platform's event type numbers; a monitor's mask has bit (1 << type) for each type.
enum class EventType : std::uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMaskFor(EventType type) { return EventMask{1} << static_cast<unsigned>(type); }
inline constexpr EventMask kEventMaskLeftMouseDown = eventMaskFor(EventType::leftMouseDown);        // 2
inline constexpr EventMask kEventMaskLeftMouseUp = eventMaskFor(EventType::leftMouseUp);            // 4
inline constexpr EventMask kEventMaskLeftMouseDragged = eventMaskFor(EventType::leftMouseDragged);  // 64
inline constexpr EventMask kEventMaskKeyDown = eventMaskFor(EventType::keyDown);                    // 1024

struct Event {
    EventType type = EventType::keyDown;
    std::uint16_t keyCode = 0;  // key events only; KeyCode::unknown for keys outside the table
    EventModifierFlags modifierFlags = 0;
    bool isARepeat = false;  // key events only: sent again by the keyboard while the key is held
    // Key events only: what the key types with no modifier but Shift, in UTF-16 as the platform
    // counts characters; the arrows and other function keys give the platform's private-use
    // characters (U+F700 up, U+F701 down, U+F702 left, U+F703 right …).
    std::u16string charactersIgnoringModifiers{};
    bool operator==(const Event&) const = default;
};

// MARK: local event monitors

// A handler gets the event (or what the monitor before it returned) and returns the event to
// pass on, or nothing to swallow it.
using LocalEventHandler = std::function<std::optional<Event>(const Event&)>;

// Names one installed monitor; removing it twice, or after the application ends, is harmless.
struct EventMonitorToken {
    std::uint64_t id = 0;
    bool operator==(const EventMonitorToken&) const = default;
};

// Monitors see the application's own events, before the widget they are meant for, in the
// order they were installed. A monitor installed or removed by a handler takes effect from the
// next event on; one removed by an earlier handler of the same event is not called for it.
EventMonitorToken addLocalMonitorForEvents(EventMask mask, LocalEventHandler handler);
void removeMonitor(EventMonitorToken token);
// Hands an event to the monitors whose mask holds its type: what the last one returned, or
// nothing when one swallowed it. The event source (the Qt event bridge) calls this.
std::optional<Event> dispatchLocalEvent(const Event& event);

// MARK: global monitors

inline constexpr EventMask kEventMaskRightMouseUp = eventMaskFor(EventType::rightMouseUp);  // 16

// A mouse event of the whole desktop, as a global monitor sees it: where the pointer was, as
// the number of the top-level window under it (none when the desktop does not tell), and
// whether that window is one of this application's (the event "has a window").
struct GlobalEvent {
    EventType type = EventType::leftMouseUp;
    std::optional<std::uint64_t> windowNumber;
    bool hasWindow = false;
    bool operator==(const GlobalEvent&) const = default;
};
using GlobalEventHandler = std::function<void(const GlobalEvent&)>;

// Global monitors see mouse events anywhere on the desktop, after they happened; they cannot
// change them. Tokens share the local monitors' numbering: removeMonitor removes either kind.
EventMonitorToken addGlobalMonitorForEvents(EventMask mask, GlobalEventHandler handler);
// Hands an event to the global monitors whose mask holds its type, in the order they were
// installed. The desktop's event source calls this on the main thread; tests inject clicks.
void dispatchGlobalEvent(const GlobalEvent& event);
// How many global monitors are installed (tests).
std::size_t globalMonitorCount();

// MARK: event state outside the event stream

// The modifier keys held now, device-independent bits only (Option alone is exactly 0x80000).
EventModifierFlags currentModifierFlags();
// Where currentModifierFlags comes from; an empty source restores the default, which reports
// no modifiers until the Qt event bridge installs the keyboard's state. Tests inject their own.
// Returns the source it replaced (empty: the default).
std::function<EventModifierFlags()> setModifierFlagsSource(std::function<EventModifierFlags()> source);

// The mouse position in screen coordinates: points from the lower-left corner of the primary
// screen, y up. (0, 0) until the first mouse event.
Point mouseLocation();
// The mouse buttons held now, one bit each: 1 the left button, 2 the right one, 4 the middle.
std::uint64_t pressedMouseButtons();
// The type of the event being handled, or of the last one handled; none before the first.
std::optional<EventType> currentEventType();

// The Qt event bridge feeds these from every mouse and key event it sees; tests set them.
void setMouseLocation(const Point& location);
void setPressedMouseButtons(std::uint64_t buttons);
void setCurrentEventType(std::optional<EventType> type);

}  // namespace appkit
