#include "themes/RoundedFill.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace {

bool isWholePixels(double value) { return value == std::floor(value); }

// A painter that moves by whole pixels, antialiased, drawing over what is there at full opacity.
bool movesByWholePixels(const QPainter& painter) {
    if (!painter.testRenderHint(QPainter::Antialiasing) || painter.opacity() != 1.0) return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    const QTransform transform = painter.deviceTransform();
    return transform.type() <= QTransform::TxTranslate && isWholePixels(transform.dx()) && isWholePixels(transform.dy());
}

// The raster engine's 32-bit pixels, which an image with alpha is drawn over by the same sums
// as a fill.
bool drawsOn32BitPixels(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || target == nullptr) return false;
    if (target->devType() == QInternal::Image) {
        const QImage::Format format = static_cast<const QImage*>(target)->format();
        return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
    }
    return target->devType() == QInternal::Pixmap && target->depth() == 32;
}

// Whether the painter's clip is bounded by straight lines along the edges of whole pixels alone.
// Turning a clip into a region samples the middles of pixels: a small curved clip (a dot over a
// row's corner) can give a single whole-pixel rectangle and still cover pixels in part.
bool clipsAlongPixelEdges(const QPainter& painter) {
    const QPainterPath clip = painter.clipPath();
    QPointF start, last;
    const auto straight = [](QPointF a, QPointF b) { return a.x() == b.x() || a.y() == b.y(); };
    for (int i = 0; i < clip.elementCount(); ++i) {
        const QPainterPath::Element e = clip.elementAt(i);
        if (!e.isMoveTo() && !e.isLineTo()) return false;
        if (!isWholePixels(e.x) || !isWholePixels(e.y)) return false;
        const QPointF point(e.x, e.y);
        if (e.isMoveTo()) {
            if (i > 0 && !straight(last, start)) return false;  // the closing edge of the one before
            start = point;
        } else if (!straight(last, point)) {
            return false;
        }
        last = point;
    }
    return clip.elementCount() == 0 || straight(last, start);
}

// What a fill at a pixel's coverage writes there, an image holding the colour at that coverage
// (the same fill over nothing) writes too: the two sums are the same for 32-bit pixels. A clip of
// the painter's own must then be a rectangle of whole pixels, as a clip that covers a pixel in
// part scales the two by its coverage in different steps.
bool drawsFilledShapesAlike(QPainter& painter) {
    if (!movesByWholePixels(painter) || !drawsOn32BitPixels(painter)) return false;
    if (!painter.hasClipping()) return true;
    const QRectF clip = painter.clipBoundingRect();
    return isWholePixels(clip.left()) && isWholePixels(clip.top()) && isWholePixels(clip.width()) &&
           isWholePixels(clip.height()) && painter.clipRegion().rectCount() <= 1 && clipsAlongPixelEdges(painter);
}

// Small shapes (a row's body, not a container) are kept filled, by size, radius and colour: the
// rasteriser's set-up costs far more than the copy of a row's pixels, and the rows of a table
// share a few sizes and colours. The whole is let go once it holds this many pixels (1 MB).
constexpr qint64 kLargestKeptShape = 64 * 1024;
constexpr qint64 kKeptPixels = 256 * 1024;

const QImage& filledShape(const QSize& size, double radius, const QColor& colour) {
    using Key = std::tuple<int, int, double, quint64>;
    static auto* kept = new std::map<Key, QImage>;
    static qint64 keptPixels = 0;
    const Key key{size.width(), size.height(), radius, colour.rgba64()};
    if (const auto found = kept->find(key); found != kept->end()) return found->second;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (keptPixels + pixels > kKeptPixels) {
        kept->clear();
        keptPixels = 0;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
        painter.fillPath(shape, colour);
    }
    keptPixels += pixels;
    return kept->emplace(key, std::move(image)).first->second;
}

// The four copies of a tall shape's corners (see fillRoundedRect), each filled over nothing in an
// image from its top-left corner, kept by the shape's size, radius and colour: a window's
// containers take the same few shapes at every opening. The whole is let go at this many shapes.
constexpr std::size_t kKeptCornerSets = 16;
// The side of the largest corner square whose copies are kept: four copies of side s take
// 16·s² bytes, so a theme's large radius is filled from the path instead.
constexpr int kLargestKeptCorner = 128;

template <class Pieces, class Origin>
const std::array<QImage, 4>& filledCorners(const QRect& bounds, double radius, const QColor& colour, int side,
                                           const Pieces& pieces, const Origin& origin) {
    using Key = std::tuple<int, int, int, int, double, quint64>;
    static auto* kept = new std::map<Key, std::array<QImage, 4>>;
    const Key key{bounds.x(), bounds.y(), bounds.width(), bounds.height(), radius, colour.rgba64()};
    if (const auto found = kept->find(key); found != kept->end()) return found->second;
    if (kept->size() >= kKeptCornerSets) kept->clear();
    std::array<QImage, 4> images;
    const auto made = pieces();
    for (int k = 0; k < 4; ++k) {
        images[k] = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        images[k].fill(Qt::transparent);
        QPainter painter(&images[k]);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-origin(k));
        painter.fillPath(made[k], colour);
    }
    return kept->emplace(key, std::move(images)).first->second;
}

// The corners are filled apart only where that provably gives the same pixels: coverage is
// counted alike for an edge wherever the rest of the path lies, a pixel outside the corner
// squares is wholly inside the shape, and an opaque colour over what is there writes that colour
// whether a rectangle or a path covers the pixel. A shape only a few lines taller than its
// corners fills faster in one piece.
bool cornersFillApart(const QPainter& painter, const QRect& bounds, int corner, const QColor& colour) {
    if (colour.alpha() != 255 || !movesByWholePixels(painter)) return false;
    // Straight edges between the corners: the radius is then taken as given, the points of each
    // corner lie on its side of the middle, and a corner's copy keeps clear of the other corners.
    constexpr int kLinesBetweenCorners = 64;
    return corner > 0 && bounds.width() > 3 * corner + 2 && bounds.height() > 3 * corner + 2 &&
           bounds.height() - 2 * corner >= kLinesBetweenCorners;
}

}  // namespace

void fillRoundedRect(QPainter& painter, const QRect& bounds, double radius, const QColor& colour) {
    if (radius > 0 && !bounds.isEmpty() && qint64(bounds.width()) * bounds.height() <= kLargestKeptShape &&
        drawsFilledShapesAlike(painter)) {
        painter.drawImage(bounds.topLeft(), filledShape(bounds.size(), radius, colour));
        return;
    }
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
    // within the middle, drawn over next. Where an image of a copy gives a fill's pixels, the
    // copies filled for this shape before are drawn again.
    const int l = bounds.left(), t = bounds.top(), w = bounds.width(), h = bounds.height();
    const int side = 2 * corner + 2;
    const auto pieces = [&] {
        std::array<QPainterPath, 4> made;
        const double midX = l + w / 2.0, midY = t + h / 2.0;
        const int pullX = w - side, pullY = h - side;
        for (int k = 0; k < 4; ++k) {
            const bool right = k & 1, bottom = k & 2;
            made[k] = shape;
            for (int i = 0; i < shape.elementCount(); ++i) {
                const QPainterPath::Element e = shape.elementAt(i);
                double x = e.x, y = e.y;
                if (!right && x > midX) x -= pullX;
                if (right && x < midX) x += pullX;
                if (!bottom && y > midY) y -= pullY;
                if (bottom && y < midY) y += pullY;
                made[k].setElementPositionAt(i, x, y);
            }
        }
        return made;
    };
    const auto pieceOrigin = [&](int k) { return QPoint(k & 1 ? l + w - side : l, k & 2 ? t + h - side : t); };
    if (side <= kLargestKeptCorner && drawsFilledShapesAlike(painter)) {
        const auto& images = filledCorners(bounds, radius, colour, side, pieces, pieceOrigin);
        for (int k = 0; k < 4; ++k) painter.drawImage(pieceOrigin(k), images[k]);
    } else {
        for (const QPainterPath& piece : pieces()) painter.fillPath(piece, colour);
    }

    // The middle, as rectangles: a band across between the corner rows and the columns between
    // the corners above and below it.
    painter.fillRect(QRect(l + corner, t, w - 2 * corner, corner), colour);
    painter.fillRect(QRect(l, t + corner, w, h - 2 * corner), colour);
    painter.fillRect(QRect(l + corner, t + h - corner, w - 2 * corner, corner), colour);
}
