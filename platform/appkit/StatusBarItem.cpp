/*
 * Turns tray clicks into mouse-downs for the item's view and finds where its menu hangs.
 * deliverClick stores the click before the view runs, so a menu opened from the view's handler can
 * fall back on that click's pointer when the tray gives no geometry. Frames are in y-up screen
 * points and become Qt's y-down ones only when the menu is placed.
 */
#include "platform/appkit/StatusBarItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include "platform/appkit/QtGeometry.h"

namespace appkit {

std::optional<fnd::Rect> StatusBarItem::windowFrame() const {
    if (auto frame = geometry()) return frame;
    // The empty frame's origin is the pointer itself: a click at (300, 1050) gives {300, 1050, 0,
    // 0}.
    if (lastClick_ && lastClick_->location) return fnd::Rect{lastClick_->location->x, lastClick_->location->y, 0, 0};
    return std::nullopt;
}

void StatusBarItem::popUpStatusItemMenu(const std::function<void(QPointF location)>& popUp) const {
    // A frame's origin is its lower left corner: the menu hangs from there.
    const auto frame = windowFrame();
    // With neither geometry nor a located click, popUp still runs, at (0, 0).
    popUp(frame ? qtPointForScreen({frame->x, frame->y}) : QPointF());
}

void StatusBarItem::drawStatusBarBackgroundInRect(QPainter& painter, const QRectF& rect, bool withHighlight) const {
    if (!withHighlight) return;
    painter.fillRect(rect, QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
}

void StatusBarItem::deliverClick(const StatusBarClick& click) {
    // A click without a location replaces an earlier one that had it, so windowFrame never uses a
    // stale pointer.
    lastClick_ = click;
    Event event;
    event.modifierFlags = click.modifierFlags | kEventModifierDeviceBitsPresent;
    switch (click.kind) {
    case StatusBarClickKind::left:
    case StatusBarClickKind::doubleClick:
        event.type = EventType::leftMouseDown;
        setCurrentEventType(event.type);
        break;
    case StatusBarClickKind::right:
        event.type = EventType::rightMouseDown;
        setCurrentEventType(event.type);
        break;
    case StatusBarClickKind::middle:
    case StatusBarClickKind::unknown:
        event.type = EventType::leftMouseDown;
        setCurrentEventType(std::nullopt);
        break;
    }
    // The view may replace itself while it handles the click.
    const auto view = view_;
    if (!view) return;
    if (click.kind == StatusBarClickKind::right) {
        view->rightMouseDown(event);
    } else {
        view->mouseDown(event);
    }
}

void NullStatusBarItem::setImage(const QIcon& newIcon) {
    icon = newIcon;
    ++imageCount;
}

}  // namespace appkit
