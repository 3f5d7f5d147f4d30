// What the preferences and context menus ask of the parts of the application built after them
// or beside them: the main window, the about window, the status item and its look, the theme
// editor, the updater's configuration, the user-data export and import, the preset and stage
// buttons, and the chain rows whose device menus these are.
// Start-up installs each real operation once its owner exists; until then there is no main
// window, the status item keeps its launch look and every action does nothing. Main queue only.
//
// The preset menu and the stage menus act on a preset or stage button, which the model and the
// tables hold only through its CustomButton base: the entries below read and drive the parts of
// the button that the base does not carry. The window's containers and tables come through
// mainWindowPort. The device menus set a chain row's menu and open it through the
// entries of the chain row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menus/UserDataTransfer.h"
#include "model/CustomButton.h"
#include "model/Hook.h"
#include "model/KeyShortcut.h"
#include "model/MyMidiPacket.h"
#include "model/ShortcutManager.h"

class PreferencesPopUp;
namespace appkit {
class Menu;
}

// The raw values of the status item's styles and title components, as the settings store them.
inline constexpr const char* kStatusStyleSpartan = "spartan";
inline constexpr const char* kStatusStyleColoured = "coloured";
inline constexpr const char* kStatusTextPreset = "preset";
inline constexpr const char* kStatusTextSampleRate = "samplerate";
inline constexpr const char* kStatusTextVolume = "volume";

struct MenusNeighbours {
    // MainMenuWindow.openAbout of mainMenuWindow: the about window, centred and in front.
    Hook<void()> openAbout{"openAbout"};

    // currentStatusStyle as its raw value, and setting it.
    Hook<std::string()> currentStatusStyle{"currentStatusStyle", [] { return std::string(kStatusStyleSpartan); }};
    Hook<void(const std::string& style)> setCurrentStatusStyle{"setCurrentStatusStyle"};
    // statusImageAnimates, and statusImageText as raw values in stored order.
    Hook<bool()> statusImageAnimates{"statusImageAnimates", [] { return true; }};
    Hook<std::vector<std::string>()> statusImageText{"statusImageText"};
    // applyStatusItemSettings (style, animates, components as raw values) and
    // applyStatusStyleImage.
    Hook<void(const std::string& style, bool animates, const std::vector<std::string>& components)>
        applyStatusItemSettings{"applyStatusItemSettings"};
    Hook<void()> applyStatusStyleImage{"applyStatusStyleImage"};
    // The status item's StatusView: openingMenu = now, highlightState = the flag, redrawn.
    Hook<void(bool highlighted)> highlightStatusView{"highlightStatusView"};

    // ThemeModifierWindow.orderOut of the delegate's ThemeModificationPanel: closes the theme
    // editor, which saves the settings and the current theme, open or not.
    Hook<void()> closeThemeEditor{"closeThemeEditor"};
    // AppDelegate.setupUpdater: the updater's delegate, interval, feed and automatic download.
    Hook<void()> setupUpdater{"setupUpdater"};

    // The user-data export and import of the "Configuration" items, for the menu chosen from.
    // These are the menus' own and work from the start.
    Hook<void(PreferencesPopUp& menu)> exportFullSetup{"exportFullSetup", [](PreferencesPopUp& menu) { beginUserDataExport(menu); }};
    Hook<void(PreferencesPopUp& menu)> importFullSetup{"importFullSetup", [](PreferencesPopUp& menu) { beginUserDataImport(menu); }};

    // MARK: the shortcut recorder row

    // ShortcutTableButton.initForButton: a recorder row standing in for the button, which calls
    // the completion on the main queue with the recorded key shortcut (none when cleared) and
    // puts the button back by itself when cancelled. None until the recorder row exists.
    using ShortcutCompletion = std::function<void(std::shared_ptr<KeyShortcut>)>;
    Hook<std::shared_ptr<CustomButton>(const std::shared_ptr<CustomButton>& button, ShortcutCompletion completion)>
        makeShortcutTableButton{"makeShortcutTableButton"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, openAbout, currentStatusStyle, setCurrentStatusStyle, statusImageAnimates, statusImageText,
                          applyStatusItemSettings, applyStatusStyleImage, highlightStatusView, closeThemeEditor, setupUpdater,
                          exportFullSetup, importFullSetup, makeShortcutTableButton);
    }
};

// The one set of neighbours the menus call; tests put a fresh one in its place.
MenusNeighbours& menusNeighbours();

// Hands the layers below the menus what they make of them: a preset row's context menu and a
// device row's device menu. Start-up calls it once.
void connectMenus();
