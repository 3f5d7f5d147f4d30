// What happens when an item of the preferences menu is chosen. An action leaves the chosen
// item's tick alone unless it says otherwise: the menu closes, and update shows the new state
// at the next opening.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "devices/Alerts.h"
#include "devices/DeviceMonitor.h"
#include "devices/EngineDeviceProperties.h"
#include "devices/SampleRate.h"
#include "devices/VXDriverManager.h"
#include "engine/DefaultsSync.h"
#include "engine/EngineIPC.h"
#include "menus/MenusNeighbours.h"
#include "menus/PreferencesPopUp.h"
#include "menus/PreferencesSupport.h"
#include "menus/UserDataTransfer.h"
#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SettingsLoading.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/appkit/LoginItems.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SoftwareUpdate.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusStyle.h"
#include "shell/Utilities.h"
#include "shell/vxModelController.h"
#include "shortcuts/MIDIListener.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "window/WindowNeighbours.h"

using appkit::ControlStateValue;
using appkit::MenuItem;

namespace {

// The preference domains whose interface language setLanguage: writes: the application's and
// the engine's.
constexpr const char* kApplicationDomain = "com.quillmere.voxtrelV2";
constexpr const char* kEngineDomain = "com.quillmere.Voxtrel-Engine";
// macOS keeps a list of languages under this key, first choice first, and an application reads it
// when it starts.
constexpr const char* kAppleLanguagesKey = "AppleLanguages";

// Core Audio finds a listener to remove by object, address, callback and client data together, so
// in setChannelCount this address has to equal the one the listener was added with, or the removal
// leaves it in place.
constexpr ca::AudioObjectPropertyAddress kDeviceListAddress{
    ca::kAudioHardwarePropertyDevices, ca::kAudioObjectPropertyScopeGlobal, ca::kAudioObjectPropertyElementMain};

bool isTicked(const MenuItem& item) { return item.state() == ControlStateValue::on; }

void storeWithSync(const std::string& key, fnd::Value value) { sharedDefaults().set(key, std::move(value), true); }

// The item's title as a channel count; none for anything but a whole number that fits.
std::optional<std::uint32_t> channelCountFromTitle(const std::string& title) {
    const auto number = numberFromTitle(title);
    // The range is checked before the cast because converting a floating-point number outside the
    // target type's range is undefined. The floor comparison turns away fractions and also NaN,
    // which differs from itself: 6 passes, while 2.5 has the floor 2 and gives none.
    if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max() || std::floor(*number) != *number) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*number);
}

// The success line is written only once the desktop's handler said it opened the page; a page
// no browser took is named in an alert, so the choice never ends in silence.
void openMakerPage(const char* path, std::function<void()> opened) {
    if (auto* window = mainWindowPort()) window->orderOut();
    const std::string address = std::string(kMakerWebSite) + path;
    // The callback owns its copy of the address and the moved-in success routine, so it stays
    // valid even if it runs after openMakerPage has returned.
    appkit::Workspace::shared().openURL(address, [address, opened = std::move(opened)](const std::optional<std::string>& failure) {
        if (!failure) {
            opened();
            return;
        }
        fnd::systemLog("The page " + address + " could not be opened: " + *failure);
        showAlert(fnd::localized("The page could not be opened", "Web Page Error"),
                  fnd::localized("No web browser opened this address:", "Web Page Error") + "\n" + address, false,
                  fnd::localized("OK", "OK Button"), {});
    });
}

}  // namespace

// MARK: settings toggles

void PreferencesPopUp::toggleSettingFromMenuItem(const MenuItem& item, const std::string& key) {
    // The new value is the opposite of the tick the user saw, not of the stored setting, so the
    // two must agree when the action runs; update sees to that. A ticked item stores false, an
    // unticked one true.
    storeWithSync(key, !isTicked(item));
}

void PreferencesPopUp::controlVolume(const std::shared_ptr<MenuItem>& sender) {
    toggleSettingFromMenuItem(*sender, std::string(kControlSystemVolumeKey));
}

void PreferencesPopUp::alertsOutput(const std::shared_ptr<MenuItem>& sender) {
    toggleSettingFromMenuItem(*sender, std::string(kSystemAlertsToOutputKey));
}

void PreferencesPopUp::autoSwitchOutput(const std::shared_ptr<MenuItem>& sender) {
    toggleSettingFromMenuItem(*sender, std::string(kAutomaticallySwitchSelectedOutputKey));
}

void PreferencesPopUp::operateUnity(const std::shared_ptr<MenuItem>& sender) {
    const bool on = !isTicked(*sender);
    storeWithSync(std::string(kSendKeyboardVolumeToHardwareKey), on);
    guiLog(std::string(kSendKeyboardVolumeToHardwareKey) + " " + (on ? "true" : "false"));
}

void PreferencesPopUp::disablePluginProcessingOnBypass(const std::shared_ptr<MenuItem>& sender) {
    // The text describes the state the choice leads to: a ticked item is about to be switched off,
    // so it gets the text for the disabled setting. OK is the one button and the result is not
    // looked at, so the setting changes however the alert ends.
    appkit::Alert alert;
    alert.messageText =
        isTicked(*sender)
            ? fnd::localized("With this setting disabled, plugins will be bypassed instantly, but will continue to use "
                             "CPU as if they are enabled. Some plugins may not support this behaviour correctly!",
                             "Plugin Processing Dialog Option 1")
            : fnd::localized("With this setting enabled, plugins will be completely removed from the processing chain, "
                             "resulting in reduced CPU but at the cost of a small pause in the audio.",
                             "Plugin Processing Dialog Option 2");
    alert.style = appkit::AlertStyle::Informational;
    alert.buttons = {"OK"};
    alert.iconName = "AppIcon";
    appkit::alertPresenter()->runModal(alert);
    toggleSettingFromMenuItem(*sender, std::string(kDisablePluginsOnBypassKey));
}

void PreferencesPopUp::syncIOClock(const std::shared_ptr<MenuItem>& sender) {
    // The setting is stored and the defaults file written before the message is made, so that the
    // engine is told the new state. With no message the preset is still sent.
    toggleSettingFromMenuItem(*sender, std::string(kLatencyFixKey));
    writeDefaultsFile();
    if (const auto message = makeDefaultSettingsUpdateMessage()) sharedEngineConnection()->sendToEngine(*message);
    sharedEngineConnection()->sendPresetToEngine(currentPreset());
}

// MARK: the virtual device

void PreferencesPopUp::setSampleRateFromMenu(const std::shared_ptr<MenuItem>& sender) {
    const auto device = virtualDeviceFromInputList();
    const auto rate = numberFromTitle(sender->title());
    if (!device || !rate) return;
    setSampleRate(*device, *rate, false);
}

void PreferencesPopUp::setChannelCount(const std::shared_ptr<MenuItem>& sender) {
    const auto count = channelCountFromTitle(sender->title());
    if (!count) return;
    // The virtual device is published anew with its new channels; the monitor would take that
    // for a device coming and going. It stays off for the rest of the run.
    ca::AudioObjectRemovePropertyListener(ca::kAudioObjectSystemObject, kDeviceListAddress, outputDeviceMonitorCallback,
                                          nullptr);
    // The count is applied in the callback, after the fetch, because applyChannelCount ends the
    // running engines and a preset could no longer be asked of them. The lambda holds the number
    // itself and not this menu, so the menu may be gone when it runs.
    sharedEngineConnection()->fetchEnginePreset(false, [count = *count] { applyChannelCount(count); });
}

void PreferencesPopUp::applyChannelCount(std::uint32_t count) {
    // The defaults file and the preset list are put in order while the engines still run. The
    // device gets its channel count next, and the engines are ended last.
    writeDefaultsFile();
    presetManager().normalisePresetList();
    setEngineDeviceVxcc(count);
    killRunningEngines();
}

// MARK: MIDI inputs

void PreferencesPopUp::selectMidiEndPoint(const std::shared_ptr<MenuItem>& sender) {
    // The title is the key for both the stored list and the listener. The tick decides the
    // direction: ticked means remove and disconnect, unticked means add and connect.
    const std::string& name = sender->title();
    if (isTicked(*sender)) {
        removeMidiDevice(name);
        midiListener().disconnectMidiEndpointWithEndpointName(name);
    } else {
        addMidiDevice(name);
        midiListener().connectMidiEndpointWithEndpointName(name);
    }
    saveDefaults();
    sharedEngineConnection()->sendMIDIDevices();
}

// MARK: updates

void PreferencesPopUp::autoDownload(const std::shared_ptr<MenuItem>&) {
    auto& updater = appUpdater();
    updater.automaticallyDownloadsUpdates = !updater.automaticallyDownloadsUpdates;
    storeWithSync(std::string(kAutomaticallyDownloadAndInstallUpdatesKey), updater.automaticallyDownloadsUpdates);
    automaticallyDownloadAndInstall->setState(updater.automaticallyDownloadsUpdates ? ControlStateValue::on
                                                                                   : ControlStateValue::off);
    menusNeighbours().setupUpdater();
    // The new flag is stored and shown even when automatic checks are off; just the immediate
    // check is left out.
    if (!updater.automaticallyChecksForUpdates) return;
    menusNeighbours().setupUpdater();
    updater.checkForUpdates(this);
}

void PreferencesPopUp::checkForUpdates() {
    menusNeighbours().setupUpdater();
    auto& updater = appUpdater();
    // The counter is read on both sides of the call, so the alert appears only for a check that
    // completed before the call returned: going from 3 to 4 shows it, staying at 3 does not.
    const int before = updater.completedChecks();
    updater.checkForUpdates(this);
    // The updater here never installs anything: a check the user asked for says so, not nothing.
    if (updater.completedChecks() > before) {
        showAlert(fnd::localized("Updates come with the system's packages", "Update Now: No Updater"), std::nullopt, false,
                  fnd::localized("OK", "OK Button"), "");
    }
}

void PreferencesPopUp::subscribeToBeta(const std::shared_ptr<MenuItem>&) {
    // The leading colons reach the free function, which this method's name would otherwise hide.
    // It returns a reference, so the flip changes the running program's value at once.
    bool& beta = ::subscribeToBeta();
    beta = !beta;
    subscribeToBetaBuilds->setState(beta ? ControlStateValue::on : ControlStateValue::off);
    storeWithSync(std::string(kSubscribeToBetaKey), beta);
    menusNeighbours().setupUpdater();
    appUpdater().checkForUpdates(this);
}

// MARK: themes

void PreferencesPopUp::selectTheme(const std::shared_ptr<MenuItem>& sender) {
    windowNeighbours().closeThemeEditor();
    selectThemeNamed(sender->title());
}

void PreferencesPopUp::selectThemeNamed(const std::string& name) {
    if (loadThemes().contains(name)) storeWithSync(std::string(kThemeSettingKey), name);
    // The theme is looked up by currentThemeName rather than by the argument, so an unknown name,
    // which was not stored, just reloads the theme in force. If that one is missing too, the theme
    // in memory is kept.
    const auto themes = loadThemes();
    if (const auto theme = themes.find(currentThemeName()); theme != themes.end()) currentTheme() = theme->second;
    // After the action has returned and the menu has gone.
    fnd::DispatchQueue::main().async([] { modelController().refresh(false); });
}

// MARK: the status item's look

void PreferencesPopUp::setMenuTheme(const std::shared_ptr<MenuItem>& sender) {
    auto& manager = statusItemManager();
    // The comparison uses the translated title because updateMenuIcon built the item with the same
    // menuIconString call. Any title but Spartan means the coloured style.
    const auto style = sender->title() == menuIconString("Spartan") ? statusStyle::spartan : statusStyle::coloured;
    currentStatusStyle() = style;
    manager.applyStatusStyleImage();
    storeWithSync(std::string(kStatusItemStyleKey), std::string(rawValue(style)));
    if (auto* window = mainWindowPort()) window->setStyleOnOpen(style);
    manager.applyStatusItemSettings(style == statusStyle::coloured, manager.statusImageAnimates(),
                                    manager.statusImageText());
}

void PreferencesPopUp::setMenuAnimates(const std::shared_ptr<MenuItem>&) {
    auto& manager = statusItemManager();
    // applyStatusItemSettings takes the three settings together, so the two that do not change are
    // passed back as they stand.
    manager.applyStatusItemSettings(currentStatusStyle() == statusStyle::coloured, !manager.statusImageAnimates(),
                                    manager.statusImageText());
}

void PreferencesPopUp::setStatusText(const std::shared_ptr<MenuItem>& sender) {
    const auto& titles = statusTextTitles();
    const auto chosen = std::find_if(titles.begin(), titles.end(),
                                     [&](const auto& entry) { return menuIconString(entry.first) == sender->title(); });
    if (chosen == titles.end()) return;
    const statusTextView component = chosen->second;
    auto& manager = statusItemManager();
    // The list is a copy, edited here and handed back whole. A component already in it is taken
    // out, another is added at the end: with A and B shown, choosing A leaves B, and choosing A
    // again gives B, A.
    auto components = manager.statusImageText();
    if (std::find(components.begin(), components.end(), component) != components.end()) {
        std::erase(components, component);
    } else {
        components.push_back(component);
    }
    manager.applyStatusItemSettings(currentStatusStyle() == statusStyle::coloured, manager.statusImageAnimates(),
                                    components);
}

// MARK: language

void PreferencesPopUp::setLanguage(const std::shared_ptr<MenuItem>& sender) {
    // The language code travels in the tool tip, where buildLanguages put it, since the title is a
    // translated name.
    const std::string& code = sender->toolTip();
    std::string escapedName;
    for (const char c : applicationName()) escapedName += c == ' ' ? std::string("\\ ") : std::string(1, c);
    guiLog("defaults write -app " + escapedName + " AppleLanguages -array " + code);
    // What "defaults write com.quillmere.voxtrelV2 AppleLanguages -array " + code and
    // "defaults write com.quillmere.Voxtrel-Engine AppleLanguages -array " + code would store,
    // written straight into each domain's preferences file rather than through a shell.
    for (const char* domain : {kApplicationDomain, kEngineDomain}) {
        // The array holds the one chosen code and replaces the domain's list. A failed write is
        // logged and the loop goes on, so one domain can take the new language without the other.
        if (auto error = fnd::DomainDefaults(domain).set(kAppleLanguagesKey, fnd::Value(fnd::Array{code}))) {
            guiLog("setLanguage: " + error->description);
        }
    }
    // The relaunch follows both writes, since a running application keeps the language it started
    // with. It is tried even if a write failed.
    if (auto error = relaunch()) fnd::systemLog("relaunch FAILED " + *error);
}

// MARK: web pages

void PreferencesPopUp::showFAQ() {
    openMakerPage("/faq/", [] { fnd::printLine("showFAQ: default browser was successfully opened"); });
}

void PreferencesPopUp::sendFeedback() {
    openMakerPage("/contact/", [] { guiLog("sendFeedback: default browser was successfully opened"); });
}

// MARK: the application

void PreferencesPopUp::showAbout(const std::shared_ptr<MenuItem>&) {
    if (auto* window = mainWindowPort()) window->openAbout();
}

bool PreferencesPopUp::launchesAtLogin() { return loginItemHelper().launchesAtLogin(fnd::Bundle::main().bundlePath()); }

void PreferencesPopUp::launchOnLogin(const std::shared_ptr<MenuItem>&) {
    if (auto error = loginItemHelper().setLaunchAtLogin(fnd::Bundle::main().bundlePath(), !launchesAtLogin())) {
        fnd::systemLog("launchOnLogin: " + error->description);
    }
    // The state is asked for again instead of assumed, so after a failed change the tick shows
    // what really holds.
    launchAtLoginItem->setState(launchesAtLogin() ? ControlStateValue::on : ControlStateValue::off);
    writeDefaultsFile();
}

void PreferencesPopUp::uninstallVoxtrel() {
    // Cancel is given first and OK second, so consent is the second button's return value; any
    // other answer ends the action.
    const auto answer = showAlert(fnd::localized("Uninstall", "Uninstall Voxtrel Part Title") + " " + applicationName(),
                                  fnd::localized("Please confirm you wish to uninstall."), true,
                                  fnd::localized("Cancel", "Cancel Button"), fnd::localized("OK", "OK Button"));
    if (answer != appkit::kAlertSecondButtonReturn) return;
    // The removal itself is left to a separate application in the bundle's resources; if it is not
    // there, nothing happens.
    const auto uninstaller = fnd::Bundle::main().resourcePath() / kUninstallerResource;
    if (!fnd::itemExists(uninstaller)) return;
    launchApplicationIfNotRunning(uninstaller.string());
}

// MARK: user data

void PreferencesPopUp::exportFullSetup(const std::shared_ptr<MenuItem>&) { beginUserDataExport(*this); }

void PreferencesPopUp::importFullSetup(const std::shared_ptr<MenuItem>&) { beginUserDataImport(*this); }

// MARK: volume table

std::vector<float> loadVolumeTable() {
    if (auto stored = storedCustomVolumeCurve(); !stored.empty()) return stored;
    std::vector<float> table;
    // A missing file, a missing key or a value that is not an array each give an empty table,
    // which callers must accept.
    const auto file = fnd::readPropertyListFile(volumeTablePath());
    const auto* numbers = file ? file->find("VolumeTable") : nullptr;
    if (numbers == nullptr || numbers->array() == nullptr) return table;
    for (const auto& number : *numbers->array()) {
        // Entries that give no number are left out, not replaced, so later values move up: four
        // entries with one unusable give three values.
        if (const auto value = number.asDouble()) table.push_back(static_cast<float>(*value));
    }
    return table;
}
