// The application's end and its loss of focus as the delegate hears of them: the event loop
// about to end (a quit, a logout, or a termination signal) and the application no longer the
// active one. On the platform the system tells the delegate; here Qt's application object does,
// and the termination signals are turned into an ordinary end of the event loop.
#pragma once

#include <functional>

namespace appkit {

// From now on SIGTERM, SIGINT and SIGHUP end the event loop (on the GUI thread, as a quit
// would) instead of the process, so the will-terminate handler runs and saves. The signal
// handler only writes to a pipe that the event loop watches. Once per process, after the
// application object exists; later calls do nothing.
void installTerminationSignals();

// True once a termination signal arrived: a modal alert that the quit closes then was not
// answered by anyone. GUI thread.
bool terminationRequested();

// Calls willTerminate when the event loop is about to end, and didResignActive each time the
// application stops being the active one; both on the GUI thread. Needs the application object.
void observeApplicationNotifications(std::function<void()> willTerminate, std::function<void()> didResignActive);

}  // namespace appkit
