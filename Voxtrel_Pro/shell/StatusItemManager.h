// The status item: its globals, and the one manager that shows what the engine is doing in the
// item's icon (silence, sound, clipping, recording, in the spartan or the coloured look),
// animates the spartan icon while sound plays, flashes the item on request and turns clicks
// into the main window or the status menu. The engine's reports arrive through the listener
// registry on the connection's queue; everything else runs on the main queue.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IPCNotificationManager.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/Timer.h"
#include "shell/StatusItemSlot.h"
#include "shell/StatusStyle.h"

class StatusView;

// MARK: globals (main queue)

// statusItem and setStatusItem: shell/StatusItemSlot.h.
// The StatusView of statusItem; none until set-up installs it.
std::shared_ptr<StatusView> statusItemView();
// Highlights the status view or takes the highlight away, noting the time (openingMenu), as a
// menu or the main window hanging from the item does; nothing without a view.
void highlightStatusItem(bool highlighted);
// The style in force; spartan at first.
statusStyle& currentStatusStyle();
// Where the status item's window was when the main window last opened from it (screen points,
// y up); (0, 0) at first. The main window's placement reads it.
fnd::Point& statusItemOrigin();
// When the engine last reported sound, on the dispatch clock; the time of first use at first.
double& lastSoundTime();

// Icon indices of the status item and the images they show.
namespace statusIcon {
inline constexpr int noSignal = 0;       // "NoSignal"
inline constexpr int healthySignal = 1;  // "Healthy Signal"
inline constexpr int peak = 2;           // "statusBarSoundMeter Peak"
inline constexpr int idle = 3;           // "statusImage", as is every other index
}  // namespace statusIcon

// What a click on the status item leads to.
enum class StatusClickRoute { nothing, openWindow, toggleWindow, showMenu };
// The click table. Where the tray reports the keys held (XEmbed, and the window path without a
// tray): a right mouse-down, or a left one with exactly Option held, shows the status menu;
// another left mouse-down opens the main window. A StatusNotifier host owns clicks and menus:
// its left click (never with keys) opens or closes the main window, and its own menu is the
// status menu set on the icon, so nothing else answers a click there.
StatusClickRoute statusClickRoute(appkit::TrayKind tray, appkit::EventType event, appkit::EventModifierFlags flags);

// The status menu as a StatusNotifier host shows it: a new menu with the title, made by the
// menus once they are there (shellNeighbours().makePreferencesPopUp), until then the quit item alone.
std::shared_ptr<appkit::Menu> makeStatusMenu();

class StatusItemManager final : public IPCNotificationListener,
                                public std::enable_shared_from_this<StatusItemManager> {
public:
    // StatusItemManager.init: the fields at their initial values, then one registration per
    // message, in this order: "Engine.SampleRate.Change", "Preset.Load.Response",
    // "Engine.Silence", "Plugin.Recorder.Start.Response", "Plugin.Recorder.Stop.Response",
    // "Engine.Clipping", "OutputDeviceVolume.Value".
    static std::shared_ptr<StatusItemManager> make();
    // A manager that goes stops its animation: a scheduled timer lives until it is invalidated.
    ~StatusItemManager() override;
    StatusItemManager(const StatusItemManager&) = delete;
    StatusItemManager& operator=(const StatusItemManager&) = delete;

    // IPCNotificationListener, with both ids left empty so that the registry delivers the
    // messages that name no stage.
    // On the connection's queue: compares the registration with the manager's own under one
    // lock and queues one handler per match on the main queue, in a fixed order (a recording's
    // stop runs its two steps in order). Answers nothing.
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                            const std::shared_ptr<IPCNotification>& notification) override;
    // Takes the manager's registrations out of the registry (a replaced manager; tests).
    void removeListeners();

    // The registrations as they are now (any thread); the silence one is none while a
    // recording event has dropped it.
    std::shared_ptr<IPCNotification> sampleRateChangeNotification() const;
    std::shared_ptr<IPCNotification> presetLoadNotification() const;
    std::shared_ptr<IPCNotification> engineIsSilentNotification() const;
    std::shared_ptr<IPCNotification> recordingStartedNotification() const;
    std::shared_ptr<IPCNotification> recordingStoppedNotification() const;
    std::shared_ptr<IPCNotification> engineClippingNotification() const;
    std::shared_ptr<IPCNotification> volumeChangeNotification() const;

    // MARK: main queue

    // Shows the style stored in "Status Item Style" unless it is in force already (and no
    // clipping or recording icon shows). Set-up calls it once the view is installed.
    void applyStoredStatusStyle();
    // The preferences menu's status choices (setMenuTheme:, setMenuAnimates:, setStatusText:),
    // each with the complete new choice: applies the style, stores the three settings, shows a
    // visible main window again in the new style, reads the virtual device's volume and
    // rebuilds the title around a restarted animation; then saves the settings.
    void applyStatusItemSettings(bool coloured, bool animates, const std::vector<statusTextView>& components);
    // "Status Image Animates" (true unless it is false), and only in the spartan style.
    bool statusImageAnimates() const;
    // "Status Image Text" in stored order; unknown entries skipped, anything but a list is none.
    std::vector<statusTextView> statusImageText() const;
    // Shows the idle icon of currentStatusStyle.
    void applyStatusStyleImage();
    // The engine's sample rate changed, or a preset's renaming ended: new title, animation
    // restarted, the view redrawn.
    void updateStatusSampleRate();
    // Highlights the item for 0.4 s, unless the main window shows or the item is highlighted.
    void flashStatusItem();
    // The action that clicks on the item run: handleStatusItemClick.
    void openStatusBarMenu(const void* sender);
    // One animation step (the timer's action).
    void animate(fnd::Timer& timer);
    // Shows the image of menuItemImage when it is not the one shown before.
    void updateStatusImage();
    // The animation timer anew: only in the spartan style with animation on.
    void restartStatusAnimation();
    // A clipping report: accepted when it differs and more than 1.0 s passed since the last
    // accepted change; otherwise dropped.
    void setClippingState(bool clipping);
    void applyClippingImage();
    // The application's current event and the tray decide (statusClickRoute). No current
    // event: only the debug line.
    void handleStatusItemClick();
    // The main window under the status item, full width; with exactly Control held, the status
    // menu instead.
    void openMainWindowFromStatusItem();
    // Hides the main window, then pops up a new "Status Item Menu" from the item.
    void hideWindowAndShowStatusMenu();
    // The main window under the status item (or under the last click), full width.
    void showMainWindowUnderStatusItem();

    // MARK: state (main queue)

    bool clippingState = false;
    double stateTime;  // the last accepted clipping change, on the dispatch clock
    bool engineIsSilent = true;
    int oldStatusImage = statusIcon::noSignal;
    int menuItemImage = statusIcon::healthySignal;
    std::shared_ptr<fnd::Timer> animateTimer;
    int currentFrame = 0;
    bool animationRunning = true;
    // Frames per second: "statusBarAnimationRate" when it is a positive finite number, else 4.
    double statusBarAnimationRate;

private:
    StatusItemManager();
    using Handler = void (StatusItemManager::*)(const std::shared_ptr<MessageDataClass>&);

    // Every change of the icon index.
    void setIconIndex(int index);
    // The handlers of receiveMessage, in its order.
    void sampleRateChanged(const std::shared_ptr<MessageDataClass>& message);
    void volumeChanged(const std::shared_ptr<MessageDataClass>& message);
    void presetLoaded(const std::shared_ptr<MessageDataClass>& message);
    void silenceReported(const std::shared_ptr<MessageDataClass>& message);
    void recordingChanged(const std::shared_ptr<MessageDataClass>& message);
    void recordingStopped(const std::shared_ptr<MessageDataClass>& message);
    void clippingReported(const std::shared_ptr<MessageDataClass>& message);
    void applySilence(bool silent);
    void stopAnimation();
    std::shared_ptr<IPCNotification> registerFor(EngineWritesTypes type);
    // Registers for every message the manager handles (make; a manager put back).
    void listen();
    friend void setStatusItemManager(std::shared_ptr<StatusItemManager> manager);
    bool titleShows(statusTextView part) const;
    void rebuildTitle() const;

    // Replaced on the main queue around recordings, compared on the connection's queue.
    mutable std::mutex registrationsLock_;
    std::weak_ptr<IPCNotification> recordingStartedNotification_;
    std::weak_ptr<IPCNotification> recordingStoppedNotification_;
    std::weak_ptr<IPCNotification> sampleRateChangeNotification_;
    std::weak_ptr<IPCNotification> presetLoadNotification_;
    std::weak_ptr<IPCNotification> engineIsSilentNotification_;
    std::weak_ptr<IPCNotification> engineClippingNotification_;
    std::weak_ptr<IPCNotification> volumeChangeNotification_;
};

// The one manager, made on first use; it lives as long as the process.
StatusItemManager& statusItemManager();
// The one manager when it was made or installed, else none; makes none.
std::shared_ptr<StatusItemManager> installedStatusItemManager();
// Puts another manager in the place of the one (tests); the replaced one stops listening, and
// one that stopped before (a replaced manager put back) listens again. Null: made on first use.
void setStatusItemManager(std::shared_ptr<StatusItemManager> manager);

// Hands the status item's operations to those who reach it through neighbours: the engine
// connection's updateStatusSampleRate and the settings' statusBarAnimationRate; the status
// menu goes to the status item for trays that show only a menu set on the icon. Start-up calls
// it once.
void installStatusItemServices();
