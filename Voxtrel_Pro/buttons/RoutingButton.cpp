#include "buttons/RoutingButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "buttons/RoutingGrid.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/View.h"

std::unique_ptr<RoutingButton> RoutingButton::initWithFrame(const appkit::Rect& frame) {
    std::unique_ptr<RoutingButton> button(new RoutingButton());
    appkit::setFrameSizeOf(*button, {frame.width, frame.height});
    appkit::setFrameOriginOf(*button, {frame.x, frame.y});
    return button;
}

RoutingButton::RoutingButton() {
    setCheckable(true);
    // A cell of a menu's matrix is worked with the mouse only; a key press would flip the box
    // without touching the routing.
    setFocusPolicy(Qt::NoFocus);
    // Read and pressed as a check box; the matrix names it after its channel pair.
    appkit::setAccessibilityRole(*this, QAccessible::CheckBox);
}

void RoutingButton::nextCheckState() {
    QAbstractButton::nextCheckState();
    // The routing changes before the click redraws the cell, so that drawing, which refreshes
    // every cell from the routing, already shows the change.
    mouseDown();
}

void RoutingButton::mouseDown() {
    setAlphaValue(1.0);
    routinggrid::toggleAndSendPreset(delegate, isInputSide, associatedChannels);
}

void RoutingButton::setAlphaValue(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alphaValue_) return;
    alphaValue_ = alpha;
    update();
}

void RoutingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(alphaValue_);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown()) option.state |= QStyle::State_Sunken;
    // The style's own check box in the middle of the square that the grid's lines leave free:
    // they run along the cell's left and top edges.
    const QRect free = rect().adjusted(1, 1, 0, 0);
    const int w = std::min(free.width(), style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this));
    const int h = std::min(free.height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this));
    option.rect = QRect(free.x() + (free.width() - w) / 2, free.y() + (free.height() - h) / 2, w, h);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
}
