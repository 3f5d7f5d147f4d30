#include "platform/appkit/Slider.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "platform/appkit/Accessibility.h"

namespace appkit {

namespace {

// One notch of a mouse wheel, as Qt counts it.
constexpr int kNotchAngle = 120;
// The steps of Page Up and Page Down.
constexpr double kPageSteps = 10;

}  // namespace

Slider::Slider(QWidget* parent) : QWidget(parent) {
    setAccessibilityRole(*this, QAccessible::Slider);
    updateFocusPolicy();
}

Slider::~Slider() = default;

double Slider::clamped(double value, double low, double high) {
    if (!std::isfinite(value)) return low;
    if (high < low) return low;
    return value < low ? low : (value > high ? high : value);
}

void Slider::setMinValue(double value) {
    minValue_ = value;
    setDoubleValue(value_);
}

void Slider::setMaxValue(double value) {
    maxValue_ = value;
    setDoubleValue(value_);
}

void Slider::setDoubleValue(double value) {
    value_ = clamped(value, minValue_, maxValue_);
    update();
}

void Slider::setFrameRotation(double degrees) {
    const double wanted = degrees == 90 ? 90 : 0;
    if (wanted == rotation_) return;
    rotation_ = wanted;
    const QRect r = geometry();
    if (turned()) {
        setGeometry(r.x() - r.height(), r.y() + r.height() - r.width(), r.height(), r.width());
    } else {
        setGeometry(r.x() + r.width(), r.y() + r.height() - r.width(), r.height(), r.width());
    }
    update();
}

QSizeF Slider::boundsSize() const {
    return turned() ? QSizeF(height(), width()) : QSizeF(width(), height());
}

void Slider::setCell(std::unique_ptr<SliderCell> cell) {
    cell_ = std::move(cell);
    update();
}

QPointF Slider::boundsPoint(const QPointF& point) const {
    // Turned, the bounds' x runs up from the bottom and their y across from the left.
    return turned() ? QPointF(height() - point.y(), point.x()) : point;
}

double Slider::valueForPoint(const QPointF& point) const {
    const QSizeF bounds = boundsSize();
    const double x = boundsPoint(point).x();
    double low = 0, high = bounds.width();
    if (cell_) {
        low = cell_->knobRect(*this, bounds, minValue_).center().x();
        high = cell_->knobRect(*this, bounds, maxValue_).center().x();
    }
    if (!(high > low)) return minValue_;
    return minValue_ + clamped((x - low) / (high - low), 0, 1) * (maxValue_ - minValue_);
}

void Slider::paintEvent(QPaintEvent*) {
    if (!cell_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (turned()) {
        painter.translate(0, height());
        painter.rotate(-90);
    }
    cell_->draw(painter, *this, boundsSize());
    if (!hasFocus()) return;
    // The focus ring: only the keyboard gives a slider the focus.
    painter.resetTransform();
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    startTracking(event->position());
}

void Slider::startTracking(const QPointF& point) {
    tracking_ = true;
    trackTo(point);
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    if (tracking_) trackTo(event->position());
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    trackTo(event->position());
    tracking_ = false;
    if (cell_) cell_->stopTracking(*this);
}

void Slider::trackTo(const QPointF& point) { changeByPerson(valueForPoint(point)); }

void Slider::keyPressEvent(QKeyEvent* event) {
    if (!takesKeysAndWheel_) {
        event->ignore();
        return;
    }
    const double step = keyStep();
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right: changeByPerson(value_ + step); break;
        case Qt::Key_Down:
        case Qt::Key_Left: changeByPerson(value_ - step); break;
        case Qt::Key_PageUp: changeByPerson(value_ + kPageSteps * step); break;
        case Qt::Key_PageDown: changeByPerson(value_ - kPageSteps * step); break;
        case Qt::Key_Home: changeByPerson(minValue_); break;
        case Qt::Key_End: changeByPerson(maxValue_); break;
        default: event->ignore(); return;  // the window's own keys (Escape, a shortcut) go on to it
    }
    event->accept();
}

void Slider::wheelEvent(QWheelEvent* event) {
    if (!takesKeysAndWheel_) {
        event->ignore();
        return;
    }
    // Up and away from the person raises the value; so does a turn to the right (Qt counts it
    // negative, as it counts a turn to the left positive).
    const QPoint angle = event->angleDelta();
    int delta = angle.y() != 0 ? angle.y() : -angle.x();
    if (event->inverted()) delta = -delta;
    wheelRemainder_ += delta;
    const int notches = wheelRemainder_ / kNotchAngle;
    wheelRemainder_ -= notches * kNotchAngle;
    const double before = value_;
    if (notches != 0) changeByPerson(value_ + notches * keyStep());
    if (notches != 0 && value_ == before) {
        // At an end: what holds the slider (a scrolling table) takes the wheel.
        wheelRemainder_ = 0;
        event->ignore();
        return;
    }
    event->accept();
}

void Slider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFocusPolicy();
}

void Slider::focusInEvent(QFocusEvent* event) {
    // A window that becomes active hands the focus to the first of its widgets that Tab
    // reaches; the keys then stay the window's (its tables scroll with them) unless the person
    // had put the focus here before the window went inactive.
    if (event->reason() == Qt::ActiveWindowFocusReason && !focusGiven_) {
        clearFocus();
        return;
    }
    focusGiven_ = true;
    update();
    QWidget::focusInEvent(event);
}

void Slider::focusOutEvent(QFocusEvent* event) {
    // Losing it with the window or to a menu keeps it to come back to; moving it on does not.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) focusGiven_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void Slider::setTakesKeysAndWheel(bool takes) {
    takesKeysAndWheel_ = takes;
    updateFocusPolicy();
}

void Slider::updateFocusPolicy() {
    setFocusPolicy(takesKeysAndWheel_ && !size().isEmpty() ? Qt::TabFocus : Qt::NoFocus);
}

void Slider::changeByPerson(double value) {
    const double chosen = clamped(value, minValue_, maxValue_);
    if (chosen == value_) return;
    value_ = chosen;
    update();
    QAccessibleValueChangeEvent changed(this, value_);
    QAccessible::updateAccessibility(&changed);
    if (action_) action_(*this);
}

}  // namespace appkit
