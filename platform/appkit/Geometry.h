// Geometry as the window code writes it: points, sizes and rectangles in points, with the
// origin at the lower left of the superview and y growing upwards unless a view says it is
// flipped; Qt places widgets y-down. Layout sizes are rounded half away from zero, by the one
// rounding function here. Placing views on Qt is QtGeometry's and View's business.
#pragma once

#include <QRectF>
#include <cmath>

#include "platform/foundation/KeyedArchiveObject.h"

namespace appkit {

using Point = fnd::Point;
using Size = fnd::Size;
using Rect = fnd::Rect;

// Rounds half away from zero (2.5 → 3, −2.5 → −3), as every layout size is.
inline double rounded(double x) { return std::round(x); }

inline double minX(const Rect& r) { return r.x; }
inline double minY(const Rect& r) { return r.y; }
inline double maxX(const Rect& r) { return r.x + r.width; }
inline double maxY(const Rect& r) { return r.y + r.height; }

// The point lies in the rectangle: its lower and left edges included, its upper and right
// edges not; an empty rectangle holds no point.
inline bool pointInRect(const Point& p, const Rect& r) {
    return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}

// The Qt rectangle of a y-up frame in a superview of the given height.
inline QRectF qtRectForFrame(const QRectF& frame, double superviewHeight) {
    return {frame.x(), superviewHeight - frame.y() - frame.height(), frame.width(), frame.height()};
}

}  // namespace appkit
