// The application's settings menu, opened from the main window's gear button and from the
// status item. It builds its whole item tree when it is made, brings states, titles and enabling
// up to date in update() (which runs before every showing) and is its own delegate. Every choice
// is carried out by an action of this class, except "Quit" and the theme file commands ("New",
// "Modify", "Delete"), which have no target and go to the application delegate. Main queue only.
#pragma once

#include <QPointF>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/SharedEngineGUI.h"
#include "platform/appkit/Menu.h"

class QWidget;

// The title of the menu the status item opens; the gear button's menu has an empty title.
inline constexpr const char* kStatusItemMenuTitle = "Status Item Menu";
// The maker's web site, where the FAQ ("/faq/") and contact ("/contact/") pages are.
inline constexpr const char* kMakerWebSite = "https://www.quillmere.invalid";
// The uninstaller application among the bundle's resources.
inline constexpr const char* kUninstallerResource = "Voxtrel Uninstaller.app";

class PreferencesPopUp final : public appkit::Menu, public appkit::MenuDelegate {
    struct Passkey {};

public:
    // initWithTitle: the fields and the whole item tree; the menu becomes its own delegate.
    static std::shared_ptr<PreferencesPopUp> initWithTitle(const std::string& title);
    PreferencesPopUp(Passkey, const std::string& title);
    ~PreferencesPopUp() override;

    // MARK: fields, in declaration order

    const std::shared_ptr<appkit::MenuItem> launchAtLoginItem;                // "Launch at Login"
    const std::shared_ptr<appkit::MenuItem> themesSubMenu;                    // "Theme"
    const std::shared_ptr<appkit::MenuItem> aboutItem;                        // "About Voxtrel"
    const std::shared_ptr<appkit::MenuItem> languagesSubMenu;                 // "Language"
    const std::shared_ptr<appkit::MenuItem> automaticallyDownloadAndInstall;  // "Automatically Check"
    const std::shared_ptr<appkit::MenuItem> subscribeToBetaBuilds;            // "Subscribe to Beta Builds"
    const std::shared_ptr<appkit::MenuItem> disableItem;  // "Disable Plugin Processing on Bypass"
    // The localised names of the interface languages, the language items' titles.
    const std::string englishLanguage;
    const std::string germanLanguage;
    const std::string spanishLanguage;
    const std::string russianLanguage;
    const std::string indonesianLanguage;
    const std::string serbianLanguage;
    const std::string chineseLanguage;
    const std::string ukrainianLanguage;
    std::shared_ptr<appkit::Menu> audioSubMenu;       // "Audio Setup"
    std::shared_ptr<appkit::Menu> sampleRateSubMenu;  // "Sample Rate"
    std::shared_ptr<appkit::Menu> midiMenu;           // "MIDI Inputs"; made even when not shown
    std::shared_ptr<appkit::Menu> themesMenu;         // none until update makes it, anew each time
    std::shared_ptr<appkit::Menu> menuBarThemeMenu;   // "Menu Icon", refilled by update
    std::shared_ptr<appkit::MenuItem> menuBarThemeMenuItem;
    std::shared_ptr<appkit::Menu> setupMenu;  // "Configuration"
    // The windows of the user-data export and import; none until those make them.
    std::shared_ptr<QWidget> exportWindow;
    std::shared_ptr<QWidget> openWindow;
    // The names of the themes that ship with the application, in the bundle's listing order.
    std::vector<std::string> defaultThemes;

    // MARK: the menu

    // Brings every item up to date: ticks, the sample rate, the language, the "Menu Icon",
    // "Theme" and "MIDI Inputs" submenus, and the keyboard-volume item's enabling.
    void update() override;
    // The delegate's menuWillOpen: and menuDidClose:.
    void menuWillOpen(appkit::Menu& menu) override;
    void menuDidClose(appkit::Menu& menu) override;

    // The status icon is drawn highlighted while the menu hangs under it, unless the main
    // window shows.
    static void highlightStatusItemForMenu(bool open);
    // A "MIDI Inputs" item: targets the menu, ticked when its source is among "MIDI Devices".
    void refreshMidiInputItem(const std::shared_ptr<appkit::MenuItem>& item);
    // Whether the name is the current theme's: the setting "Theme", else "Modern".
    static bool isCurrentThemeName(const std::string& name);

    // MARK: actions (the sender is the chosen item)

    void setSampleRateFromMenu(const std::shared_ptr<appkit::MenuItem>& sender);
    void setChannelCount(const std::shared_ptr<appkit::MenuItem>& sender);
    void disablePluginProcessingOnBypass(const std::shared_ptr<appkit::MenuItem>& sender);
    void syncIOClock(const std::shared_ptr<appkit::MenuItem>& sender);
    void autoSwitchOutput(const std::shared_ptr<appkit::MenuItem>& sender);
    void alertsOutput(const std::shared_ptr<appkit::MenuItem>& sender);
    void controlVolume(const std::shared_ptr<appkit::MenuItem>& sender);
    void operateUnity(const std::shared_ptr<appkit::MenuItem>& sender);
    void selectMidiEndPoint(const std::shared_ptr<appkit::MenuItem>& sender);
    void autoDownload(const std::shared_ptr<appkit::MenuItem>& sender);
    void checkForUpdates();
    void subscribeToBeta(const std::shared_ptr<appkit::MenuItem>& sender);
    void selectTheme(const std::shared_ptr<appkit::MenuItem>& sender);
    void setMenuTheme(const std::shared_ptr<appkit::MenuItem>& sender);
    void setMenuAnimates(const std::shared_ptr<appkit::MenuItem>& sender);
    void setStatusText(const std::shared_ptr<appkit::MenuItem>& sender);
    void setLanguage(const std::shared_ptr<appkit::MenuItem>& sender);
    void showFAQ();
    void sendFeedback();
    void showAbout(const std::shared_ptr<appkit::MenuItem>& sender);
    void launchOnLogin(const std::shared_ptr<appkit::MenuItem>& sender);
    void uninstallVoxtrel();
    // The "Configuration" items: the user-data export and import.
    void exportFullSetup(const std::shared_ptr<appkit::MenuItem>& sender);
    void importFullSetup(const std::shared_ptr<appkit::MenuItem>& sender);

    // MARK: shared routines

    // settings[key] = not the item's tick (ticked means on), stored with sync.
    static void toggleSettingFromMenuItem(const appkit::MenuItem& item, const std::string& key);
    // Makes the theme of that name current when a theme file carries it; the main window is
    // refreshed afterwards in any case.
    static void selectThemeNamed(const std::string& name);
    // Whether the application's bundle starts at login.
    static bool launchesAtLogin();
    // The channel count's second half, once the engine's preset is back: the settings file, the
    // presets renumbered and stored, the virtual device's count, the engines ended.
    static void applyChannelCount(std::uint32_t count);

private:
    void build();
    void buildAudioSetup();
    void buildSampleRates();
    void buildConfiguration();
    std::shared_ptr<appkit::Menu> buildUpdates();
    std::shared_ptr<appkit::Menu> buildLanguages();
    std::shared_ptr<appkit::Menu> buildHelp();
    void updateMenuIcon();
    void updateThemes();
    void updateLanguages();
    void updateAudioSetupToggles();
    void updateMidiInputs();

    // The item with an action of this menu.
    using Action = void (PreferencesPopUp::*)(const std::shared_ptr<appkit::MenuItem>&);
    std::shared_ptr<appkit::MenuItem> item(const std::string& title, const std::string& selector, Action action);
    void target(appkit::MenuItem& item, const std::string& selector, Action action);
    void target(appkit::MenuItem& item, const std::string& selector, void (PreferencesPopUp::*action)());
};

// The curve of the volume-curve item: the curve the plug-in stores when it has points, else
// the "VolumeTable" numbers of the volume table file, else none.
std::vector<float> loadVolumeTable();
// volumeTablePath comes with the data folder's other paths (model/SharedEngineGUI.h): start-up
// reads the file too.
// A theme's name from its file: the last path component with every ".plist" removed.
std::string themeNameFromFileURL(const std::filesystem::path& file);

// The status item's menu action: a new menu with the title, shown with its top left at the
// location (Qt global coordinates) by the process's menu presenter; returns once it closed.
void popUpPreferencesMenu(const std::string& title, QPointF location);
