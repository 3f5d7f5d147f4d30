// The bridge from Qt's input events to the platform's: one application event filter hands the
// application's key-downs (key repeats included) to the key handlers and then, unless one took
// it, with the mouse events to the local monitors, keeps the event state outside the event
// stream (mouse location, buttons held, the current event's type), keeps track of which
// Command (Ctrl) key is down, and makes the keyboard's state the source of
// currentModifierFlags. While a menu is open it tracks the events itself, as the platform's
// menus do: the local monitors see none of them, the key handlers still do. Main thread only.
//
// Qt hands the filter one press more than once: a key press to the window and then, as the
// same event object, to the focus widget and up its parents while none accepts it; a mouse
// event to the window and then as new objects to the widget and its parents. The monitors run
// once per press, on its first delivery, so a swallowed event never reaches a widget. A press
// that a Qt shortcut takes is never delivered and so never reaches the monitors either: key
// handling that monitors must see belongs in monitors or key handlers, not QShortcut.
#pragma once

#include <optional>

#include "platform/appkit/Events.h"

class QKeyEvent;
class QMouseEvent;

namespace appkit {

// Installs the filter on the running application (once per application object) and the Qt
// source of currentModifierFlags.
void installQtEventBridge();

// True while a menu of the application is open (the one on top tracks the mouse and keys).
bool menuIsTracking();

// Which Command (Ctrl) keys the bridge saw go down and not yet up: what a key handler of a
// window adds to its event's flags. Unknown until the bridge is installed.
CommandSide currentCommandSide();

// The platform event of a Qt key press (key code, the event's own flags, repeat, characters).
Event keyDownEventForQt(const QKeyEvent& event, CommandSide side);
// The platform event of a Qt mouse event of the left or right button (a double click's second
// press is a mouse-down), or of a move; nothing for other buttons and events.
std::optional<Event> mouseEventForQt(const QMouseEvent& event, CommandSide side);

}  // namespace appkit
