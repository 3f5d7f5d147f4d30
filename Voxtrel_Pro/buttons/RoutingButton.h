// One cell of a routing matrix: a borderless check box that stands for one channel pair of a
// routing. A completed click flips the box, shows it at full opacity, toggles the pair in the
// routing and sends the current preset to the engine. The matrix sets the cell's pair, side,
// routing, state and opacity at every drawing. Made in code only (no initWithCoder:). Main
// thread only.
#pragma once

#include <QAbstractButton>
#include <memory>
#include <vector>

#include "model/ChannelRouting.h"
#include "platform/appkit/Geometry.h"

class RoutingButton : public QAbstractButton {
public:
    // initWithFrame: a cell of the frame's size for [0, 0] of the "input" list of no routing.
    static std::unique_ptr<RoutingButton> initWithFrame(const appkit::Rect& frame);

    // Whether a click toggles the pair in the routing's "input" list or its "output" list.
    bool isInputSide = true;
    // The [source, destination] pair of the cell.
    std::vector<int> associatedChannels{0, 0};
    // The routing the cell toggles; a freed routing leaves clicks without effect on it.
    std::weak_ptr<ChannelRouting> delegate;

    // The platform's view opacity, 0...1: an unrouted cell is practically invisible (0.0001)
    // and still takes clicks.
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);

protected:
    // Only a click released on the cell flips it, as for any check box: a press dragged off it
    // leaves the box and the routing as they were.
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    RoutingButton();
    // mouseDown: what a click does once the check box has tracked it and flipped.
    void mouseDown();

    double alphaValue_ = 1.0;
};
