// The delegate's start-up: init (before the event loop), applicationDidFinishLaunching (on the
// loop's first turn) and applicationSetup (once), with the status item's set-up and the window
// moves it follows. Every step runs on the main thread.
//
// Older versions did the folder work of the first phase with shell commands and scripts built
// from paths; here it is file operations, so no path can change what runs, and a move never
// puts a folder inside one that exists.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "devices/Alerts.h"
#include "devices/AudioDeviceList.h"
#include "devices/Debounce.h"
#include "devices/DeviceLookups.h"
#include "devices/DeviceMonitor.h"
#include "devices/EngineDeviceProperties.h"
#include "devices/NotificationManager.h"
#include "devices/OutputChoice.h"
#include "devices/OutputVolume.h"
#include "devices/PresetQueries.h"
#include "devices/PresetRecovery.h"
#include "devices/SampleRate.h"
#include "devices/VXDriverManager.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/AppValues.h"
#include "model/Archiver.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/MainWindowPort.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/PresetMigrator.h"
#include "model/SettingsLoading.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/appkit/DesktopEvents.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/shortcuts/ShortcutValidator.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shell/FolderMoves.h"
#include "shell/Migration.h"
#include "shell/OneCopy.h"
#include "shell/LateTray.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusStyle.h"
#include "shell/StatusView.h"
#include "shell/Utilities.h"
#include "shell/vxModelController.h"
#include "delegate/AppDelegate.h"
#include "shortcuts/MIDIListener.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "window/MainMenuWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLegacyHelperFolder = "Voxtrel Helper";
constexpr const char* kShippedThemesFolder = "Themes";
constexpr const char* kNonLinearVolumeTable = "Volume Table Non-Linear.plist";
constexpr const char* kVolumeTableKey = "VolumeTable";
constexpr const char* kScratchFolder = "/tmp/Voxtrel";
constexpr const char* kActiveAppAtLaunchFile = ".ActiveAppAtLaunch";
constexpr const char* kDefaultThemeName = "Modern";
constexpr double kVolumeNoticeSeconds = 3.0;
constexpr double kLowestAlignedRate = 44100;
constexpr double kHighestAlignedRate = 96000;
// The device takes a moment to settle on a new rate before anything else asks it.
constexpr auto kSampleRateSettle = std::chrono::microseconds(30000);

constexpr appkit::EventModifierFlags kCommandAndOption =
    appkit::kEventModifierFlagCommand | appkit::kEventModifierFlagOption;

fs::path dataFolder() { return libraryURL() / applicationName(); }
fs::path settingsFolder() { return libraryURL() / supportFolderName() / "Settings"; }

// A text setting; anything else counts as absent.
std::optional<std::string> textSetting(std::string_view key) {
    const auto value = settingValue(key);
    if (!value || value->string() == nullptr) return std::nullopt;
    return *value->string();
}

// MARK: phase 1 steps

// A data folder an older version kept in Documents goes to the Library folder: only when
// nothing is there yet, since moving it would otherwise bury it inside the folder in use.
void moveLegacyDocumentsFolder() {
    const fs::path documents = fnd::userDocumentsFolder();
    const std::string noSync = applicationName() + ".nosync";
    const fs::path legacy = documents / (fnd::itemExists(documents / noSync) ? noSync : applicationName());
    if (!fnd::itemExists(legacy)) return;
    std::error_code ignored;
    fs::remove_all(documents / kLegacyHelperFolder, ignored);
    // The one-copy lock is made before this step: a data folder that holds only it counts as
    // empty, and the lock, held open, moves along into the folder that takes its place.
    const auto entries = fnd::listDirectory(dataFolder(), true);
    if (entries && *entries == std::vector<std::string>{kOneCopyLockFile} &&
        !fnd::moveItem(dataFolder() / kOneCopyLockFile, legacy / kOneCopyLockFile)) {
        fs::remove(dataFolder(), ignored);
    }
    // renameFolder refuses a target that exists.
    if (auto error = renameFolder(legacy, dataFolder())) {
        fnd::systemLog("Documents folder kept: " + legacy.string() + " was not moved: " + error->description);
    }
}

// Every folder the run writes into is made, or reported as unusable (by createDataDirectory,
// which then ends the run) before anything is written.
bool dataFoldersUsable() {
    if (!fnd::itemExists(dataFolder()) && !createDataDirectory(applicationName())) return false;
    for (const char* folder : {"/Settings", "/Presets", "/Themes"}) {
        if (!createDataDirectory(supportFolderName() + folder)) return false;
    }
    return true;
}

// Only one copy runs, and it has written nothing yet: a temporary file of an atomic write in the
// data folders is what a store that never finished (a kill, a crash) left, and goes now.
void removeInterruptedWrites() {
    for (const char* folder : {"/Settings", "/Presets", "/Themes"}) {
        const fs::path path = fs::path(libraryPath()) / (supportFolderName() + folder);
        if (const std::size_t removed = fnd::removeAtomicWriteTemporaries(path)) {
            fnd::systemLog("init: removed " + std::to_string(removed) + " temporary file(s) of interrupted writes from " + path.string());
        }
    }
}

// The shipped themes replace the user's files of the same name; the user's other themes stay.
void copyShippedThemes() {
    const fs::path shipped = fnd::Bundle::main().resourcePath() / kShippedThemesFolder;
    std::error_code ec;
    if (!fs::is_directory(shipped, ec)) {
        guiLog("init: the bundle has no Themes folder; the shipped themes were not copied");
        return;
    }
    if (auto error = mergeCopyFolder(shipped, themesFolderPath())) guiLog("init: copying the themes: " + error->description);
}

// An older version left the shipped non-linear table as the user's volume table; it is no
// choice of the user's, so it goes.
void removeShippedVolumeTable() {
    const auto shipped = fnd::readPropertyListFile(fnd::Bundle::main().resourcePath() / kNonLinearVolumeTable);
    if (!shipped || shipped->dictionary() == nullptr) {
        guiLog("init: the bundle has no volume table; the older one was not compared");
        return;
    }
    const fs::path table = volumeTablePath();
    const auto stored = fnd::readPropertyListFile(table);
    if (!stored || stored->dictionary() == nullptr || *stored != *shipped) return;
    fnd::removeItem(table);
}

void loadStartupTheme() {
    auto themes = loadThemes();
    if (themes.find(currentThemeName()) == themes.end()) {
        sharedDefaults().set(std::string(kThemeSettingKey), fnd::Value(kDefaultThemeName), true);
    }
    const auto chosen = themes.find(currentThemeName());
    currentTheme() = chosen != themes.end() ? std::move(chosen->second) : fnd::Dictionary();
}

// A new build number clears the logs an older build wrote.
void checkVersion() {
    const auto stored = settingValue(kLastLoadedVersionKey);
    const std::uint32_t last = stored ? stored->exactUInt32().value_or(0) : 0;
    const std::uint32_t build = bundleVersion().second;
    if (last != build) {
        std::error_code ignored;
        fs::remove_all(dataFolder() / "Logs.nosync", ignored);
    }
    sharedDefaults().set(std::string(kLastLoadedVersionKey), fnd::Value(build), true);
}

// "/tmp/Voxtrel" lies in a folder every user shares: it is made without a shell and private,
// and a folder of that name that is not this user's own is left alone.
void makeScratchFolder() {
    if (::mkdir(kScratchFolder, 0700) == 0) return;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::lstat(kScratchFolder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return;
    fnd::systemLog(std::string(kScratchFolder) + ": " +
                   (error == EEXIST ? "not a folder of this user; it is left as it is" : std::strerror(error)));
}

void recordActiveApplication() {
    const auto bundleID = appkit::Workspace::shared().activeApplicationBundleIdentifier();
    if (!bundleID) return;
    fnd::writeFileAtomically(settingsFolder() / kActiveAppAtLaunchFile, *bundleID);
}

// MARK: phase 3 steps

std::shared_ptr<PresetStruct> newDefaultPreset() {
    auto preset = PresetStruct::initWithID(newIdentifier(), std::string(kDefaultPresetName));
    preset->associatedOutputUID = getCurrentSystemDevice().getUID();
    return preset;
}

// The presets that can be loaded: a preset whose file could not be read is listed, never started.
std::vector<std::shared_ptr<PresetStruct>> loadablePresets() {
    auto presets = allPresetStructs();
    std::erase_if(presets, [](const auto& preset) { return preset->loadProblem.has_value(); });
    return presets;
}

// The preset list's start: the launch preset, else the last loaded one while it exists, else
// the first preset, else the fallback's name.
std::string startPresetName() {
    const auto presets = loadablePresets();
    for (const auto& preset : presets) {
        if (preset->isLaunchPreset) return preset->name;
    }
    if (const auto last = textSetting(kLastLoadedPresetKey)) {
        for (const auto& preset : presets) {
            if (sameText(preset->name, *last)) return preset->name;
        }
    }
    for (const auto& preset : presets) {
        if (preset->id != currentPresetID()) return preset->name;
    }
    return std::string(kDefaultPresetName);
}

// A preset bound to the default output's rate wins over the launch preset.
void chooseStartPreset() {
    const double rate = nominalSampleRate(defaultOutputDevice().id);
    std::shared_ptr<PresetStruct> start;
    for (const auto& preset : loadablePresets()) {
        if (preset->autoLoadWithSampleRate == rate) {
            start = preset;
            break;
        }
    }
    if (!start) start = presetManager().presetForName(launchPresetName());
    if (start->loadProblem) {
        // Every listed preset is unreadable: the fallback preset plays, beside them.
        start = newDefaultPreset();
        globalPresets().push_back(start);
        storePreset(start);
    }
    currentPresetID() = start->id;
    if (auto preset = presetManager().presetForID(currentPresetID())) currentPreset() = preset;
}

std::shared_ptr<PresetStruct> listedPreset(const std::string& id) {
    for (const auto& preset : allPresetStructs()) {
        if (preset->id == id) return preset;
    }
    return nullptr;
}

// The first launch makes the default output the fallback preset's, and gives the virtual
// device the volume of the output it stands in for.
void applyFirstLaunchDevices() {
    guiLog("applicationDidFinishLaunching: updating priority devices");
    addToOutputHistory(defaultOutputDevice());
    auto fallback = presetManager().presetForName(std::string(kDefaultPresetName));
    setOutputDevice(*fallback, defaultOutputDevice());
    fallback->associatedChannelLayout = ChannelRouting::initWithRouting(std::nullopt);
    const AudioDevice priority = getPriorityOutput();
    const ca::Float32 volume = outputVolumeIsWritable(priority.id) ? readOutputVolume(priority.id).value_or(1.0f) : 1.0f;
    setOutputVolume(engineDevice().id, volume);
}

// Without volume nothing passes through the virtual device; the user hears nothing and should
// know why.
void checkVirtualDeviceVolume() {
    const ca::AudioObjectID engine = engineDevice().id;
    const auto volume = readOutputVolume(engine);
    if (!(volume && *volume <= 0) && readOutputMute(engine) != 1) return;
    notificationManager()->post(
        fnd::localized("Your system volume is turned all the way down!", "System Volume Notification"),
        fnd::localized("Please adjust the volume with your keyboard for audio to pass through Voxtrel",
                       "System Volume Notification Hint"),
        std::nullopt, kVolumeNoticeSeconds, {});
}

void storeDefaultPresetWhenFolderEmpty() {
    if (presetsFolderHoldsPreset()) return;
    auto preset = listedPreset(currentPresetID());
    if (!preset) preset = newDefaultPreset();
    storePresetToDisk(preset, presetsFolderPath());
}

// The archive class names, held for the whole run.
std::optional<Archiver>& classNames() {
    static std::optional<Archiver> archiver;
    return archiver;
}

}  // namespace

void alignVirtualDeviceSampleRate(const PresetStruct& preset) {
    const double target = preset.id == placeholderPreset()->id ? kLowestAlignedRate : nominalSampleRate(outputDevice(preset).id);
    const ca::AudioObjectID engine = engineDevice().id;
    if (target < kLowestAlignedRate || target > kHighestAlignedRate || target == nominalSampleRate(engine)) return;
    setNominalSampleRate(engine, target);
    std::this_thread::sleep_for(kSampleRateSettle);
}

namespace {

// An older version kept the volume curve in a file of its own; it goes to the virtual device,
// and the file only once the device has it.
void migrateOlderVolumeCurve() {
    const fs::path table = dataFolder() / "Settings" / "Volume Table.plist";
    const auto stored = fnd::readPropertyListFile(table);
    const fnd::Value* points = stored && stored->dictionary() != nullptr ? stored->find(kVolumeTableKey) : nullptr;
    if (points == nullptr) return;
    auto curve = volumeCurveFromValue(*points);
    if (!curve) return;
    debounce(
        kVolumeCurveDebounceKey,
        [curve = std::move(*curve), table] {
            if (setEngineDeviceVolumeCurve(curve)) fnd::removeItem(table);
        },
        kVolumeCurveDebounceDelay);
}

}  // namespace

// MARK: phase 1

bool AppDelegate::init() {
    moveLegacyDocumentsFolder();
    setDebugLogEnabled(appkit::currentModifierFlags() == appkit::kEventModifierFlagOption);
    if (fnd::itemExists(dataFolder() / "Presets.nosync") && folderLayoutMigration()) return false;
    if (!dataFoldersUsable()) return false;
    removeInterruptedWrites();
    moveOldDefaults();
    copyShippedThemes();
    removeShippedVolumeTable();
    if (auto stored = readDefaultsFile()) sharedDefaults().defaults = std::move(*stored);
    loadStartupTheme();
    firstLaunch() = !settingValue(kFirstLaunchCheckKey);
    sharedDefaults().set(std::string(kFirstLaunchCheckKey), fnd::Value(true), true);
    checkVersion();
    classNames().emplace();
    makeScratchFolder();
    fnd::createDirectories(settingsFolder());
    recordActiveApplication();
    localMouseEvent = appkit::addLocalMonitorForEvents(appkit::kEventMaskKeyDown, [weak = weak_from_this()](const appkit::Event& event) {
        if (event.keyCode == appkit::KeyCode::q && (event.modifierFlags & appkit::kEventModifierFlagCommand) != 0) {
            if (auto self = weak.lock()) self->quitVoxtrel(kQuitReasonUser);
        }
        return std::optional<appkit::Event>(event);
    });
    return true;
}

// MARK: phase 2

void AppDelegate::applicationDidFinishLaunching() {
    const std::string version = fnd::Bundle::main().infoString("CFBundleVersion").value_or("");
    guiLog("\n===  " + applicationName() + " v" + version + "  ===");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%d/%m/%Y", &local);
    guiLog(std::string(date));
    guiLog(std::string("applicationDidFinishLaunching: firstLaunch-") + (firstLaunch() ? "true" : "false"));
    if (firstLaunch()) {
        sharedDefaults().set(std::string(kOutputDeviceKey), fnd::Value(defaultOutputDevice().getUID()), true);
    }
    // There is no Touch Bar to customise here.
    presetMigrator() = PresetMigrator();
    updateStartupItems();
    makeMainMenuWindow();
    loadDefaults();
    shortcuts::ShortcutValidator::shared().allowAnyShortcutWithOptionModifier = true;
    applicationSetup();
}

// MARK: phase 3

void AppDelegate::applicationSetup() {
    if (applicationSetupStarted) return;
    applicationSetupStarted = true;
    setupUpdater();

    outputDeviceList().emplace(false);
    outputDeviceList()->refreshDevices(true);
    // The driver check below, when the driver is in place, takes the device monitor's first
    // snapshot in this same turn: it is this list.
    offerOutputSnapshot(*outputDeviceList());
    if (outputDeviceList()->devices.empty()) {
        fatalAlert(fnd::localized("No Output Devices Available", "No output device termination dialog"),
                   fnd::localized("Voxtrel needs an output device to be able to function correctly",
                                  "No output device termination dialog explanation"),
                   true);
    }
    inputDeviceList().emplace(true);
    inputDeviceList()->refreshDevices(false);

    setupStatusBarItem();

    installedAudioUnits() = getStoredAudioUnitList();
    audioUnitUpdateQueue->async(updateAudioUnitList);

    if ((appkit::currentModifierFlags() & kCommandAndOption) != kCommandAndOption) {
        for (auto& preset : loadPresetsWithRecovery()) {
            if (preset->isLaunchPreset) launchPresetName() = preset->name;
            globalPresets().push_back(std::move(preset));
        }
        presetManager().reloadPresetButtons();
    }
    if (presetsMigrated()) presetManager().normalisePresetList();
    launchPresetName() = startPresetName();
    chooseStartPreset();
    if (firstLaunch()) applyFirstLaunchDevices();
    checkVirtualDeviceVolume();
    storeDefaultPresetWhenFolderEmpty();

    auto current = listedPreset(currentPresetID());
    currentPreset() = current ? current : newDefaultPreset();
    currentPresetID() = currentPreset()->id;

    auto& engine = engineNeighbours();
    engine.rebuildTableFromPreset(currentPreset(), mainWindowEffectsTable());
    presetManager().reloadPresetButtons();
    modelController().refresh(false);

    installJackConnectListener(builtInOutputDevice().id);
    alignVirtualDeviceSampleRate(*currentPreset());
    migrateOlderVolumeCurve();
    midiListener().updateEndpointsFromArrayWithEndpoints(presentMidiDevices());
    VXDriverManager::shared().installDriverIfNeeded();
    addActivityObserver("", {}, [] { sharedEngineConnection()->fetchEnginePresetAndStore(false); });
    appkit::startActiveWindowNotices();
    // The stored key shortcuts work from launch, not only after the first preset switch.
    shortcutManager().registerShortcuts();
    // Reading a large presets folder frees most of what it allocates, scattered between what stays.
    fnd::giveFreedMemoryBackSoon();
}

// MARK: the status item

void AppDelegate::setupStatusBarItem() {
    auto view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});
    const auto style = textSetting(kStatusItemStyleKey);
    view->icon = statusIconNamed(!style || *style == rawValue(statusStyle::spartan) ? "statusImage" : "NoSignal");
    view->layoutStatusView();
    view->icon->setTemplate(true);
    const auto& item = statusItem();
    item->setView(view);
    // An installed view is drawn, so the tray shows the icon even when the stored style is the
    // one in force and nothing is redrawn for it.
    view->setNeedsDisplay();
    statusItemManager().applyStoredStatusStyle();
    observeStatusBarMoves();
    if (!spaceObserver_) {
        spaceObserver_ = appkit::Workspace::shared().addObserver(
            appkit::WorkspaceNotification::activeSpaceDidChange, [weak = weak_from_this()](const std::optional<std::string>&) {
                if (auto self = weak.lock()) self->activeSpaceChanged();
            });
    }
    if (item->isAvailable()) {
        noteStartWithTray();
    } else {
        openMainWindowWithoutTray();
        watchForLateTray();
    }
    guiLog("setupStatusBarItem: OK");
}

// Without a tray nothing would show that the application runs: the main window opens as a
// click on the item would, with the item taken to be at the screen's top-right corner.
void AppDelegate::openMainWindowWithoutTray() {
    fnd::systemLog("setupStatusBarItem: the desktop has no system tray; the main window opens instead");
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const double width = elementSize(ElementSize::fullWidth);
    const fnd::Point corner = appkit::screenPointForQt(QPointF(area.right() + 1 - width, area.top()));
    appkit::StatusBarClick click;
    click.kind = appkit::StatusBarClickKind::left;
    click.location = corner;
    statusItem()->deliverClick(click);
}

void AppDelegate::observeStatusBarMoves() {
    statusItem()->observeWindowMoves([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->statusBarMoved();
    });
}

void AppDelegate::activeSpaceChanged() {
    if (mainWindowIsVisible()) mainWindowPort()->orderOut();
}

void AppDelegate::statusBarMoved() {
    if (!mainWindowIsVisible()) return;
    // An item that moved up or down (a tray that came after the window opened in its place)
    // leaves another room below it: the tables are fitted to that before the window hangs there.
    const auto item = statusItem() ? statusItem()->windowFrame() : std::nullopt;
    if (item && item->y != statusItemOrigin().y) {
        modelController().refresh(true);
        return;
    }
    mainWindowPort()->windowDidMove();
}
