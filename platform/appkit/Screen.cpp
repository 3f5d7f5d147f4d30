/*
 * Lists the desktop's screens in points with y up and picks the one a window frame lies on.
 * screens() builds its list anew from Qt at each call unless a fixed set is installed.
 * screenForFrame() goes through screens(), so a fixed set governs both.
 */
#include "platform/appkit/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/appkit/QtGeometry.h"

namespace appkit {

namespace {

std::optional<std::vector<Screen>>& fixedScreens() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto* fixed = new std::optional<std::vector<Screen>>;
    return *fixed;
}

double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(maxX(a), maxX(b)) - std::max(minX(a), minX(b));
    const double h = std::min(maxY(a), maxY(b)) - std::max(minY(a), minY(b));
    // Both sides are tested before multiplying: for rectangles apart both ways, gaps of -10 and -5
    // would otherwise give an area of 50.
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::vector<Screen> screens() {
    if (fixedScreens()) return *fixedScreens();
    std::vector<Screen> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) return result;
    // The primary screen first, as the platform lists it.
    QList<QScreen*> all = QGuiApplication::screens();
    all.removeAll(const_cast<QScreen*>(primary));
    all.prepend(const_cast<QScreen*>(primary));
    for (const QScreen* screen : all) {
        result.push_back({frameForQtGeometry(screen->geometry(), primaryScreenHeight(), false),
                          frameForQtGeometry(screen->availableGeometry(), primaryScreenHeight(), false)});
    }
    return result;
}

std::optional<Screen> screenForFrame(const Rect& frame) {
    const auto all = screens();
    std::optional<Screen> best;
    double bestArea = 0;
    for (const auto& screen : all) {
        const double area = overlap(frame, screen.frame);
        // Strictly greater, so of equal shares the earlier screen wins, and a zero overlap picks
        // none.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best) return best;
    // A window without area (no height yet) is on the screen that holds its origin.
    for (const auto& screen : all) {
        const Point origin{frame.x, frame.y};
        // Edges count as inside, so an origin on a shared edge goes to the earlier screen.
        if (origin.x >= minX(screen.frame) && origin.x <= maxX(screen.frame) && origin.y >= minY(screen.frame) &&
            origin.y <= maxY(screen.frame)) {
            return screen;
        }
    }
    return std::nullopt;
}

void setScreensForTesting(std::optional<std::vector<Screen>> fixed) { fixedScreens() = std::move(fixed); }

}  // namespace appkit
