/*
 * Shows the shell's desktop notifications and acts on the user's answer to them. Messages, device
 * offers and preset notices all go through deliver, which replaces a notification of the same
 * title and restarts the one timer that clears the display. What an activation means is kept apart
 * from the display: closures sit in the process-wide notificationCallbacks list, offered devices
 * in offers_ under the notification's identifier. An activation runs a matching closure first and
 * then, for an offer still valid, fetches the engine's preset before switching the output. Delayed
 * work holds the manager weakly, so it does nothing once the manager is gone.
 */
#include "shell/ShellNotificationManager.h"

#include <algorithm>

#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/PresetLoader.h"
#include "model/ChannelRouting.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/FreedesktopNotifications.h"
#include "platform/foundation/Dispatch.h"
#include "shell/StatusItemManager.h"
#include "shell/Utilities.h"

// MARK: notificationCallback

notificationCallback::notificationCallback(std::optional<UserNotification> n, std::function<void()> c)
    : notification(std::move(n)), callback(std::move(c)) {}

notificationCallback::~notificationCallback() { guiLog("notificiation deinit"); }

void notificationCallback::fire() {
    // The list may hold the last reference to this entry.
    const auto keep = weak_from_this().lock();
    if (callback) {
        // Running a copy keeps the closure alive even if callback is replaced while it runs.
        const auto closure = callback;
        closure();
    }
    auto& list = notificationCallbacks();
    // The entry is looked up only after the closure has run, because the closure may itself post
    // or remove entries and so invalidate an earlier iterator.
    const auto same = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry->notification == notification; });
    if (same != list.end()) list.erase(same);
}

std::vector<std::shared_ptr<notificationCallback>>& notificationCallbacks() {
    static auto* callbacks = new std::vector<std::shared_ptr<notificationCallback>>();
    return *callbacks;
}

// MARK: ShellNotificationManager

std::shared_ptr<ShellNotificationManager> ShellNotificationManager::make(appkit::UserNotificationCenter& center) {
    // The manager hands out weak_from_this for its timer, delegate and delayed work, which needs
    // an instance owned by a shared_ptr.
    return std::shared_ptr<ShellNotificationManager>(new ShellNotificationManager(center));
}

ShellNotificationManager::~ShellNotificationManager() {
    if (notificationTimer) notificationTimer->invalidate();
}

UserNotification ShellNotificationManager::deliver(const UserNotification& notification, double seconds) {
    center_.delegate = weak_from_this();
    const auto delivered = center_.deliveredNotifications();  // a copy: removal changes the list
    for (const auto& old : delivered) {
        // Removal comes before the new delivery, so the new notification cannot be taken for an
        // old one of its own title.
        if (old.title == notification.title) center_.removeDeliveredNotification(old);
    }
    const auto shown = center_.deliver(notification);
    // All notifications share this timer, and the latest call sets the time for all: one shown for
    // 10 seconds and another 4 seconds later for 5 both go at second 9.
    if (notificationTimer) notificationTimer->invalidate();
    notificationTimer = fnd::Timer::scheduled(
        seconds, false, weak_from_this(),
        std::function<void(ShellNotificationManager&, fnd::Timer&)>(
            [](ShellNotificationManager& manager, fnd::Timer& timer) { manager.removeDeliveredNotifications(timer); }));
    return shown;
}

void ShellNotificationManager::show(const UserNotification& notification, double seconds) { deliver(notification, seconds); }

void ShellNotificationManager::post(const std::string& title, const std::optional<std::string>& text,
                                    const std::optional<std::string>& actionTitle, double seconds,
                                    std::function<void()> callback) {
    UserNotification notification;
    notification.hasActionButton = actionTitle.has_value();
    if (actionTitle) notification.actionButtonTitle = *actionTitle;
    notification.title = title;
    notification.informativeText = text.value_or("");
    notification.privateValues.emplace(kShowsButtonsKey, actionTitle.has_value());
    const auto delivered = deliver(notification, seconds);
    // The entry keeps the notification as the center returned it, not the one built above, because
    // an activation is matched against it by equality.
    if (callback) notificationCallbacks().push_back(std::make_shared<notificationCallback>(delivered, std::move(callback)));
}

void ShellNotificationManager::offerDeviceSwitch(const UserNotification& notification, const std::string& deviceUID) {
    deviceToSwithTo = deviceUID;
    const auto offer = deliver(notification, kDeviceOfferSeconds).identifier;
    // Each offer keeps its own device, so activating an earlier notification does not pick the
    // device of a later one. The entry stays for kDeviceOfferValidSeconds, whatever happens to the
    // notification on screen.
    offers_[offer] = deviceUID;
    latestOffer_ = offer;
    fnd::DispatchQueue::main().asyncAfter(kDeviceOfferValidSeconds, [weak = weak_from_this(), offer] {
        if (const auto self = weak.lock()) self->expireOffer(offer);
    });
}

void ShellNotificationManager::expireOffer(std::uint64_t offerNotification) {
    offers_.erase(offerNotification);
    // Only the newest offer may clear the shared field: if offer 7 names device A and offer 8
    // device B, the expiry of 7 leaves B in place and that of 8 resets it.
    if (offerNotification == latestOffer_) deviceToSwithTo.reset();
}

void ShellNotificationManager::showPresetLoadingNotice(const std::string& presetName) {
    if (mainWindowIsVisible() || presetName == kDefaultPresetName) return;
    statusItemManager().flashStatusItem();
    UserNotification notification;
    notification.hasActionButton = false;
    notification.title = "Preset Loading...";
    notification.privateValues.emplace(kShowsButtonsKey, false);
    notification.informativeText = "Switching to preset: " + presetName;
    // The notice goes through the installed manager, so its timer is the one restarted, whichever
    // instance this was called on.
    notificationManager()->show(notification, kPresetLoadingSeconds);
}

bool ShellNotificationManager::userNotificationCenterShouldPresentNotification(appkit::UserNotificationCenter&,
                                                                               const UserNotification&) {
    return true;
}

void ShellNotificationManager::userNotificationCenterDidActivateNotification(appkit::UserNotificationCenter&,
                                                                             const UserNotification& notification,
                                                                             appkit::NotificationActivationType) {
    handleNotificationActivation(notification);
}

void ShellNotificationManager::handleNotificationActivation(const UserNotification& notification) {
    // Notifications without an action button title, such as the preset notice, are for reading
    // only and end here. The kind of activation is not looked at.
    if (notification.actionButtonTitle.empty()) return;
    const auto& callbacks = notificationCallbacks();
    const auto posted = std::find_if(callbacks.begin(), callbacks.end(),
                                     [&](const auto& entry) { return entry->notification == notification; });
    if (posted != callbacks.end()) {
        const auto entry = *posted;  // firing takes it out of the list
        entry->fire();
    }
    guiLog("User action: Device detect switch pressed");
    const auto offer = notification.identifier;
    // An activation that ran a closure comes here too; unless its identifier belongs to an open
    // offer, nothing more happens.
    if (!offers_.contains(offer)) return;
    sharedEngineConnection()->fetchEnginePreset(false, [weak = weak_from_this(), offer] {
        if (const auto self = weak.lock()) self->switchToOfferedDevice(offer);
    });
}

void ShellNotificationManager::switchToOfferedDevice(std::uint64_t offerNotification) {
    const auto offered = offers_.find(offerNotification);
    // The offer is looked up again because it can expire while the engine's preset is being
    // fetched; the preset is then left as it is.
    if (offered == offers_.end()) return;
    const auto preset = currentPreset();
    // switchTo refuses while a recording runs; the preset keeps its output then as well.
    if (sharedEngineConnection()->numberOfRecorders() < 1) {
        // UID, name and channel layout change together, so the preset does not keep the former
        // output's name or routing beside the new device. The name is cut to
        // kOutputNameCharacters.
        const auto& uid = offered->second;
        preset->associatedOutputUID = uid;
        preset->associatedOutputName =
            firstCharacters(AudioDevice(deviceIDForUID(uid), false).deviceName(), kOutputNameCharacters);
        preset->associatedChannelLayout = ChannelRouting::initWithRouting(std::nullopt);
    }
    // The engine's copy was adopted just before; keeping it again would load it in place of
    // the changed preset and undo the switch.
    switchTo(preset, true, false);
}

void ShellNotificationManager::removeDeliveredNotifications(fnd::Timer&) { removeAllDeliveredNotifications(); }

void ShellNotificationManager::removeAllDeliveredNotifications() {
    center_.removeAllDeliveredNotifications();
    // With nothing left on display the pending timer is dropped, so it cannot cut short a
    // notification delivered later.
    if (notificationTimer) notificationTimer->invalidate();
    notificationTimer.reset();
}

std::shared_ptr<ShellNotificationManager> installNotificationManager() {
    auto& center = appkit::UserNotificationCenter::defaultUserNotificationCenter();
    // A backend that is already in place is kept; the desktop's service is connected only when
    // there is none.
    if (!center.hasBackend()) appkit::useFreedesktopNotifications(center, QString::fromStdString(applicationName()));
    auto manager = ShellNotificationManager::make(center);
    setNotificationManager(manager);
    // The hook looks the manager up at each call instead of capturing this one, so a manager
    // installed later receives the notices.
    engineNeighbours().showPresetLoadingNotice = [](const std::string& presetName) {
        notificationManager()->showPresetLoadingNotice(presetName);
    };
    return manager;
}
