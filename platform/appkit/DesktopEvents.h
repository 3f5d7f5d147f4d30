// What the main window learns of the rest of the desktop: mouse-ups anywhere (fed to the global
// monitors) and, for a window number, which process and application own that window (the
// window server's window list). On X11 an Xlib connection of our own selects XInput2 raw
// button releases on the root window, so clicks reach us whichever client takes them; each
// release carries the top-level window under the pointer. Where no desktop tells us of other
// applications' clicks (offscreen, Wayland) the application losing its activation counts as one
// click outside it, without a window. Activation stands in for the platform's application
// activation. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/PropertyList.h"

class QWidget;

namespace appkit {

// kCGWindowListOptionIncludingWindow: the entry of exactly the given window.
inline constexpr unsigned kCGWindowListOptionIncludingWindow = 8;
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";    // a 32-bit integer
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";  // the application's name

// CGWindowListCopyWindowInfo with kCGWindowListOptionIncludingWindow: one dictionary per
// window (the owner's pid from _NET_WM_PID, its name from the class part of WM_CLASS, each
// only when the window has it), empty when the window is gone. A click that named no window
// (the desktop's background, or a desktop that does not tell) lies in an application we cannot
// name: one entry with pid 0 and an empty name.
fnd::Array windowListCopyWindowInfo(unsigned option, std::optional<std::uint64_t> windowNumber);
// Test seam: the window list comes from the function; an empty one restores the desktop's.
void setWindowListSourceForTesting(std::function<fnd::Array(std::optional<std::uint64_t>)> source);

// Starts feeding the global monitors from the desktop; later calls do nothing. Needs the
// application object.
void startDesktopMouseEvents();
// Whether clicks come from the X server (XInput2) rather than from deactivation.
bool desktopMouseEventsFromX11();

// Starts posting the workspace's did-activate and did-deactivate application notices from the
// desktop's active window (on X11: the root window's _NET_ACTIVE_WINDOW and the window's
// _NET_WM_PID; a desktop that does not report it gets one log line). Elsewhere nothing is
// posted. Later calls do nothing. Needs the application object.
void startActiveWindowNotices();

// activateIgnoringOtherApps: the window in front with the keyboard. deactivate: the platform
// hands the keyboard to the next application; here the desktop decides where it goes, so
// nothing is done.
void activateIgnoringOtherApps(QWidget& window);
void deactivateApplication();

}  // namespace appkit
