/*
 * Keeps the one process-wide notification manager, at first a plain one whose methods do nothing,
 * so callers can use it without a null check. Installing another replaces it under a lock.
 */
#include "devices/NotificationManager.h"

#include <mutex>

namespace {

std::mutex managerLock;

std::shared_ptr<NotificationManager>& installedManager() {
    static auto* manager = new std::shared_ptr<NotificationManager>(std::make_shared<NotificationManager>());
    return *manager;
}

}  // namespace

void NotificationManager::offerDeviceSwitch(const UserNotification&, const std::string&) {}

void NotificationManager::show(const UserNotification&, double) {}

void NotificationManager::post(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                               double, std::function<void()>) {}

void NotificationManager::showPresetLoadingNotice(const std::string&) {}

std::shared_ptr<NotificationManager> notificationManager() {
    std::lock_guard lock(managerLock);
    // Returns a shared copy, so a manager replaced meanwhile lives on until its callers finish;
    // the lock covers the pointer, not their calls.
    return installedManager();
}

void setNotificationManager(std::shared_ptr<NotificationManager> manager) {
    std::lock_guard lock(managerLock);
    installedManager() = manager ? std::move(manager) : std::make_shared<NotificationManager>();
}
