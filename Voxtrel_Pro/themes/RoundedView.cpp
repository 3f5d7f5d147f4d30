#include "themes/RoundedView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "themes/ElementSizes.h"
#include "themes/RoundedFill.h"
#include "themes/ThemeModel.h"

namespace {

QPainterPath roundedPath(const QRectF& bounds, double radius) {
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

}  // namespace

RoundedView::RoundedView(const appkit::Rect& frame)
    : View(frame), bgColour_(colourForKey("Main Container(s) Border: Colour")),
      cornerRadius_(elementSize(ElementSize::cornerRadius)) {
    updateMask();
}

void RoundedView::setBgColour(const QColor& colour) {
    bgColour_ = colour;
    update();
}

void RoundedView::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    updateMask();
    update();
}

void RoundedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, rect(), cornerRadius_, bgColour_);
}

void RoundedView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void RoundedView::updateMask() {
    if (cornerRadius_ <= 0 || width() <= 0 || height() <= 0) {
        clearMask();
        return;
    }
    setMask(QRegion(roundedPath(QRectF(rect()), cornerRadius_).toFillPolygon().toPolygon()));
}
