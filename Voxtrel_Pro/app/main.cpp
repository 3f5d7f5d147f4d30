// The application's entry: the application object, the neighbours between the subsystems, the
// delegate's first phase, then the event loop, on whose first turn the second and third phases
// run. The process ends through the quit sequence, the will-terminate handler, or here.
#include <QApplication>
#include <QFontDatabase>
#include <thread>

#include "app/ApplicationNeighbours.h"
#include "model/MainWindowPort.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Process.h"
#include "shell/OneCopy.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemManager.h"
#include "delegate/AppDelegate.h"

namespace {

// A later launch asked for the main window: raised when it shows, else opened under the status
// item, or where a click would open it when the tray does not tell where the item is.
void showMainWindowForLaterLaunch() {
    auto* window = mainWindowPort();
    if (window != nullptr && window->isVisible()) return window->makeKeyAndOrderFront();
    if (statusItem()->windowFrame()) return statusItemManager().showMainWindowUnderStatusItem();
    appDelegate().openMainWindowWithoutTray();
}

}  // namespace

int main(int argc, char** argv) {
    // The first digest sets the crypto library up (its configuration, its providers), which the
    // first phase's identifiers wait for: it is done on another thread while Qt starts.
    std::jthread digests([] { fnd::md5Digest(nullptr, 0); });
    QApplication application(argc, argv);
    // A menu-bar application: closing its last window (the About window, the theme editor)
    // does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // One copy per user: a later launch hands over (or finds the running copy not answering)
    // before it touches anything.
    if (const auto status = oneCopyExitStatus(showMainWindowForLaterLaunch)) return *status;
    // The font database (the font configuration and its caches) is read on another thread
    // during the first phase; the main window's first text waits for it and finds the same fonts.
    std::thread fonts([] { QFontDatabase::families(); });
    connectApplication();
    AppDelegate& delegate = appDelegate();
    delegate.observeApplicationNotifications();
    if (delegate.init()) {
        fnd::DispatchQueue::main().async([] { appDelegate().applicationDidFinishLaunching(); });
    }
    QApplication::exec();
    fonts.join();
    fnd::exitProcess(0);
    return 0;
}
