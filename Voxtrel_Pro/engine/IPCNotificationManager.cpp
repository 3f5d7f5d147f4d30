#include "engine/IPCNotificationManager.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "model/Identifiers.h"

IPCNotificationListener::IPCNotificationListener(std::string pluginID, std::string presetID)
    : associatedPluginID_(std::move(pluginID)), associatedPresetID_(std::move(presetID)) {}

std::string IPCNotificationListener::associatedPluginID() const {
    std::lock_guard guard(idsLock_);
    return associatedPluginID_;
}

void IPCNotificationListener::setAssociatedPluginID(std::string id) {
    std::lock_guard guard(idsLock_);
    associatedPluginID_ = std::move(id);
}

std::string IPCNotificationListener::associatedPresetID() const {
    std::lock_guard guard(idsLock_);
    return associatedPresetID_;
}

void IPCNotificationListener::setAssociatedPresetID(std::string id) {
    std::lock_guard guard(idsLock_);
    associatedPresetID_ = std::move(id);
}

IPCNotification::IPCNotification(std::shared_ptr<IPCNotificationListener> listener, EngineWritesTypes listenType)
    : uuid(newIdentifier()), listener(std::move(listener)), listenType(listenType) {}

namespace {

// The message's name read once: a chain of thousands of stages has tens of thousands of
// registrations, each compared with every message.
bool registrationMatches(const IPCNotification& registration, std::optional<EngineWritesTypes> type,
                         const MessageDataClass& message) {
    if (!type || *type != registration.listenType) return false;
    const std::string listenerID = registration.listener ? registration.listener->associatedPluginID() : std::string();
    return listenerID == (message.associatedPluginID ? std::string_view(*message.associatedPluginID) : std::string_view());
}

}  // namespace

bool listenerMatches(const IPCNotification& registration, const MessageDataClass& message) {
    return registrationMatches(registration, engineWritesType(message.type), message);
}

void _IPCNotificationManager::addListener(std::shared_ptr<IPCNotification> registration) {
    if (!registration) return;
    std::lock_guard guard(lock_);
    IPCListeners_.push_back(std::move(registration));
}

void _IPCNotificationManager::removeListener(const std::shared_ptr<IPCNotification>& registration) {
    if (!registration) return;
    // The removed registrations may hold the last reference to their listener: let them go
    // after the lock, in case a listener's teardown touches the registry.
    std::vector<std::shared_ptr<IPCNotification>> removed;
    std::lock_guard guard(lock_);
    auto keep = std::stable_partition(IPCListeners_.begin(), IPCListeners_.end(),
                                      [&](const auto& r) { return !(*r == *registration); });
    std::move(keep, IPCListeners_.end(), std::back_inserter(removed));
    IPCListeners_.erase(keep, IPCListeners_.end());
}

std::any _IPCNotificationManager::dispatchMessage(const std::shared_ptr<MessageDataClass>& message) {
    if (!message) return {};
    std::vector<std::shared_ptr<IPCNotification>> matches;
    const auto type = engineWritesType(message->type);
    if (!type) return {};
    {
        std::lock_guard guard(lock_);
        for (const auto& r : IPCListeners_) {
            if (registrationMatches(*r, type, *message)) matches.push_back(r);
        }
    }
    if (matches.size() == 1) {
        const auto& match = matches.front();
        return match->listener ? match->listener->receiveMessage(message, match) : std::any();
    }
    for (const auto& match : matches) {
        if (match->listener) match->listener->receiveMessage(message, match);
    }
    return {};
}

std::vector<std::shared_ptr<IPCNotification>> _IPCNotificationManager::IPCListeners() const {
    std::lock_guard guard(lock_);
    return IPCListeners_;
}

_IPCNotificationManager& sharedIPCNotificationManager() {
    static auto* manager = new _IPCNotificationManager;  // lives as long as the process
    return *manager;
}
