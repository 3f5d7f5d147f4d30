// The screens as the window code sees them: frames in screen points, y up from the lower-left
// corner of the primary screen (the first). They come from Qt's screens, flipped; tests put a
// fixed set in their place (a 1440 × 900 screen, say). Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "platform/appkit/Geometry.h"

namespace appkit {

struct Screen {
    Screen(const Rect& frame, std::optional<Rect> visibleFrame = std::nullopt)
        : frame(frame), visibleFrame(visibleFrame) {}

    Rect frame;
    // The part the desktop's panels leave to windows; none: the whole frame.
    std::optional<Rect> visibleFrame;
    bool operator==(const Screen&) const = default;
};

// The part of the screen windows may use.
inline Rect visibleFrameOf(const Screen& screen) { return screen.visibleFrame.value_or(screen.frame); }

// Every screen, the primary one first; none without a screen.
std::vector<Screen> screens();
// The screen a window of that frame is on: the one that holds the largest part of it, else the
// one holding its origin; none when no screen does (a window off every screen).
std::optional<Screen> screenForFrame(const Rect& frame);

// Test seam: a fixed set of screens in place of Qt's; none restores Qt's.
void setScreensForTesting(std::optional<std::vector<Screen>> fixed);

}  // namespace appkit
