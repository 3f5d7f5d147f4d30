// Activity of another process. The engine shows the windows of audio-unit plug-ins, so it can
// become the active application while the user edits one; when it stops being active the
// application wants the engine's copy of the preset. ProcessActivityObserver watches one
// process by bundle identifier and runs the registered ActivityObservers on its two edges.
// Main queue only: the workspace posts there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Workspace.h"

// One registration: closures run when the watched process becomes active and when it stops
// being active; an empty closure stands for none and is skipped.
class ActivityObserver {
public:
    ActivityObserver(std::string id, std::function<void()> callbackActive, std::function<void()> callbackDeactive)
        : id(std::move(id)), callbackActive(std::move(callbackActive)), callbackDeactive(std::move(callbackDeactive)) {}

    std::string id;
    std::function<void()> callbackActive;
    std::function<void()> callbackDeactive;
};

// Every registration, in the order made; entries are only ever appended.
std::vector<std::shared_ptr<ActivityObserver>>& activityObservers();
// Appends a new ActivityObserver with these values.
void addActivityObserver(std::string id, std::function<void()> active, std::function<void()> deactive);

class ProcessActivityObserver {
public:
    explicit ProcessActivityObserver(std::string bundleid);
    ~ProcessActivityObserver();
    ProcessActivityObserver(const ProcessActivityObserver&) = delete;
    ProcessActivityObserver& operator=(const ProcessActivityObserver&) = delete;

    // Whether the watched process is the active application, as last reported.
    bool processIsActive = false;
    // The bundle identifier of the watched process.
    const std::string bundleid;

    // Observes the shared workspace's did-activate and did-deactivate application notifications.
    // Starting again changes nothing.
    void start();

    // The two handlers; each gets the bundle identifier of the running application under the
    // notification's NSWorkspaceApplicationKey (none when it names no application, or the
    // application has no identifier). Anything but bundleid is ignored.
    void processBecameActiveWithNotification(const std::optional<std::string>& bundleIdentifier);
    void processDeactivatedWithNotification(const std::optional<std::string>& bundleIdentifier);

private:
    std::vector<appkit::WorkspaceObserverToken> tokens_;
};
