// The user-notification manager as the device layer and the shell use it: offering to switch
// the current preset to a newly connected output, and showing a notification for a while. The
// application shell delivers the notifications and installs its manager; until then they go
// nowhere. Main queue.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

// The private notification key that makes the system show the action button.
inline constexpr std::string_view kShowsButtonsKey = "_showsButtons";

// A user notification as it is handed to the notification centre.
struct UserNotification {
    std::string title;
    std::string informativeText;
    std::string actionButtonTitle;
    bool hasActionButton = false;
    // Private keys set on the notification, with their Boolean values.
    std::map<std::string, bool, std::less<>> privateValues;

    bool operator==(const UserNotification&) const = default;
};

class NotificationManager {
public:
    virtual ~NotificationManager() = default;
    // Remembers the UID as the device to switch to and shows the notification; when the user
    // takes its action the device becomes the current preset's output. Here: nothing.
    virtual void offerDeviceSwitch(const UserNotification& notification, const std::string& deviceUID);
    // Delivers the notification (in place of one with the same title) and removes it after that
    // many seconds. Here: nothing.
    virtual void show(const UserNotification& notification, double seconds);
};

// The one notification manager, a plain NotificationManager until another is installed.
std::shared_ptr<NotificationManager> notificationManager();
// Puts a manager in place of the current one; null brings back the plain one.
void setNotificationManager(std::shared_ptr<NotificationManager> manager);
