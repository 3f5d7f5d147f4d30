// What the theme editor asks of the main window, which is built after the themes: laying the
// window out anew after a layout switch changed. The main window installs its operations;
// until then there is no window and every entry does nothing. Main queue only.
#pragma once

#include <functional>

struct ThemeNeighbours {
    // Sets or clears mainMenuWindow's live-resize flag (isLiveResize).
    std::function<void(bool)> setIsLiveResize = [](bool) {};
    // Grows mainMenuWindow's frame by the points in width and in height (shrinks it for a
    // negative value), redisplaying.
    std::function<void(double points)> growFrame = [](double) {};
    // MainMenuWindow.resized of mainMenuWindow.
    std::function<void()> resized = [] {};
};

// The one set of neighbours the theme editor calls; tests put a fresh one in its place.
ThemeNeighbours& themeNeighbours();
