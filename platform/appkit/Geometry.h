// Geometry as the window code writes it: points, sizes and rectangles in points, with the
// origin at the lower left and y growing upwards unless a view says it is flipped. The one
// rounding rule of the layout formulas lives here too. Converting to Qt's y-down pixels is
// QtGeometry's business, in one place.
#pragma once

#include <cmath>

#include "platform/foundation/KeyedArchiveObject.h"

namespace appkit {

using Point = fnd::Point;
using Size = fnd::Size;
using Rect = fnd::Rect;

// Half away from zero: 2.5 gives 3 and -2.5 gives -3.
inline double roundHalfAwayFromZero(double value) { return std::round(value); }

inline double minX(const Rect& r) { return r.x; }
inline double minY(const Rect& r) { return r.y; }
inline double maxX(const Rect& r) { return r.x + r.width; }
inline double maxY(const Rect& r) { return r.y + r.height; }

// The point lies in the rectangle: its lower and left edges included, its upper and right
// edges not; an empty rectangle holds no point.
inline bool pointInRect(const Point& p, const Rect& r) {
    return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}

}  // namespace appkit
