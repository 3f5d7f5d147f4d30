/*
 * Converts between y-up and y-down coordinates: screen points flip about the primary screen's
 * height, read anew on each call, view frames about the parent height passed in.
 */
#include "platform/appkit/QtGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace appkit {

namespace {

int whole(double value) { return static_cast<int>(rounded(value)); }

}  // namespace

double primaryScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

Point screenPointForQt(const QPointF& global) { return {global.x(), primaryScreenHeight() - global.y()}; }

QPointF qtPointForScreen(const Point& screen) { return {screen.x, primaryScreenHeight() - screen.y}; }

QRect qtGeometryForFrame(const Rect& frame, double parentHeight, bool parentFlipped) {
    const double top = parentFlipped
                           ? frame.y
                           : qtRectForFrame(QRectF(frame.x, frame.y, frame.width, frame.height), parentHeight).y();
    // Edges are rounded rather than the size, so frames sharing an edge still meet: x 0.4 and
    // width 1.2 give edges 0 and 2, hence width 2.
    const int left = whole(frame.x);
    const int right = whole(frame.x + frame.width);
    const int qtTop = whole(top);
    const int bottom = whole(top + frame.height);
    return {left, qtTop, std::max(0, right - left), std::max(0, bottom - qtTop)};
}

Rect frameForQtGeometry(const QRect& geometry, double parentHeight, bool parentFlipped) {
    const double height = geometry.height();
    // Adds the height itself because QRect::bottom() is one pixel less: y 10 and height 20 in a
    // parent of 100 give 70.
    const double y = parentFlipped ? geometry.y() : parentHeight - (geometry.y() + height);
    return {static_cast<double>(geometry.x()), y, static_cast<double>(geometry.width()), height};
}

}  // namespace appkit
