/*
 * Builds the preferences menu with its submenus and keeps its ticks and changing entries in line
 * with the settings. popUpPreferencesMenu makes a fresh menu through initWithTitle, which
 * constructs the object and then calls build to fill it and bind the items to their actions. Some
 * submenus start out empty: update fills the menu icon, theme and MIDI lists anew from the current
 * state and sets ticks elsewhere. Many actions read the choice back from the item's title, tool
 * tip or tick, so the texts set here are also data, and changing one can break the action behind
 * it.
 */
#include "menus/PreferencesPopUp.h"

#include <QWidget>

#include <algorithm>
#include <optional>

#include "devices/AudioDevice.h"
#include "devices/AudioDeviceList.h"
#include "devices/DeviceLookups.h"
#include "devices/EngineDeviceProperties.h"
#include "engine/EngineIPC.h"
#include "menus/PreferencesSupport.h"
#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/MainWindowPort.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Paths.h"
#include "shell/SoftwareUpdate.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemManager.h"
#include "shortcuts/MIDIListener.h"
#include "themes/ThemeModel.h"
#include "themes/VolumeCurveView.h"

using appkit::ControlStateValue;
using appkit::Menu;
using appkit::MenuItem;

namespace {

// These texts are both the titles shown and the values used: the action parses the chosen title
// back into a number with numberFromTitle.
constexpr const char* kChannelCounts[] = {"2", "4", "6", "8"};
constexpr const char* kSampleRates[] = {"44100", "48000", "88200", "96000"};

// The language items in menu order: the field with the name, and the code the tool tip carries.
struct Language {
    // A pointer to a member lets the table be constant although the names are translated when each
    // menu is constructed; the menu applies it to itself to get the text.
    const std::string PreferencesPopUp::*name;
    const char* code;
};
constexpr Language kLanguages[] = {
    {&PreferencesPopUp::englishLanguage, "en"},     {&PreferencesPopUp::germanLanguage, "de"},
    {&PreferencesPopUp::spanishLanguage, "es"},     {&PreferencesPopUp::russianLanguage, "ru"},
    {&PreferencesPopUp::indonesianLanguage, "id"},  {&PreferencesPopUp::ukrainianLanguage, "uk"},
    {&PreferencesPopUp::serbianLanguage, "sr-Rs"},  {&PreferencesPopUp::chineseLanguage, "zh-Hans"},
};

// The volume-curve item's view, and the curve editor's frame in it.
constexpr QSize kVolumeCurveItemSize(340, 200);
constexpr QRect kVolumeCurveFrame(0, 0, 320, 200);
// At x = 10 the 320 wide editor covers 10 to 330 of the 340 wide item, which leaves a margin of 10
// on both sides.
constexpr QPoint kVolumeCurveOrigin(10, 0);

std::shared_ptr<MenuItem> titled(const std::string& title) { return std::make_shared<MenuItem>(title); }

ControlStateValue tick(bool on) { return on ? ControlStateValue::on : ControlStateValue::off; }

std::shared_ptr<MenuItem> submenuItem(const std::string& title, std::shared_ptr<Menu> submenu) {
    auto item = titled(title);
    item->setSubmenu(std::move(submenu));
    return item;
}

// The entries of the bundle's "Themes" folder, hidden ones left out, as theme names.
std::vector<std::string> shippedThemeNames() {
    std::vector<std::string> names;
    const auto folder = fnd::Bundle::main().resourcePath() / "Themes";
    // A folder that cannot be listed gives an empty list, and the menu then treats no theme as
    // shipped.
    for (const auto& entry : fnd::listDirectory(folder, false).value_or(std::vector<std::string>())) {
        names.push_back(themeNameFromFileURL(folder / entry));
    }
    return names;
}

std::vector<std::string> enabledMidiDevices() { return textListFromValue(*settingValue(kMIDIDevicesKey)); }

template <class T>
bool contains(const std::vector<T>& list, const T& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

// MARK: construction

PreferencesPopUp::PreferencesPopUp(Passkey, const std::string& title)
    : Menu(title),
      launchAtLoginItem(titled(preferenceString("Launch at Login"))),
      themesSubMenu(titled(preferenceString("Theme"))),
      aboutItem(titled(preferenceString("About Voxtrel"))),
      languagesSubMenu(titled(preferenceString("Language"))),
      automaticallyDownloadAndInstall(titled(preferenceString("Automatically Check"))),
      subscribeToBetaBuilds(titled(preferenceString("Subscribe to Beta Builds"))),
      disableItem(titled(preferenceString("Disable Plugin Processing on Bypass"))),
      englishLanguage(fnd::localized("English", "English Language")),
      germanLanguage(fnd::localized("German", "German Language")),
      spanishLanguage(fnd::localized("Spanish", "Spanish Language")),
      russianLanguage(fnd::localized("Russian", "Spanish Language")),
      indonesianLanguage(fnd::localized("Indonesian", "Indonesian Language")),
      serbianLanguage(fnd::localized("Serbian", "Serbian Language")),
      chineseLanguage(fnd::localized("Chinese", "Chinese Language")),
      ukrainianLanguage(fnd::localized("Ukrainian", "Ukrainian Language")),
      audioSubMenu(std::make_shared<Menu>()),
      sampleRateSubMenu(std::make_shared<Menu>()),
      midiMenu(std::make_shared<Menu>()),
      menuBarThemeMenu(std::make_shared<Menu>()),
      menuBarThemeMenuItem(titled(preferenceString("Menu Icon"))),
      setupMenu(std::make_shared<Menu>()),
      defaultThemes(shippedThemeNames()) {}

PreferencesPopUp::~PreferencesPopUp() = default;

std::shared_ptr<PreferencesPopUp> PreferencesPopUp::initWithTitle(const std::string& title) {
    // build needs the finished shared pointer: target calls shared_from_this, which throws as long
    // as no shared pointer owns the object, so this work cannot be done in the constructor.
    auto menu = std::make_shared<PreferencesPopUp>(Passkey{}, title);
    menu->build();
    return menu;
}

void PreferencesPopUp::target(MenuItem& item, const std::string& selector, Action action) {
    item.setAction(selector, std::static_pointer_cast<PreferencesPopUp>(shared_from_this()), action);
}

void PreferencesPopUp::target(MenuItem& item, const std::string& selector, void (PreferencesPopUp::*action)()) {
    // The closure holds the menu weakly. The menu owns its items and an item owns its closure, so
    // a strong pointer here would form a ring that keeps the menu from being freed. If the menu is
    // gone when the item fires, nothing happens.
    item.setAction(selector, [weak = std::weak_ptr<Menu>(shared_from_this()), action](const std::shared_ptr<MenuItem>&) {
        if (auto self = std::static_pointer_cast<PreferencesPopUp>(weak.lock())) ((*self).*action)();
    });
}

std::shared_ptr<MenuItem> PreferencesPopUp::item(const std::string& title, const std::string& selector, Action action) {
    auto made = titled(title);
    target(*made, selector, action);
    return made;
}

void PreferencesPopUp::build() {
    // The items bound here are fields, made in the constructor without an action. build has to run
    // once per menu, because a second run would append the entries again; the order of the addItem
    // calls is the order on screen.
    target(*launchAtLoginItem, "launchOnLogin:", &PreferencesPopUp::launchOnLogin);
    target(*aboutItem, "showAbout:", &PreferencesPopUp::showAbout);
    target(*automaticallyDownloadAndInstall, "autoDownload:", &PreferencesPopUp::autoDownload);
    target(*subscribeToBetaBuilds, "subscribeToBeta:", &PreferencesPopUp::subscribeToBeta);
    target(*disableItem, "disablePluginProcessingOnBypass:", &PreferencesPopUp::disablePluginProcessingOnBypass);
    // The menu is its own delegate, so the raw pointer lives as long as the menu that uses it;
    // menuWillOpen and menuDidClose depend on this line.
    setDelegate(this);

    buildAudioSetup();
    addItem(submenuItem(preferenceString("Audio Setup"), audioSubMenu));
    // Sources that appear later get no "MIDI Inputs" item in this menu.
    if (!midiListener().getSourceNames().empty()) addItem(submenuItem(preferenceString("MIDI Inputs"), midiMenu));
    buildSampleRates();
    addItem(submenuItem(preferenceString(menuIconString("Sample Rate")), sampleRateSubMenu));
    addItem(MenuItem::separatorItem());
    buildConfiguration();
    addItem(submenuItem(preferenceString("Configuration"), setupMenu));
    addItem(submenuItem(preferenceString("Updates"), buildUpdates()));
    addItem(MenuItem::separatorItem());
    addItem(themesSubMenu);
    menuBarThemeMenuItem->setSubmenu(menuBarThemeMenu);
    addItem(menuBarThemeMenuItem);
    // updateLanguages follows this submenu pointer without a check, so it has to be set before the
    // first update.
    languagesSubMenu->setSubmenu(buildLanguages());
    addItem(languagesSubMenu);
    addItem(MenuItem::separatorItem());
    addItem(submenuItem(preferenceString("Help"), buildHelp()));
    addItem(aboutItem);
    addItem(launchAtLoginItem);
    // update leaves this tick alone: it is set here and again by launchOnLogin, so a change made
    // elsewhere shows up in the next menu that is built.
    launchAtLoginItem->setState(tick(launchesAtLogin()));
    auto uninstall = titled(preferenceString("Uninstall..."));
    target(*uninstall, "uninstallVoxtrel", &PreferencesPopUp::uninstallVoxtrel);
    addItem(uninstall);
    addItem(MenuItem::separatorItem());
    auto quit = titled(preferenceString("Quit"));
    quit->setAction("quitApp:");  // no target: the application delegate's
    addItem(quit);
}

void PreferencesPopUp::buildAudioSetup() {
    audioSubMenu->addItem(disableItem);

    auto counts = std::make_shared<Menu>();
    const int channels = virtualDeviceChannelCount();
    for (const char* count : kChannelCounts) {
        auto entry = item(count, "setChannelCount:", &PreferencesPopUp::setChannelCount);
        // The count is read from the device once per build, and update does not set these ticks
        // again. With 6 channels the entry "6" is ticked; a count outside the list, such as 3,
        // ticks none.
        entry->setState(tick(numberFromTitle(count) == channels));
        counts->addItem(entry);
    }
    audioSubMenu->addItem(submenuItem(preferenceString("Channel Count"), counts));
    // updateAudioSetupToggles finds this item and the four toggles after it by title, so a title
    // key changed here must be changed there too, or the tick is no longer refreshed.
    audioSubMenu->addItem(item(preferenceString("Sync I/O Clock Rate"), "syncIOClock:", &PreferencesPopUp::syncIOClock));
    audioSubMenu->addItem(
        item(preferenceString("Force Voxtrel as System Output"), "autoSwitchOutput:", &PreferencesPopUp::autoSwitchOutput));
    audioSubMenu->addItem(
        item(preferenceString("Force Voxtrel as System Alerts Output"), "alertsOutput:", &PreferencesPopUp::alertsOutput));
    audioSubMenu->addItem(MenuItem::separatorItem());
    audioSubMenu->addItem(
        item(preferenceString("Enable Keyboard Volume"), "controlVolume:", &PreferencesPopUp::controlVolume));
    audioSubMenu->addItem(
        item(preferenceString("Send Keyboard Volume To Hardware"), "operateUnity:", &PreferencesPopUp::operateUnity));
    audioSubMenu->addItem(MenuItem::separatorItem());

    auto holder = std::make_shared<QWidget>();
    holder->setFixedSize(kVolumeCurveItemSize);
    auto* curve = new VolumeCurveView(kVolumeCurveFrame, loadVolumeTable(), holder.get());  // owned by holder
    curve->move(kVolumeCurveOrigin);
    auto curveItem = std::make_shared<MenuItem>();
    curveItem->setView(std::move(holder));
    audioSubMenu->addItem(curveItem);
}

void PreferencesPopUp::buildSampleRates() {
    for (const char* rate : kSampleRates) {
        sampleRateSubMenu->addItem(item(rate, "setSampleRateFromMenu:", &PreferencesPopUp::setSampleRateFromMenu));
    }
}

void PreferencesPopUp::buildConfiguration() {
    setupMenu->addItem(item(preferenceString("Export All..."), "exportFullSetup:", &PreferencesPopUp::exportFullSetup));
    setupMenu->addItem(item(preferenceString("Import..."), "importFullSetup:", &PreferencesPopUp::importFullSetup));
}

std::shared_ptr<Menu> PreferencesPopUp::buildUpdates() {
    auto updates = std::make_shared<Menu>();
    updates->addItem(automaticallyDownloadAndInstall);
    auto now = titled(preferenceString("Update Now"));
    target(*now, "checkForUpdates", &PreferencesPopUp::checkForUpdates);
    updates->addItem(now);
    updates->addItem(MenuItem::separatorItem());
    subscribeToBetaBuilds->setState(tick(::subscribeToBeta()));
    updates->addItem(subscribeToBetaBuilds);
    return updates;
}

std::shared_ptr<Menu> PreferencesPopUp::buildLanguages() {
    auto languages = std::make_shared<Menu>();
    for (const auto& language : kLanguages) {
        auto entry = item(this->*language.name, "setLanguage:", &PreferencesPopUp::setLanguage);
        // The tool tip carries the code to setLanguage and to updateLanguages, as the title is a
        // translated name.
        entry->setToolTip(language.code);
        languages->addItem(entry);
    }
    return languages;
}

std::shared_ptr<Menu> PreferencesPopUp::buildHelp() {
    auto help = std::make_shared<Menu>();
    auto faq = titled(preferenceString("FAQ"));
    target(*faq, "showFAQ", &PreferencesPopUp::showFAQ);
    help->addItem(faq);
    auto feedback = titled(preferenceString("Send Feedback"));
    target(*feedback, "sendFeedback", &PreferencesPopUp::sendFeedback);
    help->addItem(feedback);
    return help;
}

// MARK: update

void PreferencesPopUp::update() {
    disableItem->setState(tick(boolSetting(std::string(kDisablePluginsOnBypassKey), true)));
    subscribeToBetaBuilds->setState(tick(::subscribeToBeta()));
    automaticallyDownloadAndInstall->setState(tick(appUpdater().automaticallyDownloadsUpdates));
    themesMenu.reset();
    const double engineRate = sharedEngineConnection()->sampleRate;
    // The match is exact, so 48000 ticks the "48000" entry and clears the others, while a rate not
    // in the list, such as 192000, leaves them all clear.
    for (const auto& rate : sampleRateSubMenu->items()) rate->setState(tick(numberFromTitle(rate->title()) == engineRate));
    updateLanguages();
    updateMenuIcon();
    updateThemes();
    updateAudioSetupToggles();
    updateMidiInputs();
}

void PreferencesPopUp::updateLanguages() {
    const auto preferred = fnd::preferredLanguages();
    const auto& languages = languagesSubMenu->submenu()->items();
    bool matched = false;
    for (const auto& language : languages) {
        // Just the first preferred language counts, compared as whole text with the code in the
        // tool tip: "de" in front ticks German. An empty list or a code with no entry, such as
        // "fr", leads to the loop below, which ticks English.
        const bool first = !preferred.empty() && language->toolTip() == preferred.front();
        language->setState(tick(first));
        matched = matched || first;
    }
    if (matched) return;
    for (const auto& language : languages) {
        if (language->toolTip() == "en") language->setState(ControlStateValue::on);
    }
}

void PreferencesPopUp::updateMenuIcon() {
    const auto& manager = statusItemManager();
    const bool spartan = currentStatusStyle() == statusStyle::spartan;
    const auto components = manager.statusImageText();
    menuBarThemeMenu->removeAllItems();
    auto styleItem = [&](const char* title, bool ticked) {
        auto entry = item(menuIconString(title), "setMenuTheme:", &PreferencesPopUp::setMenuTheme);
        entry->setState(tick(ticked));
        menuBarThemeMenu->addItem(entry);
    };
    styleItem("Spartan", spartan);
    styleItem("Activity", !spartan);
    menuBarThemeMenu->addItem(MenuItem::separatorItem());
    auto animates = titled(menuIconString("Animates"));
    // This item gets its action only in the Spartan style; in the other style it still shows the
    // manager's state but has nothing to run.
    if (spartan) target(*animates, "setMenuAnimates:", &PreferencesPopUp::setMenuAnimates);
    animates->setState(tick(manager.statusImageAnimates()));
    menuBarThemeMenu->addItem(animates);
    for (const auto& [title, component] : statusTextTitles()) {
        // Titles and components come from the table that setStatusText searches, so a chosen title
        // leads back to its component. Several can be ticked at once.
        auto entry = item(menuIconString(title), "setStatusText:", &PreferencesPopUp::setStatusText);
        entry->setState(tick(contains(components, component)));
        menuBarThemeMenu->addItem(entry);
    }
}

void PreferencesPopUp::updateThemes() {
    themesMenu = std::make_shared<Menu>();
    themesSubMenu->setSubmenu(themesMenu);
    // Shipped themes may be chosen but not changed: when the current theme is one of them, the
    // entries for modifying and deleting lose their action below.
    const bool builtInCurrent = std::any_of(defaultThemes.begin(), defaultThemes.end(), isCurrentThemeName);
    auto command = [&](const std::string& title, const char* selector) {
        auto entry = titled(title);
        entry->setAction(selector);  // no target: the application delegate's
        themesMenu->addItem(entry);
        return entry;
    };
    command(fnd::localized("New", "Theme menu item"), "createNewTheme");
    auto modify = command(fnd::localized("Modify", "Theme menu item"), "openThemModificationPanel");
    auto remove = command(fnd::localized("Delete", "Delete Button"), "deleteTheme");
    if (builtInCurrent) {
        modify->removeAction();
        remove->removeAction();
    }
    themesMenu->addItem(MenuItem::separatorItem());
    for (const auto& name : defaultThemes) themesMenu->addItem(item(name, "selectTheme:", &PreferencesPopUp::selectTheme));
    themesMenu->addItem(MenuItem::separatorItem());
    for (const auto& [name, theme] : loadThemes()) {
        if (contains(defaultThemes, name)) continue;
        themesMenu->addItem(item(name, "selectTheme:", &PreferencesPopUp::selectTheme));
    }
    const std::string current = currentThemeName();
    for (const auto& entry : themesMenu->items()) {
        if (!entry->isSeparatorItem() && entry->title() == current) entry->setState(ControlStateValue::on);
    }
}

void PreferencesPopUp::updateAudioSetupToggles() {
    // The lookup uses the same translated title as buildAudioSetup. It can come back empty, so
    // each toggle is tested before use.
    auto toggle = [&](const char* title) { return audioSubMenu->itemWithTitle(preferenceString(title)); };
    const bool controlsVolume = boolSetting(std::string(kControlSystemVolumeKey), true);
    if (auto sync = toggle("Sync I/O Clock Rate")) sync->setState(tick(boolSetting(std::string(kLatencyFixKey), true)));
    if (auto keyboard = toggle("Enable Keyboard Volume")) keyboard->setState(tick(controlsVolume));
    if (auto hardware = toggle("Send Keyboard Volume To Hardware")) {
        // Sending the volume on to the hardware depends on volume control being on. The action has
        // to be bound again here because an earlier update may have removed it; the tick shows the
        // stored choice in both cases.
        if (controlsVolume) {
            target(*hardware, "operateUnity:", &PreferencesPopUp::operateUnity);
        } else {
            hardware->removeAction();
        }
        hardware->setState(tick(sendKeyboardVolumeToHardware()));
    }
    if (auto output = toggle("Force Voxtrel as System Output")) {
        output->setState(tick(boolSetting(std::string(kAutomaticallySwitchSelectedOutputKey), false)));
    }
    if (auto alerts = toggle("Force Voxtrel as System Alerts Output")) {
        alerts->setState(tick(boolSetting(std::string(kSystemAlertsToOutputKey), true)));
    }
}

void PreferencesPopUp::updateMidiInputs() {
    midiMenu->removeAllItems();
    for (const auto& name : midiListener().getSourceNames()) {
        auto entry = titled(name);
        midiMenu->addItem(entry);
        refreshMidiInputItem(entry);
    }
}

void PreferencesPopUp::refreshMidiInputItem(const std::shared_ptr<MenuItem>& entry) {
    target(*entry, "selectMidiEndPoint:", &PreferencesPopUp::selectMidiEndPoint);
    // The stored list of enabled inputs is matched by name, so a source that was enabled earlier
    // is ticked again when it comes back under the same name.
    entry->setState(tick(contains(enabledMidiDevices(), entry->title())));
}

bool PreferencesPopUp::isCurrentThemeName(const std::string& name) { return name == currentThemeName(); }

// MARK: delegate

void PreferencesPopUp::menuWillOpen(Menu&) { highlightStatusItemForMenu(true); }

void PreferencesPopUp::menuDidClose(Menu&) { highlightStatusItemForMenu(false); }

void PreferencesPopUp::highlightStatusItemForMenu(bool open) {
    // While the main window is visible the highlight is left as it is, on opening as well as on
    // closing, so a menu closed over the window does not switch it off.
    if (mainWindowIsVisible()) return;
    highlightStatusItem(open);
}

// MARK: free routines

std::string themeNameFromFileURL(const std::filesystem::path& file) {
    // Takes out ".plist" wherever it stands, not just at the end: "Dark.plist" gives "Dark" and
    // "a.plist.b" gives "a.b". The search starts from the front after each cut, and it ends
    // because each cut shortens the name by six characters.
    std::string name = file.filename().string();
    constexpr std::string_view kExtension = ".plist";
    for (auto at = name.find(kExtension); at != std::string::npos; at = name.find(kExtension)) {
        name.erase(at, kExtension.size());
    }
    return name;
}

void popUpPreferencesMenu(const std::string& title, QPointF location) {
    // The local pointer keeps the menu alive for the length of the call below. A new menu per call
    // also means that values read once in build, such as the channel count, are read again.
    auto menu = PreferencesPopUp::initWithTitle(title);
    menu->popUpMenuPositioningItem(nullptr, location, nullptr);
}
