#include "app/ApplicationNeighbours.h"

#include <QColor>
#include <QFontDatabase>
#include <memory>
#include <string>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "devices/Alerts.h"
#include "devices/DeviceLookups.h"
#include "devices/DevicesNeighbours.h"
#include "devices/PresetQueries.h"
#include "engine/DefaultsSync.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/RegistryUpdate.h"
#include "menus/AudioDeviceMenu.h"
#include "menus/MenusNeighbours.h"
#include "menus/PreferencesPopUp.h"
#include "model/PluginSettings.h"
#include "model/PresetManager.h"
#include "model/PresetNeighbours.h"
#include "model/ShortcutManager.h"
#include "model/SettingsNeighbours.h"
#include "platform/appkit/ApplicationLifecycle.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtAlertPresenter.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/appkit/QtMenu.h"
#include "platform/appkit/QtNamePromptPresenter.h"
#include "platform/appkit/QtPanelPresenter.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shell/ShellNeighbours.h"
#include "shell/ShellNotificationManager.h"
#include "shell/SoftwareUpdate.h"
#include "shell/StatusItemManager.h"
#include "delegate/AboutWindow.h"
#include "delegate/AppDelegate.h"
#include "shell/vxModelController.h"
#include "shortcuts/SystemShortcutMonitor.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/ThemeServices.h"
#include "themes/ToolTipPopOver.h"
#include "themes/myTintedImage.h"
#include "window/ChainRebuild.h"
#include "window/WindowNeighbours.h"

namespace {

void installEngineNeighbours() {
    auto& engine = engineNeighbours();
    engine.rebuildTableFromPreset = [](const std::shared_ptr<PresetStruct>& preset,
                                       const std::shared_ptr<CustomTableView>& table) {
        ::rebuildTableFromPreset(preset, table);
    };
    engine.refresh = [](bool force) { modelController().refresh(force); };
    engine.updateSharedAudioDeviceMenu = [] { sharedAudioDeviceMenu()->update(); };
    engine.fontIsAvailable = [](const std::string& name) {
        return QFontDatabase::families().contains(QString::fromStdString(name));
    };
    engine.engineDeviceSampleRate = [] { return nominalSampleRate(engineDevice().id); };
}

// What the device layer reaches of the delegate: the quit sequence of a fatal alert and what
// the driver check's success starts.
void installDevicesNeighbours() {
    auto& devices = devicesNeighbours();
    devices.quitApplication = [](const std::string& reason) { appDelegate().quitVoxtrel(reason); };
    devices.driverReady = [] { appDelegate().driverReady(); };
}

void installShellNeighbours() {
    auto& shell = shellNeighbours();
    shell.themeEditorIsVisible = [] {
        const auto& editor = appDelegate().ThemeModificationPanel;
        return editor && editor->isVisible();
    };
    shell.tintIcon = [](const std::shared_ptr<appkit::Image>& source, std::shared_ptr<appkit::Image>& result,
                        const QColor& colour) { tintImage(source, result, colour); };
    shell.makePreferencesPopUp = [](const std::string& title) -> std::shared_ptr<appkit::Menu> {
        return PreferencesPopUp::initWithTitle(title);
    };
}

// What the menus reach of the delegate: the actions of items without a target and the updater's
// configuration.
void installMenuServices() {
    appkit::setApplicationAction("quitApp:", [](const std::shared_ptr<appkit::MenuItem>& sender) {
        appDelegate().quitApp(sender.get());
    });
    appkit::setApplicationAction("createNewTheme", [](const auto&) { appDelegate().createNewTheme(); });
    appkit::setApplicationAction("openThemModificationPanel", [](const auto&) { appDelegate().openThemModificationPanel(); });
    appkit::setApplicationAction("deleteTheme", [](const auto&) { appDelegate().deleteTheme(); });
    auto& menus = menusNeighbours();
    menus.setupUpdater = [] { appDelegate().setupUpdater(); };
}

// Saving the settings reads the updater's choice through the model's seam.
void installSettingsNeighbours() {
    settingsNeighbours().automaticallyChecksForUpdates = [] { return appUpdater().automaticallyChecksForUpdates; };
}

// What the main window reaches above it: the about window and the delegate's theme editor
// (which the menus close through it too). Its gear menu is the shell's preferences menu.
void installWindowNeighbours() {
    auto& window = windowNeighbours();
    window.makeAboutWindow = []() -> std::unique_ptr<appkit::Window> { return std::make_unique<AboutWindow>(); };
    window.closeThemeEditor = [] {
        if (const auto& editor = appDelegate().ThemeModificationPanel) editor->orderOut();
    };
}

}  // namespace

void connectApplication() {
    appkit::installQtMainExecutor();
    // Alerts, menus, file panels and the name prompt as real Qt windows.
    appkit::setAlertPresenter(std::make_shared<appkit::QtAlertPresenter>());
    appkit::setMenuPresenter(std::make_shared<appkit::QtMenuPresenter>());
    appkit::setPanelPresenter(std::make_shared<appkit::QtPanelPresenter>());
    appkit::setNamePromptPresenter(std::make_shared<appkit::QtNamePromptPresenter>());
    // Key events reach the local monitors, and the launch modifiers are read from the window
    // system (none are seen where it keeps them to itself).
    appkit::installQtEventBridge();
    appkit::installTerminationSignals();
    // On the desktop's notification server when the session bus has one.
    installNotificationManager();
    installApplicationServices();
}

void installApplicationServices() {
    installDefaultsSync();
    installPresetDeviceServices();
    presetNeighbours().enginePresetLoaded = [] { return sharedEngineConnection()->presetLoaded.load(); };
    installThemeServices();
    installToolTipServices();
    installSystemShortcutMonitor();
    installShortcutRegistryUpdate();
    installEngineNeighbours();
    installShellNeighbours();
    installMenuServices();
    installSettingsNeighbours();
    installWindowNeighbours();
    installStatusItemServices();
    // The chain rows for the preset list, the preset rows and their menu, and the names of the
    // stages' units.
    installCustomButtonServices();
    installPresetButtonServices();
    connectMenus();
    customButtonNeighbours().audioUnitDisplayName = [](const PluginSettings& stage) {
        return audioUnitDisplayName(stage.componentDescription);
    };
    installNestedChainTables();
    installDevicesNeighbours();
}

std::vector<NeighbourRegistry> neighbourRegistries() {
    return {
        {"ShortcutNeighbours", shortcutNeighbours().listHooks()},
        {"SettingsNeighbours", settingsNeighbours().listHooks()},
        {"PresetNeighbours", presetNeighbours().listHooks()},
        {"PresetButtonNeighbours", presetButtonNeighbours().listHooks()},
        {"EngineNeighbours", engineNeighbours().listHooks()},
        {"DevicesNeighbours", devicesNeighbours().listHooks()},
        {"ShellNeighbours", shellNeighbours().listHooks()},
        {"CustomButtonNeighbours", customButtonNeighbours().listHooks()},
        {"WindowNeighbours", windowNeighbours().listHooks()},
        {"MenusNeighbours", menusNeighbours().listHooks()},
    };
}
