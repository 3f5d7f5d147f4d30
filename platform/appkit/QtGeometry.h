// The one place where the platform's geometry (points, y up from the lower left, flipped views
// y down) meets Qt's (whole pixels, y down from the top left). Main thread only.
#pragma once

#include <QPointF>
#include <QRect>

#include "platform/appkit/Geometry.h"

namespace appkit {

// The primary screen's height in points; 0 without a screen.
double primaryScreenHeight();
// Screen coordinates (from the primary screen's lower-left corner, y up) of a Qt global
// position, and back.
Point screenPointForQt(const QPointF& global);
QPointF qtPointForScreen(const Point& screen);

// The Qt geometry of a frame in a parent of the given height: each edge rounded half away from
// zero, y measured down from the parent's top unless the parent is flipped (then y already is).
QRect qtGeometryForFrame(const Rect& frame, double parentHeight, bool parentFlipped);
// The frame that Qt geometry stands for in such a parent.
Rect frameForQtGeometry(const QRect& geometry, double parentHeight, bool parentFlipped);

}  // namespace appkit
