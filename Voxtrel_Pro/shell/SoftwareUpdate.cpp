/*
 * Keeps two process-wide values in function-local statics, each created on its first use.
 */
#include "shell/SoftwareUpdate.h"

appkit::SoftwareUpdater& appUpdater() {
    static auto* updater = new appkit::SoftwareUpdater;  // lives for the run
    return *updater;
}

bool& updateInstallsOnQuit() {
    static bool waiting = false;
    return waiting;
}
