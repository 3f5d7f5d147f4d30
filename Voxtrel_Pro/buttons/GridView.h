// The routing matrix of a device menu's "Routing" submenu: a grid of check boxes, one per pair
// of a range of row channels and a range of column channels, over one list of a routing.
// Every drawing lays the cells out and shows each as ticked when its pair is in the list the
// grid shows; a click on a cell toggles its pair and sends the current preset at once. The view
// is not flipped: its frames run y up. Made in code only (no initWithCoder:). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "buttons/RoutingButton.h"
#include "buttons/RoutingGrid.h"
#include "model/ChannelRouting.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"

class QPainter;

class GridView : public appkit::View {
public:
    // The matrix of rows × columns cells, with the column axis titled outputTitle and the row
    // axis inputTitle, sized to hold both. The caller sets the delegate before the first drawing.
    static std::unique_ptr<GridView> initWithRouting(ChannelRange rows, ChannelRange columns, bool isInputGrid,
                                                     const std::string& outputTitle, const std::string& inputTitle);
    // initWithFrame: an empty grid of the frame given, as many columns as the engine's virtual
    // device has output channels (0 when it is absent).
    static std::unique_ptr<GridView> initWithFrame(const appkit::Rect& frame);

    // The routing shown.
    std::weak_ptr<ChannelRouting> delegate;
    // The first channel number of the paged axis.
    int offset = 0;
    // Which list the grid shows and its cells toggle, and which way round a cell's pair is made.
    bool isInputGrid = true;
    // One per cell, in creation order; the grid's children.
    std::vector<RoutingButton*> gridButtons;
    int numberOfOutputs = 0;  // columns
    int numberOfInputs = 0;   // rows
    double lineWidth = 1;
    double buttonSize = 17;
    // The titles of the row axis and of the column axis; the grid's children.
    appkit::TextField* inputTitle;
    appkit::TextField* outputTitle;

    // drawRect: lays out the titles and the cells, refreshes the cells from the routing, and
    // draws the grid lines. Only what changed is touched, so drawing again changes nothing.
    void drawRect(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit GridView(const appkit::Rect& frame);
    routinggrid::GridLayout gridLayout() const;
    // The cells' frames, sides, pairs and routing, then their state and opacity from the list.
    void refreshCells(double inputTitleWidth);
};
