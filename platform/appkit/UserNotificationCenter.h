// The application's user-notification centre: the notifications it has delivered and still
// lists, each with the identifier the centre gave it at delivery, removal of one or all, and a
// delegate that decides whether a notification is presented and hears when the user activates
// one. What the desktop shows goes through a backend (freedesktop notifications over D-Bus in
// the application); without one the centre keeps its list in memory only. Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

// One user notification. Two are the same notification when their identifiers are; texts can
// repeat.
struct UserNotification {
    std::string title;
    std::string informativeText;
    std::string actionButtonTitle;
    bool hasActionButton = false;
    // Private keys set on the notification, with their Boolean values.
    std::map<std::string, bool, std::less<>> privateValues;
    // Given by the centre at delivery; 0 until then.
    std::uint64_t identifier = 0;

    bool operator==(const UserNotification&) const = default;
};

// What the user used to activate a notification.
enum class NotificationActivationType { contentsClicked, actionButtonClicked };

class UserNotificationCenter;

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Whether a notification being delivered is presented on the desktop as well as listed.
    virtual bool userNotificationCenterShouldPresentNotification(UserNotificationCenter& center,
                                                                 const UserNotification& notification) = 0;
    virtual void userNotificationCenterDidActivateNotification(UserNotificationCenter& center,
                                                               const UserNotification& notification,
                                                               NotificationActivationType activation) = 0;
};

// What presents notifications on the desktop. It reports the user's activations and the
// desktop's own closing back through the centre's notificationActivated and notificationClosed.
class UserNotificationBackend {
public:
    virtual ~UserNotificationBackend() = default;
    virtual void present(const UserNotification& notification) = 0;
    // Takes a presented notification off the desktop; an identifier it never presented is ignored.
    virtual void withdraw(std::uint64_t identifier) = 0;
};

class UserNotificationCenter {
public:
    UserNotificationCenter() = default;
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The application's centre.
    static UserNotificationCenter& defaultUserNotificationCenter();

    std::weak_ptr<UserNotificationCenterDelegate> delegate;

    // Gives the notification a fresh identifier and lists it; it is presented unless the
    // delegate declines (the desktop knows no frontmost application, so the delegate is asked
    // every time). Returns the notification as delivered.
    UserNotification deliver(UserNotification notification);
    // Listed notifications, oldest first.
    const std::vector<UserNotification>& deliveredNotifications() const { return delivered_; }
    void removeDeliveredNotification(const UserNotification& notification);
    void removeAllDeliveredNotifications();

    // Where notifications are presented from now on; null keeps them in memory only.
    void setBackend(std::shared_ptr<UserNotificationBackend> backend);
    bool hasBackend() const { return backend_ != nullptr; }

    // A backend's reports. An activation reaches the delegate only for a listed notification;
    // a notification the desktop closed is no longer listed.
    void notificationActivated(std::uint64_t identifier, NotificationActivationType activation);
    void notificationClosed(std::uint64_t identifier);

    // Test entry: activates a notification this centre delivered, as the user would, also one
    // removed since (a click that arrives late).
    void activateForTesting(const UserNotification& notification, NotificationActivationType activation);

private:
    void tellDelegate(const UserNotification& notification, NotificationActivationType activation);

    std::vector<UserNotification> delivered_;
    std::shared_ptr<UserNotificationBackend> backend_;
    std::uint64_t lastIdentifier_ = 0;
};

}  // namespace appkit
