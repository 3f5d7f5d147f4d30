// What the containers and chain tables ask of the main window, which is built on top of them:
// its two containers, where a container's row lies in the window's table of containers, the
// window's frame height and content view, and its floating drag window. The main window fills
// these when it is made; until then there is none, and every entry answers so. Main queue only.
#pragma once

#include <functional>
#include <optional>

#include "platform/appkit/Events.h"
#include "platform/appkit/Geometry.h"

class CustomContainer;
class QWidget;

struct MainWindowLinks {
    std::function<CustomContainer*()> effectsContainer = [] { return nullptr; };
    std::function<CustomContainer*()> presetsContainer = [] { return nullptr; };
    // The rectangle of the container's row in the table of containers; none without a row.
    std::function<std::optional<appkit::Rect>(const CustomContainer&)> containerRowRect =
        [](const CustomContainer&) { return std::optional<appkit::Rect>(); };
    std::function<double()> frameHeight = [] { return 0.0; };
    std::function<QWidget*()> contentView = [] { return nullptr; };
    // Passes a mouse-up on to the floating drag window, when the window has one.
    std::function<void(const appkit::Event&)> floatingWindowMouseUp = [](const appkit::Event&) {};
};

// The one set of links; tests put their own in its place.
MainWindowLinks& mainWindowLinks();
