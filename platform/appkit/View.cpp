#include "platform/appkit/View.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/Window.h"

namespace appkit {

void placeInParent(QWidget& widget, const Rect& frame);

namespace {

// The height that a widget's children measure their y from.
double coordinateHeight(const QWidget& widget) {
    if (const auto* view = qobject_cast<const View*>(&widget)) return view->frame().height;
    if (const auto* window = dynamic_cast<const Window*>(&widget)) return window->frame().height;
    return widget.height();
}

bool parentMeasuresDown(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    return parent == nullptr || measuresDown(*parent);
}

double parentHeight(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    return parent ? coordinateHeight(*parent) : 0;
}

// A point of the widget's own coordinates as Qt measures it there, and back.
QPointF qtLocal(const QWidget& widget, const Point& p) {
    return measuresDown(widget) ? QPointF(p.x, p.y) : QPointF(p.x, coordinateHeight(widget) - p.y);
}

Point platformLocal(const QWidget& widget, const QPointF& q) {
    return measuresDown(widget) ? Point{q.x(), q.y()} : Point{q.x(), coordinateHeight(widget) - q.y()};
}

// Where a point of the widget (or of the window's y-up base coordinates) lies on the screen.
QPointF globalOf(const QWidget* from, const QWidget& fallbackWindowOf, const Point& p) {
    if (from) return from->mapToGlobal(qtLocal(*from, p));
    const QWidget* window = fallbackWindowOf.window();
    return window->mapToGlobal(QPointF(p.x, coordinateHeight(*window) - p.y));
}

Point fromGlobal(const QWidget* to, const QWidget& fallbackWindowOf, const QPointF& global) {
    if (to) return platformLocal(*to, to->mapFromGlobal(global));
    const QWidget* window = fallbackWindowOf.window();
    const QPointF q = window->mapFromGlobal(global);
    return {q.x(), coordinateHeight(*window) - q.y()};
}

}  // namespace

bool measuresDown(const QWidget& widget) {
    if (const auto* view = qobject_cast<const View*>(&widget)) return view->isFlipped();
    return true;
}

View::View(const Rect& frame) : frame_(frame) { applyGeometry(); }

View::View(const Rect& frame, ViewHolder* holder) : QWidget(holder), frame_(frame), holder_(holder) { applyGeometry(); }

bool View::showsAnyPart() const {
    QRect area = rect();
    const QWidget* widget = this;
    while (!area.isEmpty() && !widget->isWindow() && widget->parentWidget()) {
        area.translate(widget->pos());
        widget = widget->parentWidget();
        area &= widget->rect();
    }
    return !area.isEmpty();
}

void View::redrawIfShown() {
    // Qt ignores a redraw asked of a view it does not show; the walk up the ancestors is the
    // dearer test, so it comes second (rows are mostly set up in a hidden window).
    if (isVisible() && showsAnyPart()) update();
}

bool View::event(QEvent* event) {
    if (event->type() == QEvent::UpdateLater && !showsAnyPart()) return true;
    return QWidget::event(event);
}

View::~View() {
    for (const auto& shown : shared_) {
        if (!shown || shown->parentWidget() != this) continue;
        if (auto* view = qobject_cast<View*>(shown.data())) {
            view->returnToHolder();
        } else {
            shown->setParent(nullptr);
        }
    }
}

void View::returnToHolder() {
    setParent(holder_ ? static_cast<QWidget*>(holder_.data()) : nullptr);
    applyGeometry();
}

void View::applyGeometry() {
    const QRect geometry = qtGeometryForFrame(frame_, parentHeight(*this), parentMeasuresDown(*this));
    // Layout passes place most views where they already are; Qt would still do the work of a
    // move. A view never placed yet is placed all the same: its default geometry may match.
    if (geometry == this->geometry() && testAttribute(Qt::WA_Moved) && testAttribute(Qt::WA_Resized)) return;
    setGeometry(geometry);
}

void View::setFrame(const Rect& frame) {
    setFrameOrigin({frame.x, frame.y});
    setFrameSize({frame.width, frame.height});
}

void View::setFrameOrigin(const Point& origin) {
    frame_.x = origin.x;
    frame_.y = origin.y;
    applyGeometry();
}

void View::setFrameSize(const Size& size) {
    const double oldHeight = frame_.height;
    // Plain children keep their frames; read them while the old height still applies.
    std::vector<std::pair<QWidget*, Rect>> plain;
    const bool replace = !isFlipped() && size.height != oldHeight;
    if (replace) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<View*>(child) == nullptr) plain.emplace_back(child, frameOf(*child));
        }
    }
    frame_.width = size.width;
    frame_.height = size.height;
    applyGeometry();
    if (!replace) return;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* view = qobject_cast<View*>(child)) view->applyGeometry();
    }
    for (const auto& [child, frame] : plain) placeInParent(*child, frame);
}

View* View::superview() const { return qobject_cast<View*>(parentWidget()); }

void View::addSubview(QWidget* view) {
    if (view == nullptr) return;
    const bool hiddenOnPurpose = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
    const Rect frame = frameOf(*view);
    view->setParent(this);
    placeInParent(*view, frame);
    view->setVisible(!hiddenOnPurpose);
}

void View::addSharedSubview(QWidget* view) {
    if (view == nullptr) return;
    std::erase_if(shared_, [](const QPointer<QWidget>& p) { return p.isNull(); });
    if (std::find(shared_.begin(), shared_.end(), view) == shared_.end()) shared_.emplace_back(view);
    addSubview(view);
}

void View::removeFromSuperview() {
    if (parentWidget() == nullptr || parentWidget() == holder_) return;
    returnToHolder();
}

// MARK: holder

ViewHolder::ViewHolder(QWidget* parent) : QWidget(parent) { hide(); }

ViewHolder::~ViewHolder() {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setParent(nullptr);
}

void ViewHolder::hold(View& view) {
    view.holder_ = this;
    if (view.parentWidget() == nullptr) view.returnToHolder();
}

void View::mouseDown(const Event&) { passedOn_ = true; }
void View::mouseUp(const Event&) { passedOn_ = true; }
void View::mouseDragged(const Event&) { passedOn_ = true; }

void View::mousePressEvent(QMouseEvent* event) {
    if (!deliver(*event, EventType::leftMouseDown, &View::mouseDown)) QWidget::mousePressEvent(event);
}

void View::mouseReleaseEvent(QMouseEvent* event) {
    if (!deliver(*event, EventType::leftMouseUp, &View::mouseUp)) QWidget::mouseReleaseEvent(event);
}

void View::mouseMoveEvent(QMouseEvent* event) {
    if (!deliver(*event, EventType::leftMouseDragged, &View::mouseDragged)) QWidget::mouseMoveEvent(event);
}

bool View::deliver(QMouseEvent& event, EventType type, void (View::*handler)(const Event&)) {
    const auto e = mouseEventForQt(event, CommandSide::unknown);
    if (!e || e->type != type) return false;
    passedOn_ = false;
    (this->*handler)(*e);
    event.setAccepted(!passedOn_);
    return true;
}

void placeInParent(QWidget& widget, const Rect& frame) {
    if (auto* view = qobject_cast<View*>(&widget)) {
        view->frame_ = frame;
        view->applyGeometry();
        return;
    }
    widget.setGeometry(qtGeometryForFrame(frame, parentHeight(widget), parentMeasuresDown(widget)));
}

Rect frameOf(const QWidget& widget) {
    if (const auto* view = qobject_cast<const View*>(&widget)) return view->frame();
    return frameForQtGeometry(widget.geometry(), parentHeight(widget), parentMeasuresDown(widget));
}

void setFrameOriginOf(QWidget& widget, const Point& origin) {
    if (auto* view = qobject_cast<View*>(&widget)) return view->setFrameOrigin(origin);
    const Rect frame = frameOf(widget);
    placeInParent(widget, {origin.x, origin.y, frame.width, frame.height});
}

void setFrameSizeOf(QWidget& widget, const Size& size) {
    if (auto* view = qobject_cast<View*>(&widget)) return view->setFrameSize(size);
    const Rect frame = frameOf(widget);
    placeInParent(widget, {frame.x, frame.y, size.width, size.height});
}

void stackOnTop(QWidget& parent, const std::vector<QWidget*>& views) {
    // The stacking wanted: the other children as they lie, then the views given.
    std::vector<QWidget*> wanted;
    const QObjectList& children = parent.children();
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && std::find(views.begin(), views.end(), widget) == views.end()) wanted.push_back(widget);
    }
    wanted.insert(wanted.end(), views.begin(), views.end());
    std::vector<qsizetype> at;  // where each wanted widget lies now
    for (QWidget* widget : wanted) at.push_back(children.indexOf(widget));

    // The longest run of wanted widgets already in order stays; the rest move.
    const std::size_t count = wanted.size();
    std::vector<int> length(count, 1), previous(count, -1);
    int last = -1;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (at[j] < at[i] && length[j] + 1 > length[i]) {
                length[i] = length[j] + 1;
                previous[i] = static_cast<int>(j);
            }
        }
        if (last < 0 || length[i] > length[last]) last = static_cast<int>(i);
    }
    std::vector<bool> stays(count, false);
    for (int i = last; i >= 0; i = previous[i]) stays[i] = true;
    // From the top down, each widget that moves goes just under the one above it.
    for (std::size_t i = count; i-- > 0;) {
        if (stays[i]) continue;
        if (i + 1 == count) {
            wanted[i]->raise();
        } else {
            wanted[i]->stackUnder(wanted[i + 1]);
        }
    }
}

Point convertPoint(const Point& point, const QWidget* from, const QWidget& to) {
    return fromGlobal(&to, to, globalOf(from, to, point));
}

Rect convertRect(const Rect& rect, const QWidget* from, const QWidget& to) {
    // Two opposite corners, so a flip on either side gives the right origin.
    const Point a = convertPoint({rect.x, rect.y}, from, to);
    const Point b = convertPoint({rect.x + rect.width, rect.y + rect.height}, from, to);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Point mouseLocationInWindow(const QWidget& widget) {
    return fromGlobal(nullptr, widget, qtPointForScreen(mouseLocation()));
}

void releaseSharedWidget(QWidget* widget) {
    if (widget == nullptr) return;
    if (auto* view = qobject_cast<View*>(widget)) {
        view->released_ = true;
        view->didRelease();
    }
    if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) {
        delete widget;
        return;
    }
    widget->hide();
    // A view that has a holder in its own window waits there: taking a widget out of its window
    // makes Qt walk the whole focus chain of that window, and a rebuilt chain lets go of every
    // row it had. The holder is never shown, and it lets its views go before it goes itself.
    auto* view = qobject_cast<View*>(widget);
    QWidget* holder = view ? view->holder_.data() : nullptr;
    if (holder != nullptr && holder->window() == widget->window()) {
        if (widget->parentWidget() != holder) widget->setParent(holder);
    } else {
        widget->setParent(nullptr);
    }
    widget->deleteLater();
}

}  // namespace appkit
