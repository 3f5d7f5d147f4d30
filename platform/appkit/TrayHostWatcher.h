// Tells when a desktop's StatusNotifier tray becomes ready after the application started: the
// watcher (org.kde.StatusNotifierWatcher) on the session bus with a host registered with it.
// Qt decides once per process, with its first tray icon, whether such a tray exists; a tray that
// comes later (the application started at login before the desktop's panel) is only seen here.
// Nothing waits for the bus: every question goes out asynchronously. Main thread only.
#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

namespace appkit {

class TrayHostSignalReceiver;

class TrayHostWatcher {
public:
    // `ready` runs each time a watcher with a host is found: now, when one is on the bus
    // already, and whenever one comes or a host registers with it. A bus that is not connected
    // never tells.
    TrayHostWatcher(const QDBusConnection& bus, std::function<void()> ready);
    ~TrayHostWatcher();
    TrayHostWatcher(const TrayHostWatcher&) = delete;
    TrayHostWatcher& operator=(const TrayHostWatcher&) = delete;

private:
    std::unique_ptr<TrayHostSignalReceiver> receiver_;
};

}  // namespace appkit
