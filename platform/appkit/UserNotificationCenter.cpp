/*
 * Keeps the list of delivered notifications and passes messages between a desktop backend and the
 * delegate. Delivery numbers and lists a notification before anyone is asked or told about it, and
 * a backend's reports find it again by that number. The delegate is held weakly and locked for
 * each call, so it may go away between calls.
 */
#include "platform/appkit/UserNotificationCenter.h"

#include <algorithm>
#include <utility>

namespace appkit {

UserNotificationCenter& UserNotificationCenter::defaultUserNotificationCenter() {
    // Never deleted, so the centre stays usable while other static objects are destroyed at exit.
    static auto* center = new UserNotificationCenter();
    return *center;
}

UserNotification UserNotificationCenter::deliver(UserNotification notification) {
    // Replaces any identifier already set, so delivering a returned notification again lists a
    // second entry.
    notification.identifier = ++lastIdentifier_;
    delivered_.push_back(notification);
    const auto asked = delegate.lock();
    // Without a living delegate the notification is presented; a refusal leaves it listed.
    const bool present = !asked || asked->userNotificationCenterShouldPresentNotification(*this, notification);
    if (present && backend_) backend_->present(notification);
    return notification;
}

void UserNotificationCenter::removeDeliveredNotification(const UserNotification& notification) {
    const auto listed = std::find_if(delivered_.begin(), delivered_.end(),
                                     [&](const UserNotification& n) { return n.identifier == notification.identifier; });
    if (listed == delivered_.end()) return;
    delivered_.erase(listed);
    if (backend_) backend_->withdraw(notification.identifier);
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    // The list is emptied first, so a backend that reports a closing during withdraw cannot
    // disturb this loop.
    const auto removed = std::exchange(delivered_, {});
    if (!backend_) return;
    for (const auto& notification : removed) backend_->withdraw(notification.identifier);
}

// Notifications already listed are neither presented on the new backend nor withdrawn from the old
// one.
void UserNotificationCenter::setBackend(std::shared_ptr<UserNotificationBackend> backend) { backend_ = std::move(backend); }

void UserNotificationCenter::notificationActivated(std::uint64_t identifier, NotificationActivationType activation) {
    const auto listed = std::find_if(delivered_.begin(), delivered_.end(),
                                     [&](const UserNotification& n) { return n.identifier == identifier; });
    if (listed == delivered_.end()) return;
    tellDelegate(*listed, activation);
}

void UserNotificationCenter::notificationClosed(std::uint64_t identifier) {
    std::erase_if(delivered_, [&](const UserNotification& n) { return n.identifier == identifier; });
}

void UserNotificationCenter::activateForTesting(const UserNotification& notification, NotificationActivationType activation) {
    // After three deliveries, identifiers 1 to 3 pass, while 0 and 4 are ignored.
    if (notification.identifier == 0 || notification.identifier > lastIdentifier_) return;
    tellDelegate(notification, activation);
}

void UserNotificationCenter::tellDelegate(const UserNotification& notification, NotificationActivationType activation) {
    // A copy: the delegate may remove or deliver notifications meanwhile.
    const UserNotification activated = notification;
    if (const auto told = delegate.lock()) told->userNotificationCenterDidActivateNotification(*this, activated, activation);
}

}  // namespace appkit
