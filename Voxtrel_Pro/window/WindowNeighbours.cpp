#include "window/WindowNeighbours.h"

#include "platform/appkit/Popover.h"
#include "themes/Globals.h"
#include "themes/ToolTipPopOver.h"
#include "window/MainMenuWindow.h"

void WindowNeighbours::placeMainMenuWindow(bool) {
    if (const auto& window = mainMenuWindow()) window->windowDidMove();
}

void WindowNeighbours::closeOpenPopovers() {
    // Closing a popover may take it out of the list: close a copy.
    const auto shown = openPopovers();
    for (const auto& popover : shown) {
        if (popover) popover->close();
    }
}

void WindowNeighbours::closeTheToolTip() { closeSharedToolTip(); }

WindowNeighbours& windowNeighbours() {
    static auto* neighbours = new WindowNeighbours;  // lives as long as the process
    return *neighbours;
}
