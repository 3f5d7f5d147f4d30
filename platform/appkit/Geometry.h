// The platform's geometry on Qt's: frames are given y-up (origin at the lower left of the
// superview), Qt places widgets y-down; layout sizes are rounded half away from zero.
#pragma once

#include <QRectF>
#include <cmath>

namespace appkit {

// Rounds half away from zero (2.5 → 3, −2.5 → −3), as every layout size is.
inline double rounded(double x) { return std::round(x); }

// The Qt rectangle of a y-up frame in a superview of the given height.
inline QRectF qtRectForFrame(const QRectF& frame, double superviewHeight) {
    return {frame.x(), superviewHeight - frame.y() - frame.height(), frame.width(), frame.height()};
}

}  // namespace appkit
