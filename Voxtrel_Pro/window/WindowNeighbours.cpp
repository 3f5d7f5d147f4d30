#include "window/WindowNeighbours.h"

#include "platform/appkit/Popover.h"
#include "platform/foundation/Dispatch.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "shell/vxModelController.h"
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

void installStatusItemWindowNeighbours() {
    auto& neighbours = windowNeighbours();
    neighbours.statusItemWindowFrame = []() -> std::optional<appkit::Rect> {
        const auto& item = statusItem();
        if (!item || !item->view()) return std::nullopt;
        return item->windowFrame();
    };
    neighbours.rememberStatusOrigin = [](const appkit::Point& origin) { statusItemOrigin() = origin; };
    neighbours.setStatusHighlight = [](bool highlighted) {
        const auto view = statusItemView();
        if (!view) return;
        view->openingMenu = fnd::clock()->now();
        view->setHighlighted(highlighted);
    };
    neighbours.updateStatusTitle = [] {
        if (const auto view = statusItemView()) view->updateTitle();
    };
    neighbours.refresh = [](bool force) { modelController().refresh(force); };
}
