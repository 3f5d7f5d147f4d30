// The delegate's quit sequence, its answers to the application's end and loss of focus, and the
// software updater's configuration and callbacks.
#include <QUrl>
#include <chrono>
#include <thread>

#include "devices/NotificationManager.h"
#include "devices/OutputChoice.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SettingsLoading.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/ApplicationLifecycle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "delegate/AppDelegate.h"
#include "shell/Utilities.h"
#include "shortcuts/MIDIListener.h"

namespace {

constexpr double kUpdateCheckInterval = 43200;
constexpr double kUpdateNoticeSeconds = 10;
constexpr auto kEngineQuitGrace = std::chrono::milliseconds(10);

// The feed's address, or nothing when the text is no URL.
std::optional<std::string> updateFeedURL(bool beta) {
    const std::string text =
        std::string(kUpdateHost) + "/voxtrel/" + (beta ? "beta" : "release") + "/Voxtrel+Pro/VoxtrelUpdate.xml";
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

// MARK: quitting

void AppDelegate::quitVoxtrel(const std::string& reason) {
    takeBackEnginePreset();
    midiListener().silenceMidiOutputs();
    fnd::systemLog("quitVoxtrel: " + reason);
    storeSession();
    setSystemOutput(outputDevice(*currentPreset()).id);
    guiLog("quitVoxtrel: EXIT");
    if (!updateInstallsOnQuit()) {
        fnd::exitProcess(0);
        return;
    }
    if (reason == kQuitReasonUpdate) fnd::systemLog("Quitting now for update");
    if (const auto error = relaunch()) {
        // Without the relaunch program nothing would end us: quit, the update installs anyway.
        fnd::systemLog("quitVoxtrel: relaunch FAILED " + *error);
        fnd::exitProcess(0);
    }
}

void AppDelegate::quitApp(const void*) { quitVoxtrel(kQuitReasonUser); }

void AppDelegate::applicationWillTerminate() {
    if (hasQuit) return;
    hasQuit = true;
    // Nothing to save before the settings were read, nor into a data folder an import replaced.
    if (!defaultsLoaded() || dataFolderReplaced()) return;
    // A logout or a signal keeps what a quit keeps: the last edits live only in the current preset.
    takeBackEnginePreset();
    storeSession();
    fnd::exitProcess(0);
}

void AppDelegate::takeBackEnginePreset() {
    // Bounded, and adopted only when a preset came back: a silent engine leaves the current one.
    sharedEngineConnection()->fetchEnginePreset(true);
}

void AppDelegate::storeSession() {
    if (dataFolderReplaced()) return;
    {
        // Thousands of presets may need storing: they reach the disk together, not one sync each,
        // and before the settings that name them.
        fnd::AtomicWriteBatch batch;
        storePresets(presetManager().allPresets());
    }
    saveDefaults();
}

void AppDelegate::applicationDidResignActive() { sharedEngineConnection()->fetchEnginePresetAndStoreOnResign(false); }

void AppDelegate::observeApplicationNotifications() {
    appkit::observeApplicationNotifications(
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->applicationWillTerminate();
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->applicationDidResignActive();
        });
}

// MARK: the software updater

void AppDelegate::setupUpdater() {
    auto& updater = appUpdater();
    updater.delegate = weak_from_this();
    updater.updateCheckInterval = kUpdateCheckInterval;
    updater.feedURL = updateFeedURL(subscribeToBeta());
    const auto automatic = sharedDefaults().value(std::string(kAutomaticallyDownloadAndInstallUpdatesKey));
    updater.automaticallyDownloadsUpdates = automatic && automatic->boolean() ? *automatic->boolean() : true;
    if (updater.automaticallyChecksForUpdates) updater.checkForUpdatesInBackground();
}

bool AppDelegate::updaterMayCheckForUpdates(appkit::SoftwareUpdater&) { return true; }

void AppDelegate::didFindValidUpdate(appkit::SoftwareUpdater&, const appkit::UpdateItem& item) {
    guiLog("updater: didFindValidUpdate " + item.versionString.value_or(""));
}

void AppDelegate::didFinishDownloadingUpdate(appkit::SoftwareUpdater& updater, const appkit::UpdateItem& item) {
    if (!updater.automaticallyDownloadsUpdates) return;
    guiLog("updater: downloadDidFinish");
    UserNotification notification;
    notification.actionButtonTitle = fnd::localized("Ignore", "Ignore button");
    notification.hasActionButton = false;
    notification.title = fnd::localized("Voxtrel Update Detected", "Update Notification") + " " + item.versionString.value_or("");
    notification.privateValues.emplace(kShowsButtonsKey, false);
    notification.informativeText =
        fnd::localized("This update will automatically install during silence or on quit", "Update Notification: Hint");
    notificationManager()->show(notification, kUpdateNoticeSeconds);
}

void AppDelegate::willInstallUpdateOnQuit(appkit::SoftwareUpdater&, const appkit::UpdateItem&, std::function<void()>) {
    updateInstallsOnQuit() = true;
}

void AppDelegate::updaterWillRelaunchApplication(appkit::SoftwareUpdater&) {
    sharedEngineConnection()->sendEngineQuit({});
    std::this_thread::sleep_for(kEngineQuitGrace);
}
