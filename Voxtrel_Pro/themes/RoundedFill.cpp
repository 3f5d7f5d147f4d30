#include "themes/RoundedFill.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace {

bool isWholePixels(double value) { return value == std::floor(value); }

// The corners are filled apart only where that provably gives the same pixels: coverage is
// counted alike for an edge wherever the rest of the path lies, a pixel outside the corner
// squares is wholly inside the shape, and an opaque colour over what is there writes that colour
// whether a rectangle or a path covers the pixel. A shape only a few lines taller than its
// corners fills faster in one piece.
bool cornersFillApart(const QPainter& painter, const QRect& bounds, int corner, const QColor& colour) {
    if (colour.alpha() != 255 || painter.opacity() != 1.0 || !painter.testRenderHint(QPainter::Antialiasing)) return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || !isWholePixels(transform.dx()) || !isWholePixels(transform.dy()))
        return false;
    // Straight edges between the corners: the radius is then taken as given, the points of each
    // corner lie on its side of the middle, and a corner's copy keeps clear of the other corners.
    constexpr int kLinesBetweenCorners = 64;
    return corner > 0 && bounds.width() > 3 * corner + 2 && bounds.height() > 3 * corner + 2 &&
           bounds.height() - 2 * corner >= kLinesBetweenCorners;
}

}  // namespace

void fillRoundedRect(QPainter& painter, const QRect& bounds, double radius, const QColor& colour) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(bounds), radius, radius);
    const int corner = radius > 0 ? static_cast<int>(std::ceil(radius)) : 0;
    if (!cornersFillApart(painter, bounds, corner, colour)) {
        painter.fillPath(shape, colour);
        return;
    }

    // Each corner through a copy of the path whose far half is moved, by whole pixels, to two
    // pixels beyond the corner's square: the corner's own points stay as they are, and the copy
    // is small whatever the size of the shape. What a copy draws outside its corner's square lies
    // within the middle, drawn over next.
    const int l = bounds.left(), t = bounds.top(), w = bounds.width(), h = bounds.height();
    const double midX = l + w / 2.0, midY = t + h / 2.0;
    const int pullX = w - (2 * corner + 2), pullY = h - (2 * corner + 2);
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            QPainterPath piece = shape;
            for (int i = 0; i < shape.elementCount(); ++i) {
                const QPainterPath::Element e = shape.elementAt(i);
                double x = e.x, y = e.y;
                if (!right && x > midX) x -= pullX;
                if (right && x < midX) x += pullX;
                if (!bottom && y > midY) y -= pullY;
                if (bottom && y < midY) y += pullY;
                piece.setElementPositionAt(i, x, y);
            }
            painter.fillPath(piece, colour);
        }
    }

    // The middle, as rectangles: a band across between the corner rows and the columns between
    // the corners above and below it.
    painter.fillRect(QRect(l + corner, t, w - 2 * corner, corner), colour);
    painter.fillRect(QRect(l, t + corner, w, h - 2 * corner), colour);
    painter.fillRect(QRect(l + corner, t + h - corner, w - 2 * corner, corner), colour);
}
