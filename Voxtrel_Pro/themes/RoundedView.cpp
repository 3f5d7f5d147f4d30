#include "themes/RoundedView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <map>
#include <tuple>

#include "themes/ElementSizes.h"
#include "themes/RoundedFill.h"
#include "themes/ThemeModel.h"

namespace {

QPainterPath roundedPath(const QRectF& bounds, double radius) {
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

// The mask of a view of this size and radius. Turning the outline into a region walks every line
// of it, and the containers take the same few sizes again and again as the window opens: the
// last masks made are kept, by size and radius, the whole let go once it holds this many.
constexpr std::size_t kKeptMasks = 16;

QRegion roundedMask(const QSize& size, double radius) {
    static auto* kept = new std::map<std::tuple<int, int, double>, QRegion>;
    const auto key = std::make_tuple(size.width(), size.height(), radius);
    if (const auto found = kept->find(key); found != kept->end()) return found->second;
    if (kept->size() >= kKeptMasks) kept->clear();
    const QRegion mask(roundedPath(QRectF(QPointF(0, 0), QSizeF(size)), radius).toFillPolygon().toPolygon());
    return kept->emplace(key, mask).first->second;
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
    setMask(roundedMask(size(), cornerRadius_));
}
