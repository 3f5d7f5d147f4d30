/*
 * Both kinds of check count as completed unless a living delegate refuses; an expired or unset one
 * refuses nothing.
 */
#include "platform/appkit/SoftwareUpdater.h"

namespace appkit {

void SoftwareUpdater::checkForUpdatesInBackground() { check(); }

void SoftwareUpdater::checkForUpdates(const void*) { check(); }

void SoftwareUpdater::check() {
    const auto asked = delegate.lock();
    if (asked && !asked->updaterMayCheckForUpdates(*this)) return;
    ++completedChecks_;
}

}  // namespace appkit
