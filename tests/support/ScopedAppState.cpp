#include "tests/support/ScopedAppState.h"

#include <functional>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/AppValues.h"
#include "model/CopyJob.h"
#include "model/CustomTableView.h"
#include "model/Defaults.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/PresetMigrator.h"
#include "model/PresetNeighbours.h"
#include "model/SettingsLoading.h"
#include "model/SettingsNeighbours.h"
#include "model/SettingsVariables.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/FilePanels.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/NamePromptPresenter.h"
#include "platform/appkit/Window.h"  // WindowNeighbours.h makes none without it

#include "buttons/CustomButtonNeighbours.h"
#include "devices/AudioDeviceList.h"
#include "devices/Debounce.h"
#include "devices/DevicesNeighbours.h"
#include "devices/NotificationManager.h"
#include "devices/OutputChoice.h"
#include "devices/PresetSwitching.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/EngineReadouts.h"
#include "menus/MenusNeighbours.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shell/LateTray.h"
#include "shell/ProcessActivityObserver.h"
#include "shell/ShellNeighbours.h"
#include "shell/ShellNotificationManager.h"
#include "shell/SoftwareUpdate.h"
#include "shell/StatusItemManager.h"
#include "shell/vxModelController.h"
#include "shortcuts/MIDIListener.h"
#include "shortcuts/ShortcutButton.h"
#include "themes/Globals.h"
#include "themes/ThemeModificationTable.h"
#include "themes/ToolTipPopOver.h"
#include "window/CustomContainer.h"
#include "window/MainMenuWindow.h"
#include "window/WindowNeighbours.h"

// The libraries above the model are reached through weak references: a binary that does not
// link one gets a null accessor instead of the whole library pulled into its link, and nothing
// in such a binary can change that library's state. For the same reason their values are never
// made here: the launch value of each is a copy of what its accessor gave when the process
// started (startValue below).
[[gnu::weak]] EngineNeighbours& engineNeighbours();
[[gnu::weak]] float& statusVolume();
[[gnu::weak]] std::uint32_t& globalBufferSize();
[[gnu::weak]] SwitchToAction& switchToAction();
[[gnu::weak]] std::map<std::string, int>& debounceCounts();
[[gnu::weak]] std::optional<AudioDevice>& lastPriorityOutput();
[[gnu::weak]] std::optional<AudioDeviceList>& outputDeviceList();
[[gnu::weak]] std::optional<AudioDeviceList>& inputDeviceList();
[[gnu::weak]] std::vector<CustomAVComponent>& installedAudioUnits();
[[gnu::weak]] ShellNeighbours& shellNeighbours();
[[gnu::weak]] statusStyle& currentStatusStyle();
[[gnu::weak]] fnd::Point& statusItemOrigin();
[[gnu::weak]] std::vector<std::shared_ptr<notificationCallback>>& notificationCallbacks();
[[gnu::weak]] appkit::SoftwareUpdater& appUpdater();
[[gnu::weak]] bool& updateInstallsOnQuit();
[[gnu::weak]] vxModelController& modelController();
[[gnu::weak]] std::vector<std::shared_ptr<ActivityObserver>>& activityObservers();
[[gnu::weak]] std::function<std::optional<std::string>()>& lateTrayRelaunch();
[[gnu::weak]] fnd::Dictionary& currentTheme();
[[gnu::weak]] std::optional<double>& interfaceWidthCache();
[[gnu::weak]] bool& themeEditorIsOpen();
[[gnu::weak]] std::vector<std::shared_ptr<appkit::Popover>>& openPopovers();
[[gnu::weak]] std::shared_ptr<ToolTip>& sharedToolTip();
[[gnu::weak]] CustomButtonNeighbours& customButtonNeighbours();
[[gnu::weak]] appkit::Point& mouseDownLocation();
[[gnu::weak]] bool& dropHandled();
[[gnu::weak]] WindowNeighbours& windowNeighbours();
[[gnu::weak]] QPointer<CustomContainer>& pressedContainer();
[[gnu::weak]] std::unique_ptr<MainMenuWindow>& mainMenuWindow();
[[gnu::weak]] appkit::Point& containerMouseDownPoint();
[[gnu::weak]] MenusNeighbours& menusNeighbours();
[[gnu::weak]] DevicesNeighbours& devicesNeighbours();
// What is installed through a setter: each hands back what it replaced, or has a getter that
// makes nothing.
[[gnu::weak]] std::shared_ptr<NotificationManager> notificationManager();
[[gnu::weak]] void setNotificationManager(std::shared_ptr<NotificationManager> manager);
[[gnu::weak]] std::shared_ptr<appkit::StatusBarItem> setStatusItem(std::shared_ptr<appkit::StatusBarItem> item);
[[gnu::weak]] std::shared_ptr<StatusItemManager> installedStatusItemManager();
[[gnu::weak]] void setStatusItemManager(std::shared_ptr<StatusItemManager> manager);
[[gnu::weak]] std::shared_ptr<coremidi::MidiBackend> installedMidiBackend();
[[gnu::weak]] std::shared_ptr<coremidi::MidiBackend> installMidiListener(std::shared_ptr<coremidi::MidiBackend> backend);

namespace vxtest {

namespace {

// What each accessor of a library above the model gave when the process started, by accessor.
template <class T>
std::map<T& (*)(), T>& startValues() {
    static auto* values = new std::map<T& (*)(), T>;
    return *values;
}

template <class T>
const T& startValue(T& (*global)()) {
    auto& values = startValues<T>();
    auto found = values.find(global);
    if (found == values.end()) found = values.emplace(global, global()).first;
    return found->second;
}

}  // namespace

struct ScopedAppState::Saved {
    // What puts each part back, and what gives it its launch value, in the order of saving; both
    // run in the reverse order.
    std::vector<std::function<void()>> restores;
    std::vector<std::function<void()>> resets;

    void resetToLaunch() {
        for (auto part = resets.rbegin(); part != resets.rend(); ++part) (*part)();
    }
    void restore() {
        for (auto part = restores.rbegin(); part != restores.rend(); ++part) (*part)();
    }

    // Saves a global of the model, given its launch value.
    template <class T>
    void keep(T& (*global)(), std::type_identity_t<T> launch = T{}) {
        restores.push_back([global, saved = global()]() mutable { global() = std::move(saved); });
        resets.push_back([global, launch = std::move(launch)] { global() = launch; });
    }
    // Saves a global of the model whose launch value is made inside it (fresh identifiers): it
    // is put back, never reset.
    template <class T>
    void keepAsIs(T& (*global)()) {
        restores.push_back([global, saved = global()]() mutable { global() = std::move(saved); });
    }
    // Saves a global of a library above the model; nothing when the binary does not link it.
    template <class T>
    void keepAbove(T& (*global)()) {
        if (global == nullptr) return;
        restores.push_back([global, saved = global()]() mutable { global() = std::move(saved); });
        resets.push_back([global, &launch = startValue(global)] { global() = launch; });
    }
    // Saves a presenter slot through its setter, which hands back what was installed (none:
    // the fallback); at launch the slot is empty.
    template <class Presenter>
    void keepSlot(std::shared_ptr<Presenter> (*install)(std::shared_ptr<Presenter>)) {
        auto saved = install(nullptr);
        install(saved);
        restores.push_back([install, saved = std::move(saved)]() mutable { install(std::move(saved)); });
        resets.push_back([install] { install(nullptr); });
    }

    // Saves what a setter installs, through the setter, which hands back what it replaced; at
    // launch the setter's empty value. Nothing when the binary does not link the setter's library.
    template <class T>
    void keepSetter(T (*install)(T)) {
        if (install == nullptr) return;
        auto saved = install(T{});
        install(saved);
        restores.push_back([install, saved = std::move(saved)]() mutable { install(std::move(saved)); });
        resets.push_back([install] { install(T{}); });
    }
    // Saves what a setter installs, read through a getter that makes nothing; at launch the
    // setter's empty value.
    template <class T>
    void keepInstalled(T (*installed)(), void (*install)(T)) {
        if (installed == nullptr || install == nullptr) return;
        restores.push_back([install, saved = installed()]() mutable { install(std::move(saved)); });
        resets.push_back([install] { install(T{}); });
    }

    // The values first: they are put back last, once the registries and slots no longer reach
    // a test's objects, so releasing the test's presets and rows calls nobody of it.
    void keepModelValues() {
        keep(&globalPresets);
        keep(&currentPreset, placeholderPreset());
        keep(&currentPresetID);
        keep(&recentPresetIDs);
        keep(&launchPresetName, std::string("Default Preset"));
        keep(&subGraphTables);
        keep(&pendingCopyJob);
        keep(&presetPreviewShown);
        keep(&presetsMigrated);
        keep(&dataFolderReplaced);
        keepAsIs(&globalMainOutputShortcut);
        keep(&sharedDefaults);
        keep(&firstLaunch);
        keep(&defaultsLoaded);
        keep(&subscribeToBeta);
        keep(&safetyBufferCount, std::uint32_t{2});
        keep(&deviceVolumes);
        keep(&secondsPerSilence, 1.0);
        keep(&globalBypassOn);
        keep(&aggregateMode, true);
        keep(&aggregateDriftCorrection, true);
        keep(&multichannelCount, std::uint32_t{6});
        keep(&shortcutManager);  // a fresh in-memory monitor at launch
        keep(&shortcutRecordingActive);
        keep(&pressedButton);
        keep(&noAntialiasingFlag);
        // The event state the Qt event bridge feeds and tests set.
        restores.push_back([location = appkit::mouseLocation(), buttons = appkit::pressedMouseButtons(),
                            type = appkit::currentEventType()] {
            appkit::setMouseLocation(location);
            appkit::setPressedMouseButtons(buttons);
            appkit::setCurrentEventType(type);
        });
        resets.push_back([] {
            appkit::setMouseLocation({0, 0});
            appkit::setPressedMouseButtons(0);
            appkit::setCurrentEventType(std::nullopt);
        });
    }
    void keepValuesAbove() {
        keepAbove(&statusVolume);
        keepAbove(&globalBufferSize);
        keepAbove(&switchToAction);
        keepAbove(&debounceCounts);
        keepAbove(&lastPriorityOutput);
        keepAbove(&outputDeviceList);
        keepAbove(&inputDeviceList);
        keepAbove(&installedAudioUnits);
        keepAbove(&currentStatusStyle);
        keepAbove(&statusItemOrigin);
        keepAbove(&notificationCallbacks);
        keepAbove(&appUpdater);
        keepAbove(&updateInstallsOnQuit);
        keepAbove(&activityObservers);
        keepAbove(&modelController);
        keepAbove(&lateTrayRelaunch);
        keepAbove(&currentTheme);
        keepAbove(&interfaceWidthCache);
        keepAbove(&themeEditorIsOpen);
        keepAbove(&openPopovers);
        keepAbove(&sharedToolTip);
        keepAbove(&mouseDownLocation);
        keepAbove(&dropHandled);
        keepAbove(&pressedContainer);
        keepAbove(&containerMouseDownPoint);
    }
    // Then the ways to the layers above and to the user.
    void keepModelWays() {
        keep(&shortcutNeighbours);
        keep(&settingsNeighbours);
        keep(&presetButtonNeighbours);
        keep(&presetNeighbours);
        keepSlot(&appkit::setAlertPresenter);
        keepSlot(&appkit::setMenuPresenter);
        keepSlot(&appkit::setPanelPresenter);
        keepSlot(&appkit::setNamePromptPresenter);
        restores.push_back([window = mainWindowPort()] { setMainWindowPort(window); });
        resets.push_back([] { setMainWindowPort(nullptr); });
        keepSetter(&appkit::setModifierFlagsSource);
    }
    void keepWaysAbove() {
        keepAbove(&engineNeighbours);
        keepAbove(&devicesNeighbours);
        keepAbove(&shellNeighbours);
        keepAbove(&customButtonNeighbours);
        keepAbove(&windowNeighbours);
        keepAbove(&menusNeighbours);
    }
    // And what setters installed there (not noted before main(): nothing has installed any).
    void keepInstalledAbove() {
        keepInstalled(&notificationManager, &setNotificationManager);  // null: the plain one
        keepSetter(&setStatusItem);                                      // null: made on first use
        keepInstalled(&installedStatusItemManager, &setStatusItemManager);
        // A listener put back is made anew on the backend it was on, its ports opened again.
        if (installedMidiBackend != nullptr && installMidiListener != nullptr) {
            restores.push_back([saved = installedMidiBackend()] {
                if (installedMidiBackend() != saved) installMidiListener(saved);
            });
            resets.push_back([] { installMidiListener(nullptr); });
        }
    }

    // Last the main window, which cannot be copied: one made within the scope goes at its end,
    // before anything else is put back, so it is taken down with the hooks and values it was
    // made with. A window there when the scope began stays, unless a reset took it down.
    void keepMainWindow() {
        if (mainMenuWindow == nullptr) return;
        resets.push_back([] { mainMenuWindow().reset(); });
        if (!mainMenuWindow()) restores.push_back([] { mainMenuWindow().reset(); });
    }

    void saveAll() {
        keepModelValues();
        keepValuesAbove();
        keepModelWays();
        keepWaysAbove();
        keepInstalledAbove();
        keepMainWindow();
    }
};

namespace {

// The start values of the libraries above the model, noted before main() runs.
[[maybe_unused]] const bool startValuesNoted = [] {
    ScopedAppState::Saved noting;
    noting.keepValuesAbove();
    noting.keepWaysAbove();
    return true;
}();

}  // namespace

ScopedAppState::ScopedAppState() : saved_(std::make_unique<Saved>()) { saved_->saveAll(); }

ScopedAppState::ScopedAppState(AtLaunch) : ScopedAppState() { resetToLaunch(); }

ScopedAppState::~ScopedAppState() { saved_->restore(); }

void ScopedAppState::resetToLaunch() { saved_->resetToLaunch(); }

}  // namespace vxtest
