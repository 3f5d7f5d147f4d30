// Filling a rectangle rounded at its four corners in one colour, as QPainter::fillPath does
// with QPainterPath::addRoundedRect. Main thread only.
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// Gives the very pixels of painter.fillPath(path, colour) for path.addRoundedRect(bounds, radius,
// radius). An antialiased painter that moves by whole pixels, with an opaque colour drawn over
// what is there, fills a tall shape's four corner squares through small copies of that path and
// the rest as rectangles: the rasteriser then walks a few corners rather than every line of the
// shape. Anything else fills the path itself.
void fillRoundedRect(QPainter& painter, const QRect& bounds, double radius, const QColor& colour);
