#include "platform/appkit/Popover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/appkit/Accessibility.h"

namespace appkit {

namespace {

// Where the window goes for an anchor rectangle in global coordinates.
QPoint placement(const QRectF& anchor, QSize size, RectEdge edge) {
    const qreal w = size.width(), h = size.height();
    QPointF origin;
    switch (edge) {
    case RectEdge::minY: origin = {anchor.center().x() - w / 2, anchor.bottom()}; break;
    case RectEdge::maxY: origin = {anchor.center().x() - w / 2, anchor.top() - h}; break;
    case RectEdge::minX: origin = {anchor.left() - w, anchor.center().y() - h / 2}; break;
    case RectEdge::maxX: origin = {anchor.right(), anchor.center().y() - h / 2}; break;
    }
    return {static_cast<int>(std::lround(origin.x())), static_cast<int>(std::lround(origin.y()))};
}

// Moves the window's rectangle into the screen's available area where it fits.
QPoint keptOnScreen(QPoint origin, QSize size, const QScreen* screen) {
    if (screen == nullptr) return origin;
    const QRect area = screen->availableGeometry();
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return origin;
}

}  // namespace

// Tells the popover when its window was hidden.
class Popover::CloseWatcher final : public QObject {
public:
    explicit CloseWatcher(Popover& popover) : popover_(popover) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) popover_.windowDidHide();
        return false;
    }

private:
    Popover& popover_;
};

Popover::Popover(Qt::WindowFlags windowType)
    : window_(new QWidget(nullptr, windowType | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)),
      watcher_(new CloseWatcher(*this)) {
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    setAccessibilityRole(*window_, windowType == Qt::ToolTip ? QAccessible::ToolTip : QAccessible::Window);
    // The window owns the watcher: this object may go while the watcher is being called.
    watcher_->setParent(window_);
    window_->installEventFilter(watcher_);
}

Popover::~Popover() {
    // Whoever closed the popover may be running inside its window's own event handling; the
    // window outlives this object for a while, and nothing may call back into it meanwhile.
    if (!window_) return;
    if (watcher_) window_->removeEventFilter(watcher_);
    window_->deleteLater();
}

Popover::ObserverToken Popover::addDidCloseObserver(std::function<void()> observer) {
    return closeObservers_.add(std::move(observer));
}

void Popover::removeDidCloseObserver(ObserverToken token) { closeObservers_.remove(token); }

void Popover::windowDidHide() {
    // An observer may drop the last reference to this popover, or remove observers.
    const auto keep = weak_from_this().lock();
    closeObservers_.notify(fnd::everyObserver, [](const std::function<void()>& observer) {
        if (observer) observer();
    });
}

void Popover::setContentView(QWidget* view) {
    if (content_ == view || !window_) return;
    if (content_) content_->deleteLater();
    content_ = view;
    if (!view) return;
    // Read as what it shows.
    window_->setAccessibleName(view->accessibleName());
    view->setParent(window_);
    view->move(0, 0);
    view->show();
}

void Popover::show(const QRect& rect, QWidget* view, RectEdge preferredEdge) {
    if (!view || !content_ || !window_) return;
    const QSize size = content_->size();
    window_->resize(size);
    // A content view with a shape (a rounded view) gives the window that shape.
    if (content_->mask().isEmpty()) {
        window_->clearMask();
    } else {
        window_->setMask(content_->mask());
    }
    const QRectF anchor(QPointF(view->mapToGlobal(rect.topLeft())), QSizeF(rect.size()));
    const QPoint origin = placement(anchor, size, preferredEdge);
    QScreen* screen = QGuiApplication::screenAt(anchor.center().toPoint());
    window_->move(keptOnScreen(origin, size, screen ? screen : view->screen()));
    window_->show();
}

void Popover::close() {
    if (window_) window_->hide();
}

bool Popover::isShown() const { return window_ && window_->isVisible(); }

}  // namespace appkit
