// A tray that comes after start-up. Started at login, the application may come up before the
// desktop's tray: it then opens its main window where a click would (start-up's fallback) and
// waits here for a StatusNotifier tray, which Qt, having decided once that there is none, would
// never show the icon in. When one becomes ready while the icon shows in no tray, the
// application relaunches itself once through the relaunch program (the quit that causes saves
// everything first). A marker in the runtime folder keeps it to once until a start that shows
// its icon. An XEmbed tray that comes later takes the icon by itself: Qt follows its manager.
// Main queue only.
#pragma once

#include <QDBusConnection>
#include <functional>
#include <optional>
#include <string>

// The marker's name in the runtime folder.
inline constexpr const char* kTrayRelaunchMarker = "tray-relaunch";

// Start-up without a tray: watches the bus for a StatusNotifier tray becoming ready.
void watchForLateTray(const QDBusConnection& bus = QDBusConnection::sessionBus());
// Stops watching (tests; the watch otherwise lasts as long as the process).
void stopWatchingForLateTray();
// Start-up with the icon in a tray: the marker of an earlier relaunch goes.
void noteStartWithTray();
// A tray became ready: relaunches unless the status item shows in a tray already or the marker
// says a relaunch for a tray was made since the last start with an icon.
void lateTrayReady();
// How it relaunches: the bundle's relaunch program (relaunch of the utilities); an error text
// when it could not start. Tests put their own in place.
std::function<std::optional<std::string>()>& lateTrayRelaunch();
