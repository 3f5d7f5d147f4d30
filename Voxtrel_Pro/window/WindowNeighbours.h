// What the main window asks of the parts of the application it cannot reach itself: the about
// window, the stage menus (built after the window), and the theme editor of the application
// delegate. The gear's preferences menu is the shell's (shellNeighbours().makePreferencesPopUp). Start-up installs each real operation once its owner exists; until then
// nothing opens and every action does nothing. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/Hook.h"

namespace appkit {
class Menu;
class Window;
}  // namespace appkit
class EffectViewContainer;

struct WindowNeighbours {
    // A new AboutWindow; none until the shell can make one.
    Hook<std::unique_ptr<appkit::Window>()> makeAboutWindow{"makeAboutWindow"};
    // Gives the effects container's action button a new PluginPopupMenu as its menu
    // (container.actionButtonMenu) and refreshes it once (update).
    Hook<void(EffectViewContainer& container)> attachEffectsAddMenu{"attachEffectsAddMenu"};
    // Makes that menu the add-plug-in menu of a chain: the add-plug-in flags (addPluginMenuFlags)
    // and the chain's storage id, with no stage id; rebuilds its items (buildMenu) when
    // `rebuild` is set. False, changing nothing, when the menu is no PluginPopupMenu.
    Hook<bool(appkit::Menu& menu, const std::string& storageID, bool rebuild)> setUpEffectsAddMenu{
        "setUpEffectsAddMenu"};

    // Closes the theme editor window of the application delegate (ThemeModifierWindow.orderOut),
    // which saves the settings and the current theme, open or not.
    Hook<void()> closeThemeEditor{"closeThemeEditor"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, makeAboutWindow, attachEffectsAddMenu, setUpEffectsAddMenu, closeThemeEditor);
    }
};

// The one set of neighbours the main window calls; tests put a fresh one in its place.
WindowNeighbours& windowNeighbours();
