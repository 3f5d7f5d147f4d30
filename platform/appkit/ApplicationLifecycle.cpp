#include "platform/appkit/ApplicationLifecycle.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"

namespace appkit {

namespace {

int gSignalPipe[2] = {-1, -1};
bool gTerminationRequested = false;

// Async-signal-safe: one byte into the pipe; a full pipe already says enough.
void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// Closes each window that shows (an open alert among them) once, from one list: Qt's own quit
// asks for the list of top-level widgets again after every window it closes.
void closeShownWindows() {
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() != Qt::Desktop) shown.emplace_back(widget);
    }
    for (const auto& widget : shown) {
        if (widget) widget->close();
    }
}

void drainSignalPipe() {
    char buffer[64];
    while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void installTerminationSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto* application = QCoreApplication::instance();
        if (application == nullptr) return;
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            fnd::systemLog(std::string("termination signals: no pipe: ") + std::strerror(errno));
            return;
        }
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, application);
        QObject::connect(notifier, &QSocketNotifier::activated, application, [] {
            drainSignalPipe();
            // Every event loop ends, a modal alert's among them; the main loop's end runs the
            // will-terminate handler.
            gTerminationRequested = true;
            closeShownWindows();
            QCoreApplication::exit(0);
        });
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    });
}

bool terminationRequested() { return gTerminationRequested; }

void observeApplicationNotifications(std::function<void()> willTerminate, std::function<void()> didResignActive) {
    auto* application = qGuiApp;
    if (application == nullptr) return;
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, std::move(willTerminate));
    QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                     [didResignActive = std::move(didResignActive)](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationInactive) didResignActive();
                     });
}

}  // namespace appkit
