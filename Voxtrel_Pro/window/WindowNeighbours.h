// What the main window asks of the parts of the application it cannot reach itself: the status
// item it hangs from, the about window, the preferences and stage menus
// (built after the window), and the theme editor of the application delegate. Start-up installs
// each real operation once its owner exists; until then there is no status item (the window
// hangs from the screen's origin), nothing opens and every action does nothing. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Geometry.h"

namespace appkit {
class Menu;
class Window;
}  // namespace appkit
class EffectViewContainer;

struct WindowNeighbours {
    // The frame of the status item's window in screen points; none without one.
    std::function<std::optional<appkit::Rect>()> statusItemWindowFrame = [] {
        return std::optional<appkit::Rect>();
    };
    // Remembers where the status item's window is (the status item's remembered origin).
    std::function<void(const appkit::Point& origin)> rememberStatusOrigin = [](const appkit::Point&) {};
    // StatusView.highlightState of the status item: set, the opening time noted, redrawn.
    std::function<void(bool highlighted)> setStatusHighlight = [](bool) {};
    // StatusView.updateTitle of the status item.
    std::function<void()> updateStatusTitle = [] {};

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

    // Closes the theme editor window of the application delegate (ThemeModifierWindow.orderOut),
    // which saves the settings and the current theme, open or not.
    std::function<void()> closeThemeEditor = [] {};
};

// The one set of neighbours the main window calls; tests put a fresh one in its place.
WindowNeighbours& windowNeighbours();
// The window's own neighbours from the status item of the shell: the item's window frame and
// remembered origin, its highlight and title.
void installStatusItemWindowNeighbours();
