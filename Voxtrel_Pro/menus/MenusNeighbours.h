// What the preferences and context menus ask of the parts of the application built after them
// or beside them: the main window, the about window, the status item and its look, the theme
// editor, the updater's configuration and the user-data export and import. Start-up installs
// each real operation once its owner exists; until then there is no main window, the status
// item keeps its launch look and every action does nothing. Main queue only.
#pragma once

#include <functional>
#include <string>
#include <vector>

class PreferencesPopUp;

// The raw values of the status item's styles and title components, as the settings store them.
inline constexpr const char* kStatusStyleSpartan = "spartan";
inline constexpr const char* kStatusStyleColoured = "coloured";
inline constexpr const char* kStatusTextPreset = "preset";
inline constexpr const char* kStatusTextSampleRate = "samplerate";
inline constexpr const char* kStatusTextVolume = "volume";

struct MenusNeighbours {
    // MainMenuWindow.openAbout of mainMenuWindow: the about window, centred and in front.
    std::function<void()> openAbout = [] {};
    // MainMenuWindow.orderOut of mainMenuWindow: closes it.
    std::function<void()> orderOutMainWindow = [] {};
    // Sets mainMenuWindow's styleOnOpen (a raw status style).
    std::function<void(const std::string& style)> setStyleOnOpen = [](const std::string&) {};

    // currentStatusStyle as its raw value, and setting it.
    std::function<std::string()> currentStatusStyle = [] { return std::string(kStatusStyleSpartan); };
    std::function<void(const std::string& style)> setCurrentStatusStyle = [](const std::string&) {};
    // statusImageAnimates, and statusImageText as raw values in stored order.
    std::function<bool()> statusImageAnimates = [] { return true; };
    std::function<std::vector<std::string>()> statusImageText = [] { return std::vector<std::string>(); };
    // applyStatusItemSettings (style, animates, components as raw values) and
    // applyStatusStyleImage.
    std::function<void(const std::string& style, bool animates, const std::vector<std::string>& components)>
        applyStatusItemSettings = [](const std::string&, bool, const std::vector<std::string>&) {};
    std::function<void()> applyStatusStyleImage = [] {};
    // The status item's StatusView: openingMenu = now, highlightState = the flag, redrawn.
    std::function<void(bool highlighted)> highlightStatusView = [](bool) {};

    // ThemeModifierWindow.orderOut of the delegate's ThemeModificationPanel: closes the theme
    // editor, which saves the settings and the current theme, open or not.
    std::function<void()> closeThemeEditor = [] {};
    // AppDelegate.setupUpdater: the updater's delegate, interval, feed and automatic download.
    std::function<void()> setupUpdater = [] {};

    // The user-data export and import of the "Configuration" items, for the menu chosen from.
    std::function<void(PreferencesPopUp& menu)> exportFullSetup = [](PreferencesPopUp&) {};
    std::function<void(PreferencesPopUp& menu)> importFullSetup = [](PreferencesPopUp&) {};
};

// The one set of neighbours the menus call; tests put a fresh one in its place.
MenusNeighbours& menusNeighbours();
