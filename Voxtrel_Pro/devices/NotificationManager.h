// The user-notification manager as the layers below the shell use it: offering to switch the
// current preset to a newly connected output, showing a notification for a while, posting one
// with an optional button and callback, and the notice that a preset is loading. The
// application shell delivers the notifications and installs its manager; until then they go
// nowhere. Main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/UserNotificationCenter.h"

// The private notification key that makes the system show the action button.
inline constexpr std::string_view kShowsButtonsKey = "_showsButtons";

// A user notification as it is handed to the notification centre.
using UserNotification = appkit::UserNotification;

class NotificationManager {
public:
    virtual ~NotificationManager() = default;
    // Remembers the UID as the device to switch to and shows the notification; when the user
    // takes its action the device becomes the current preset's output. Here: nothing.
    virtual void offerDeviceSwitch(const UserNotification& notification, const std::string& deviceUID);
    // Delivers the notification (in place of one with the same title) and removes it after that
    // many seconds. Here: nothing.
    virtual void show(const UserNotification& notification, double seconds);
    // Builds a notification (a button exactly when an action title is given), shows it for that
    // many seconds and runs the callback when the user activates it. Here: nothing.
    virtual void post(const std::string& title, const std::optional<std::string>& text,
                      const std::optional<std::string>& actionTitle, double seconds, std::function<void()> callback);
    // Tells the user that the named preset is loading, unless the main window shows it anyway.
    // Here: nothing.
    virtual void showPresetLoadingNotice(const std::string& presetName);
};

// The one notification manager, a plain NotificationManager until another is installed.
std::shared_ptr<NotificationManager> notificationManager();
// Puts a manager in place of the current one; null brings back the plain one.
void setNotificationManager(std::shared_ptr<NotificationManager> manager);
