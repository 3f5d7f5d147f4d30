// What the main window asks of the parts of the application it cannot reach itself: the model
// controller, the about window, the preferences and stage menus (built after the window), and
// the theme editor of the application delegate. Start-up installs each real operation once its
// owner exists; until then nothing opens and every action does nothing. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/Hook.h"

namespace appkit {
class Menu;
class Window;
}  // namespace appkit
class EffectViewContainer;

struct WindowNeighbours {
    // vxModelController.refresh of modelController. Until start-up installs it, mainMenuWindow
    // is only placed again (windowDidMove).
    Hook<void(bool force)> refresh{"refresh", placeMainMenuWindow};

    // A new AboutWindow; none until the shell can make one.
    Hook<std::unique_ptr<appkit::Window>()> makeAboutWindow{"makeAboutWindow"};
    // A new PreferencesPopUp with the title; none until the menus exist.
    Hook<std::shared_ptr<appkit::Menu>(const std::string& title)> makePreferencesPopUp{"makePreferencesPopUp"};
    // Gives the effects container's action button a new PluginPopupMenu as its menu and
    // refreshes it once (update).
    Hook<void(EffectViewContainer& container)> attachEffectsAddMenu{"attachEffectsAddMenu"};

    // Whether the theme editor window of the application delegate is visible, and closing it
    // (ThemeModifierWindow.orderOut).
    Hook<bool()> themeEditorIsVisible{"themeEditorIsVisible"};
    Hook<void()> closeThemeEditor{"closeThemeEditor"};
    // Closes every popover on show (openPopovers) and the shared tooltip; the themes' own
    // operations unless replaced.
    Hook<void()> closePopovers{"closePopovers", closeOpenPopovers};
    Hook<void()> closeToolTip{"closeToolTip", closeTheToolTip};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, refresh, makeAboutWindow, makePreferencesPopUp, attachEffectsAddMenu, themeEditorIsVisible,
                          closeThemeEditor, closePopovers, closeToolTip);
    }

private:
    static void placeMainMenuWindow(bool force);
    static void closeOpenPopovers();
    static void closeTheToolTip();
};

// The one set of neighbours the main window calls; tests put a fresh one in its place.
WindowNeighbours& windowNeighbours();
