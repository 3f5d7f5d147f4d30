// What the main window asks of the parts of the application it cannot reach itself: the model
// controller, the about window, the preferences and stage menus (built after the window), and
// the theme editor of the application delegate. Start-up installs each real operation once its
// owner exists; until then nothing opens and every action does nothing. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace appkit {
class Menu;
class Window;
}  // namespace appkit
class EffectViewContainer;

struct WindowNeighbours {
    // vxModelController.refresh of modelController. Until start-up installs it, mainMenuWindow
    // is only placed again (windowDidMove).
    std::function<void(bool force)> refresh;

    // A new AboutWindow; none until the shell can make one.
    std::function<std::unique_ptr<appkit::Window>()> makeAboutWindow = [] {
        return std::unique_ptr<appkit::Window>();
    };
    // A new PreferencesPopUp with the title; none until the menus exist.
    std::function<std::shared_ptr<appkit::Menu>(const std::string& title)> makePreferencesPopUp =
        [](const std::string&) { return std::shared_ptr<appkit::Menu>(); };
    // Gives the effects container's action button a new PluginPopupMenu as its menu and
    // refreshes it once (update).
    std::function<void(EffectViewContainer& container)> attachEffectsAddMenu = [](EffectViewContainer&) {};

    // Whether the theme editor window of the application delegate is visible, and closing it
    // (ThemeModifierWindow.orderOut).
    std::function<bool()> themeEditorIsVisible = [] { return false; };
    std::function<void()> closeThemeEditor = [] {};
    // Closes every popover on show (openPopovers) and the shared tooltip; the themes' own
    // operations unless replaced.
    std::function<void()> closePopovers;
    std::function<void()> closeToolTip;

    WindowNeighbours();
};

// The one set of neighbours the main window calls; tests put a fresh one in its place.
WindowNeighbours& windowNeighbours();
