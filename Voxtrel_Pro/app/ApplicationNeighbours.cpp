#include "app/ApplicationNeighbours.h"

#include <QColor>
#include <QFontDatabase>
#include <QPointF>
#include <memory>
#include <string>
#include <vector>

#include "buttons/BlankButton.h"
#include "buttons/CustomButtonNeighbours.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "devices/Alerts.h"
#include "devices/DeviceLookups.h"
#include "devices/OutputChoice.h"
#include "devices/PresetQueries.h"
#include "devices/VXDriverManager.h"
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
#include "platform/appkit/Events.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtAlertPresenter.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/appkit/QtMenu.h"
#include "platform/appkit/QtNamePromptPresenter.h"
#include "platform/appkit/QtPanelPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "plugins/AudioUnitCatalogue.h"
#include "plugins/PluginsNeighbours.h"
#include "shell/ShellNeighbours.h"
#include "shell/ShellNotificationManager.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusStyle.h"
#include "shell/StatusView.h"
#include "delegate/AboutWindow.h"
#include "delegate/AppDelegate.h"
#include "shell/vxModelController.h"
#include "shortcuts/MIDIListener.h"
#include "shortcuts/ShortcutButton.h"
#include "shortcuts/SystemShortcutMonitor.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/ThemeServices.h"
#include "themes/ToolTipPopOver.h"
#include "themes/myTintedImage.h"
#include "window/ChainRebuild.h"
#include "window/MainMenuWindow.h"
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
    engine.modifierFlags = [] { return appkit::currentModifierFlags(); };
    engine.fontIsAvailable = [](const std::string& name) {
        return QFontDatabase::families().contains(QString::fromStdString(name));
    };
    engine.unitDecibels = [] { return unitDecibels(); };
    engine.unitMilliseconds = [] { return unitMilliseconds(); };
    engine.unitSamples = [] { return unitSamples(); };
}

void installSettingsNeighbours() {
    auto& settings = settingsNeighbours();
    settings.getCurrentSystemDevice = [] { return getCurrentSystemDevice().getUID(); };
    settings.presetOutputDeviceUID = [](const PresetStruct& preset) { return outputDevice(preset).getUID(); };
}

void installShellNeighbours() {
    auto& shell = shellNeighbours();
    shell.themeEditorIsVisible = [] {
        const auto& editor = appDelegate().ThemeModificationPanel;
        return editor && editor->isVisible();
    };
    shell.silenceMidiOutputs = [] { midiListener().silenceMidiOutputs(); };
    shell.tintImage = [](const std::shared_ptr<appkit::Image>& source, std::shared_ptr<appkit::Image>& result,
                         const QColor& colour) { tintImage(source, result, colour); };
    shell.popUpStatusMenu = [](const std::string& title) {
        statusItem()->popUpStatusItemMenu([title](QPointF location) { popUpPreferencesMenu(title, location); });
    };
    shell.makeMainMenuWindow = [] { ::makeMainMenuWindow(); };
    shell.makeStatusMenu = [](const std::string& title) -> std::shared_ptr<appkit::Menu> {
        return PreferencesPopUp::initWithTitle(title);
    };
    shell.loadStoredAudioUnits = [] { installedAudioUnits() = getStoredAudioUnitList(); };
    shell.updateAudioUnitList = [] { ::updateAudioUnitList(); };
}

// What the menus reach of the delegate: the actions of items without a target, the theme
// editor's closing and the updater's configuration.
void installMenuServices() {
    appkit::setApplicationAction("quitApp:", [](const std::shared_ptr<appkit::MenuItem>& sender) {
        appDelegate().quitApp(sender.get());
    });
    appkit::setApplicationAction("createNewTheme", [](const auto&) { appDelegate().createNewTheme(); });
    appkit::setApplicationAction("openThemModificationPanel", [](const auto&) { appDelegate().openThemModificationPanel(); });
    appkit::setApplicationAction("deleteTheme", [](const auto&) { appDelegate().deleteTheme(); });
    auto& menus = menusNeighbours();
    menus.closeThemeEditor = [] {
        if (const auto& editor = appDelegate().ThemeModificationPanel) editor->orderOut();
    };
    menus.setupUpdater = [] { appDelegate().setupUpdater(); };
    menus.openAbout = [] {
        if (const auto& window = mainMenuWindow()) window->openAbout();
    };
}

// What the main window reaches of the menus and of the delegate's theme editor.
void installWindowNeighbours() {
    auto& window = windowNeighbours();
    window.makePreferencesPopUp = [](const std::string& title) -> std::shared_ptr<appkit::Menu> {
        return PreferencesPopUp::initWithTitle(title);
    };
    window.makeAboutWindow = []() -> std::unique_ptr<appkit::Window> { return std::make_unique<AboutWindow>(); };
    window.themeEditorIsVisible = [] { return shellNeighbours().themeEditorIsVisible(); };
    window.closeThemeEditor = [] { menusNeighbours().closeThemeEditor(); };
}

// The status item's look as the menus choose it, in the raw values the settings store.
void installStatusItemMenuServices() {
    auto& menus = menusNeighbours();
    menus.currentStatusStyle = [] { return std::string(rawValue(currentStatusStyle())); };
    menus.setCurrentStatusStyle = [](const std::string& style) { currentStatusStyle() = statusStyleFromRawValue(style); };
    menus.statusImageAnimates = [] { return statusItemManager().statusImageAnimates(); };
    menus.statusImageText = [] {
        std::vector<std::string> components;
        for (const auto part : statusItemManager().statusImageText()) components.emplace_back(rawValue(part));
        return components;
    };
    menus.applyStatusItemSettings = [](const std::string& style, bool animates, const std::vector<std::string>& components) {
        std::vector<statusTextView> parts;
        for (const auto& component : components) {
            if (const auto part = statusTextViewFromRawValue(component)) parts.push_back(*part);
        }
        statusItemManager().applyStatusItemSettings(statusStyleFromRawValue(style) == statusStyle::coloured, animates, parts);
    };
    menus.applyStatusStyleImage = [] { statusItemManager().applyStatusStyleImage(); };
    menus.highlightStatusView = [](bool highlighted) {
        const auto view = statusItemView();
        if (!view) return;
        view->openingMenu = fnd::clock()->now();
        view->setHighlighted(highlighted);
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
    setEngineDeviceSampleRateSource([] { return nominalSampleRate(engineDevice().id); });
    installPresetDeviceServices();
    presetNeighbours().presetLoaded = [] { return sharedEngineConnection()->presetLoaded.load(); };
    installThemeServices();
    installToolTipServices();
    installSystemShortcutMonitor();
    installShortcutRegistryUpdate();
    installEngineNeighbours();
    installSettingsNeighbours();
    installShellNeighbours();
    installMenuServices();
    installWindowNeighbours();
    installStatusItemServices();
    installStatusItemMenuServices();
    // The chain rows: their shortcut ids, spinners, feedback and titles for the engine link and
    // the preset list, the preset rows and their menu, and the names of the stages' units.
    installShortcutButtonServices();
    installCustomButtonServices();
    installPresetButtonServices();
    connectMenus();
    customButtonNeighbours().audioUnitDisplayName = [](const PluginSettings& stage) {
        return audioUnitDisplayName(stage.componentDescription);
    };
    // A shortcut or MIDI binding that fires flashes the status item.
    shortcutButtonNeighbours().flashStatusItem = [] { statusItemManager().flashStatusItem(); };
    statusItemQuit().quitVoxtrel = [](const std::string& reason) { appDelegate().quitVoxtrel(reason); };
    setQuitSequence([](const std::string& reason) { appDelegate().quitVoxtrel(reason); });
    setDriverReadyAction([] { appDelegate().driverReady(); });
}

std::vector<NeighbourRegistry> neighbourRegistries() {
    return {
        {"ShortcutNeighbours", shortcutNeighbours().listHooks()},
        {"SettingsNeighbours", settingsNeighbours().listHooks()},
        {"PresetNeighbours", presetNeighbours().listHooks()},
        {"PresetButtonNeighbours", presetButtonNeighbours().listHooks()},
        {"EngineNeighbours", engineNeighbours().listHooks()},
        {"ShellNeighbours", shellNeighbours().listHooks()},
        {"ShortcutButtonNeighbours", shortcutButtonNeighbours().listHooks()},
        {"CustomButtonNeighbours", customButtonNeighbours().listHooks()},
        {"WindowNeighbours", windowNeighbours().listHooks()},
        {"PluginsNeighbours", pluginsNeighbours().listHooks()},
        {"MenusNeighbours", menusNeighbours().listHooks()},
    };
}
