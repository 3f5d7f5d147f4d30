#include "window/WindowNeighbours.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"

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
}
