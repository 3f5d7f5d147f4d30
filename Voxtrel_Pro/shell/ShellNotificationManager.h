// The application's notification manager: delivers notifications to the user-notification
// centre, lets them appear while the application is frontmost, removes them all again with one
// timer so the desktop does not fill up, runs the callbacks of posted notifications, and makes
// an offered output device the current preset's output when the user takes the offer.
//
// Each device offer belongs to its own notification: only that notification's activation
// (body or button) switches, within 20 s of its own offer. Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/NotificationManager.h"
#include "platform/appkit/UserNotificationCenter.h"
#include "platform/foundation/Timer.h"

// A closure tied to a posted notification until the user activates that notification.
class notificationCallback : public std::enable_shared_from_this<notificationCallback> {
public:
    notificationCallback(std::optional<UserNotification> notification, std::function<void()> callback);
    ~notificationCallback();
    notificationCallback(const notificationCallback&) = delete;
    notificationCallback& operator=(const notificationCallback&) = delete;

    std::optional<UserNotification> notification;
    std::function<void()> callback;

    // Calls the closure, when there is one, then takes the first entry for the same
    // notification (two missing ones count as the same) out of notificationCallbacks.
    void fire();
};

// The callbacks of posted notifications, oldest first.
std::vector<std::shared_ptr<notificationCallback>>& notificationCallbacks();

class ShellNotificationManager final : public NotificationManager,
                                       public appkit::UserNotificationCenterDelegate,
                                       public std::enable_shared_from_this<ShellNotificationManager> {
public:
    // How long a device offer is shown, and how long it can be taken.
    static constexpr double kDeviceOfferSeconds = 3.0;
    static constexpr double kDeviceOfferValidSeconds = 20.0;
    static constexpr double kPresetLoadingSeconds = 2.0;
    // An offered device's name is kept to this many characters in the preset.
    static constexpr int kOutputNameCharacters = 19;

    // A manager on the given centre (the application's own by default).
    static std::shared_ptr<ShellNotificationManager> make(
        appkit::UserNotificationCenter& center = appkit::UserNotificationCenter::defaultUserNotificationCenter());
    // A manager that goes stops its removal timer.
    ~ShellNotificationManager() override;

    // The UID of the latest device offer while it can be taken.
    std::optional<std::string> deviceToSwithTo;
    // The one removal timer, belonging to the latest show.
    std::shared_ptr<fnd::Timer> notificationTimer;

    void offerDeviceSwitch(const UserNotification& notification, const std::string& deviceUID) override;
    void show(const UserNotification& notification, double seconds) override;
    void post(const std::string& title, const std::optional<std::string>& text,
              const std::optional<std::string>& actionTitle, double seconds, std::function<void()> callback) override;
    void showPresetLoadingNotice(const std::string& presetName) override;

    // Yes: notifications appear even while the application is frontmost.
    bool userNotificationCenterShouldPresentNotification(appkit::UserNotificationCenter& center,
                                                         const UserNotification& notification) override;
    void userNotificationCenterDidActivateNotification(appkit::UserNotificationCenter& center,
                                                       const UserNotification& notification,
                                                       appkit::NotificationActivationType activation) override;

    // The user activated a delivered notification (its body or its button).
    void handleNotificationActivation(const UserNotification& notification);
    // The removal timer's action.
    void removeDeliveredNotifications(fnd::Timer& timer);
    // Removes every notification the centre still lists and stops the removal timer.
    void removeAllDeliveredNotifications();
    // Makes the device of the offer made with that notification the current preset's output and
    // loads the preset again; nothing once the offer has expired.
    void switchToOfferedDevice(std::uint64_t offerNotification);

private:
    explicit ShellNotificationManager(appkit::UserNotificationCenter& center) : center_(center) {}
    // show, giving the notification as delivered.
    UserNotification deliver(const UserNotification& notification, double seconds);
    void expireOffer(std::uint64_t offerNotification);

    appkit::UserNotificationCenter& center_;
    // The UIDs of the offers that can still be taken, by the identifier of their notification.
    std::map<std::uint64_t, std::string> offers_;
    std::uint64_t latestOffer_ = 0;
};

// Makes a ShellNotificationManager on the application's centre the one notificationManager,
// lets switchTo's loading notice reach it, and presents notifications on the desktop when the
// session bus is there. Start-up, once the application object exists.
std::shared_ptr<ShellNotificationManager> installNotificationManager();
