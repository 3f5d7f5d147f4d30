#include "platform/appkit/Slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "platform/appkit/Accessibility.h"

namespace appkit {

Slider::Slider(QWidget* parent) : QWidget(parent) { setAccessibilityRole(*this, QAccessible::Slider); }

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

void Slider::trackTo(const QPointF& point) {
    const double value = valueForPoint(point);
    if (value == value_) return;
    value_ = value;
    update();
    if (action_) action_(*this);
}

}  // namespace appkit
