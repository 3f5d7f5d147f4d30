// The software updater as the application uses it: a check interval, a feed address, automatic
// checking and downloading, checks in the background or on request, and a delegate that is asked
// and told what the updater does.
//
// Updates on Linux come through the system's packages, so this updater never touches the
// network and never downloads or runs anything: a check asks the delegate whether it may, then
// ends having found nothing. The delegate's other callbacks are called only by a test double.
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace appkit {

// One update the feed offers.
struct UpdateItem {
    std::optional<std::string> versionString;
};

class SoftwareUpdater;

class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    // Whether the updater may check now; a check that is refused does nothing.
    virtual bool updaterMayCheckForUpdates(SoftwareUpdater& updater) = 0;
    virtual void didFindValidUpdate(SoftwareUpdater& updater, const UpdateItem& item) = 0;
    virtual void didFinishDownloadingUpdate(SoftwareUpdater& updater, const UpdateItem& item) = 0;
    // The downloaded update waits for the application to end; `invocation` would install it now.
    virtual void willInstallUpdateOnQuit(SoftwareUpdater& updater, const UpdateItem& item,
                                         std::function<void()> invocation) = 0;
    virtual void updaterWillRelaunchApplication(SoftwareUpdater& updater) = 0;
};

class SoftwareUpdater {
public:
    // Held weakly: the delegate owns the updater's use, not the other way round.
    std::weak_ptr<SoftwareUpdaterDelegate> delegate;
    double updateCheckInterval = 86400;  // seconds between background checks
    std::optional<std::string> feedURL;
    bool automaticallyDownloadsUpdates = false;
    bool automaticallyChecksForUpdates = true;

    // A check without a window; and one the user asked for (sender: the menu item, unused).
    void checkForUpdatesInBackground();
    void checkForUpdates(const void* sender);

    // How many checks ran to their end (the delegate allowed them; each found nothing).
    int completedChecks() const { return completedChecks_; }

private:
    void check();
    int completedChecks_ = 0;
};

}  // namespace appkit
