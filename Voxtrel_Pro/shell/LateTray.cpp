/*
 * Relaunches the application when a system tray turns up after the start, at most once per marker
 * file. The watcher's callback runs lateTrayReady, which must create the marker before it calls
 * the replaceable relaunch function. noteStartWithTray deletes the marker, which allows a later
 * relaunch again.
 */
#include "shell/LateTray.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/appkit/TrayHostWatcher.h"
#include "platform/foundation/Log.h"
#include "platform/mach/Bootstrap.h"
#include "shell/StatusItemManager.h"
#include "shell/Utilities.h"

namespace {

std::unique_ptr<appkit::TrayHostWatcher>& trayHostWatcher() {
    static auto* watcher = new std::unique_ptr<appkit::TrayHostWatcher>;
    return *watcher;
}

std::optional<std::string> markerPath() {
    std::string error;
    const auto folder = mach::runtimeFolder(&error);
    if (!folder) {
        fnd::systemLog("late tray: no runtime folder for the relaunch marker: " + error);
        return std::nullopt;
    }
    return *folder + "/" + kTrayRelaunchMarker;
}

}  // namespace

std::function<std::optional<std::string>()>& lateTrayRelaunch() {
    static auto* relaunchApplication = new std::function<std::optional<std::string>()>([] { return relaunch(); });
    return *relaunchApplication;
}

void watchForLateTray(const QDBusConnection& bus) {
    // A second call replaces the watcher; the new one is built before the old one is destroyed.
    trayHostWatcher() = std::make_unique<appkit::TrayHostWatcher>(bus, [] { lateTrayReady(); });
}

void stopWatchingForLateTray() { trayHostWatcher().reset(); }

void noteStartWithTray() {
    if (const auto marker = markerPath()) ::unlink(marker->c_str());
}

void lateTrayReady() {
    const auto& item = statusItem();
    if (item && item->isAvailable()) return;
    // Without the marker a relaunch could follow a relaunch: no marker, no relaunch.
    const auto marker = markerPath();
    if (!marker) return;
    // O_EXCL joins the existence check and the creation in one step, so if two processes get here
    // together, only one creates the marker and goes on to relaunch.
    const int fd = ::open(marker->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            fnd::systemLog("late tray: a system tray is ready, but the application was relaunched for one already");
        } else {
            fnd::systemLog("late tray: cannot write " + *marker + ": " + std::strerror(errno));
        }
        return;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The marker counts by existing, not by its content, so a failed write does not stop the
    // relaunch.
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
    ::close(fd);
    fnd::systemLog("late tray: a system tray is ready; relaunching so that the icon shows in it");
    // A returned string means failure; the marker is then removed so that a later call can try
    // again.
    if (auto error = lateTrayRelaunch()()) {
        fnd::systemLog("relaunch FAILED " + *error);
        ::unlink(marker->c_str());
    }
}
