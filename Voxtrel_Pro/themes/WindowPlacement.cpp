/*
 * Each public function picks a desired top-left corner within the screen's available area, and
 * moveFrameInside then shrinks and clamps the window, so it decides the final place.
 */
#include "themes/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The gap between a window and the one it opens beside.
constexpr int kGap = 8;

const QScreen* screenAt(const QRect& place, const QWidget& window) {
    // A centre that lies on no screen falls back to the window's own screen, then the primary one,
    // which can be null.
    if (const QScreen* screen = QGuiApplication::screenAt(place.center())) return screen;
    return window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
}

// Frame and contents move together; the frame's size is what must fit.
void moveFrameInside(QWidget& window, QPoint topLeft, const QRect& area) {
    const QRect frame = window.frameGeometry();
    const QSize margins = frame.size() - window.size();
    const QSize fitting = frame.size().boundedTo(area.size());
    if (fitting != frame.size()) window.resize(fitting - margins);
    // Measured again, since a minimum size can keep the window larger than asked.
    const QSize size = window.frameGeometry().size();
    // The inner max keeps clamp's upper bound from dropping below its lower one; a window still
    // too wide starts at the left edge.
    const int x = std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int y = std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    window.move(x, y);
}

}  // namespace

void placeBeside(QWidget& window, const QRect& beside) {
    const QScreen* screen = screenAt(beside, window);
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const int width = window.frameGeometry().width();
    int x = beside.right() + 1 + kGap;
    // With an area 1920 wide from 0, a neighbour at 1000 to 1599 and a width of 400, 1608 + 400
    // exceeds 1920, so x becomes 592.
    if (x + width > area.right() + 1) x = beside.left() - kGap - width;
    moveFrameInside(window, {x, beside.top()}, area);
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    moveFrameInside(window, frame.topLeft(), area);
}
