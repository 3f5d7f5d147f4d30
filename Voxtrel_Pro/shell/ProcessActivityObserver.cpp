#include "shell/ProcessActivityObserver.h"

#include "model/GuiLog.h"

std::vector<std::shared_ptr<ActivityObserver>>& activityObservers() {
    static auto* observers = new std::vector<std::shared_ptr<ActivityObserver>>;  // lives as long as the process
    return *observers;
}

void addActivityObserver(std::string id, std::function<void()> active, std::function<void()> deactive) {
    activityObservers().push_back(
        std::make_shared<ActivityObserver>(std::move(id), std::move(active), std::move(deactive)));
}

namespace {

// Runs one edge's closure of every registration in list order. The list is taken before any
// runs: a closure that registers another observer leaves it for the next edge.
void runEdge(std::function<void()> ActivityObserver::*edge) {
    const auto observers = activityObservers();
    for (const auto& observer : observers) {
        if (observer && (*observer).*edge) ((*observer).*edge)();
    }
}

}  // namespace

ProcessActivityObserver::ProcessActivityObserver(std::string bundleid) : bundleid(std::move(bundleid)) {}

// The application's observer lives for the whole run; any other stops listening as it ends,
// so the workspace never calls into it afterwards.
ProcessActivityObserver::~ProcessActivityObserver() {
    for (const auto& token : tokens_) appkit::Workspace::shared().removeObserver(token);
}

void ProcessActivityObserver::start() {
    if (!tokens_.empty()) return;
    auto& workspace = appkit::Workspace::shared();
    tokens_.push_back(workspace.addObserver(appkit::WorkspaceNotification::didActivateApplication,
                                            [this](const auto& bundleIdentifier) {
                                                processBecameActiveWithNotification(bundleIdentifier);
                                            }));
    tokens_.push_back(workspace.addObserver(appkit::WorkspaceNotification::didDeactivateApplication,
                                            [this](const auto& bundleIdentifier) {
                                                processDeactivatedWithNotification(bundleIdentifier);
                                            }));
}

void ProcessActivityObserver::processBecameActiveWithNotification(const std::optional<std::string>& bundleIdentifier) {
    if (bundleIdentifier != bundleid) return;
    processIsActive = true;
    runEdge(&ActivityObserver::callbackActive);
    guiLog(bundleid + " - Active App START");
}

void ProcessActivityObserver::processDeactivatedWithNotification(const std::optional<std::string>& bundleIdentifier) {
    if (bundleIdentifier != bundleid) return;
    runEdge(&ActivityObserver::callbackDeactive);
    processIsActive = false;
    guiLog(bundleid + " - Active App END");
}
