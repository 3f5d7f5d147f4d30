// The software updater's state that the whole shell reads: the one updater and whether an
// update waits to be installed when the application quits. The delegate configures the updater
// and answers its callbacks.
#pragma once

#include "platform/appkit/SoftwareUpdater.h"

// The one software updater, made on first use and kept for the run. Main queue.
appkit::SoftwareUpdater& appUpdater();
// Set when the updater says an update will be installed on quit; never reset. Main queue.
bool& updateInstallsOnQuit();
