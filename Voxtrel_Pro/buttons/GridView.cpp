/*
 * Builds the routing matrix and keeps it in step with its routing. A grid made for a routing gets
 * its cells, titles and size once, at creation; each paint then works out the rest afresh: the
 * lines, the title frames, and the cells' frames, pairs, ticks and opacity. Geometry comes from
 * routinggrid::GridLayout with y running up, so line ends are converted for the painter. The cells
 * form one flat list, row after row, which refreshCells walks by counting columns, so
 * numberOfOutputs has to stay the column count they were made for.
 */
#include "buttons/GridView.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

#include "devices/DeviceLookups.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/appkit/QtGeometry.h"

namespace {

// The platform's system grey, which the lines are stroked in.
const QColor kSystemGrey(142, 142, 147);

// A cell whose pair is not routed is drawn this faintly: invisible, yet it still takes clicks.
constexpr double kUnroutedAlpha = 0.0001;

// An empty title with a clear background, hidden until a grid made for a routing shows it.
appkit::TextField* makeTitle(appkit::View& grid) {
    auto* title = new appkit::TextField();
    title->hide();
    grid.addSubview(title);
    return title;
}

// Only the string is replaced; whatever else the attributed value carries goes back with it
// unchanged.
void setTitle(appkit::TextField& title, const std::string& text) {
    auto value = title.attributedStringValue();
    value.string = text;
    title.setAttributedStringValue(std::move(value));
}

// A title's size when it fits its text; measured, not applied, so that drawing changes a title's
// frame only when its text did.
appkit::Size fittingSize(const appkit::TextField& title) {
    const QSize size = appkit::fittedSize(title.attributedStringValue(), title.font());
    return {static_cast<double>(size.width()), static_cast<double>(size.height())};
}

// Called while painting, where moving or resizing a child makes Qt schedule more painting. Leaving
// an equal frame alone lets the drawing settle instead of setting off the next one.
void setFrameIfChanged(QWidget& widget, const appkit::Rect& frame) {
    if (appkit::frameOf(widget) == frame) return;
    appkit::setFrameSizeOf(widget, {frame.width, frame.height});
    appkit::setFrameOriginOf(widget, {frame.x, frame.y});
}

}  // namespace

// Both titles exist in every grid, even one that never shows them, because the drawing
// dereferences them without a check.
GridView::GridView(const appkit::Rect& frame) : appkit::View(frame) {
    inputTitle = makeTitle(*this);
    outputTitle = makeTitle(*this);
}

std::unique_ptr<GridView> GridView::initWithFrame(const appkit::Rect& frame) {
    // The constructor is private, so std::make_unique could not reach it. No cells are made here
    // and numberOfInputs stays 0.
    std::unique_ptr<GridView> grid(new GridView(frame));
    grid->numberOfOutputs = engineDevice().channelCount();
    return grid;
}

std::unique_ptr<GridView> GridView::initWithRouting(ChannelRange rows, ChannelRange columns, bool isInputGrid,
                                                    const std::string& outputTitle, const std::string& inputTitle) {
    std::unique_ptr<GridView> grid(new GridView({}));
    grid->isInputGrid = isInputGrid;
    setTitle(*grid->inputTitle, inputTitle);
    grid->offset = routinggrid::offsetFor(rows, columns);
    setTitle(*grid->outputTitle, outputTitle);
    // A negative length counts as none. Without this the cell count below, taken in an unsigned
    // type, would turn a negative number into a huge one. Three rows and two columns give 6 cells.
    grid->numberOfOutputs = std::max(0, columns.length);
    grid->numberOfInputs = std::max(0, rows.length);
    const double step = grid->buttonSize + grid->lineWidth;
    const std::size_t cells = static_cast<std::size_t>(grid->numberOfInputs) * grid->numberOfOutputs;
    for (std::size_t i = 0; i < cells; ++i) {
        // The grid owns the cell as its child, and gridButtons only points to it. The frame is
        // provisional: refreshCells gives each cell its place at the first drawing.
        RoutingButton* cell = RoutingButton::initWithFrame({0, 0, step, step}).release();
        grid->gridButtons.push_back(cell);
        grid->addSubview(cell);
    }
    // Measured in the same way as in drawRect, so the view is sized for the very title sizes the
    // drawing will lay out.
    const appkit::Size inputSize = fittingSize(*grid->inputTitle);
    const appkit::Size outputSize = fittingSize(*grid->outputTitle);
    grid->setFrameSize(grid->gridLayout().viewSize(inputSize, outputSize));
    grid->inputTitle->sizeToFit();
    grid->outputTitle->sizeToFit();
    // The titles belong to every grid; only a grid made for a routing shows them.
    grid->inputTitle->show();
    grid->outputTitle->show();
    grid->setNeedsDisplay();
    return grid;
}

routinggrid::GridLayout GridView::gridLayout() const {
    return {numberOfInputs, numberOfOutputs, lineWidth, buttonSize};
}

void GridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawRect(painter);
}

void GridView::drawRect(QPainter& painter) {
    const auto layout = gridLayout();
    const appkit::Size inputSize = fittingSize(*inputTitle);
    const appkit::Size outputSize = fittingSize(*outputTitle);
    const appkit::Size view{frame().width, frame().height};

    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(kSystemGrey);
    pen.setWidthF(lineWidth);
    painter.setPen(pen);
    // A point is converted as a rectangle of no size. In a view 100 high, a point at y 30 from the
    // bottom comes out at 70 from the top, which is what the painter expects.
    const auto qtPoint = [&](const appkit::Point& p) {
        return appkit::qtGeometryForFrame({p.x, p.y, 0, 0}, view.height, isFlipped()).topLeft();
    };
    for (const auto& line : layout.gridLines(inputSize.width)) painter.drawLine(qtPoint(line.from), qtPoint(line.to));

    const appkit::Point inputOrigin = layout.inputTitleOrigin(view, inputSize);
    setFrameIfChanged(*inputTitle, {inputOrigin.x, inputOrigin.y, inputSize.width, inputSize.height});
    // The column title is placed from the right edge of the row title, read back from its frame.
    // The row title therefore has to be placed first, or this would use the edge from the previous
    // drawing.
    const appkit::Point outputOrigin = layout.outputTitleOrigin(view, appkit::maxX(appkit::frameOf(*inputTitle)), outputSize);
    setFrameIfChanged(*outputTitle, {outputOrigin.x, outputOrigin.y,
                                     outputSize.width + routinggrid::GridLayout::kOutputTitleSlack, outputSize.height});
    refreshCells(inputSize.width);
}

void GridView::refreshCells(double inputTitleWidth) {
    const auto layout = gridLayout();
    // The lock keeps the routing alive for the whole loop, since the list of pairs may refer into
    // it. It is null when no routing was set or the routing is gone.
    const auto routing = delegate.lock();
    const auto& shown = routinggrid::shownPairs(routing.get(), isInputGrid);
    int column = 0;
    int row = 0;
    for (RoutingButton* cell : gridButtons) {
        // The wrap is tested before a cell is placed. With 3 columns, cells 0 to 2 fill row 0; the
        // fourth finds column at 3 and starts row 1 at column 0.
        if (column == numberOfOutputs) {
            ++row;
            column = 0;
        }
        setFrameIfChanged(*cell, layout.cellFrame(inputTitleWidth, row, column));
        cell->isInputSide = isInputGrid;
        // The pair counts rows in the opposite direction to the frame. With 4 inputs, the cells
        // laid out as row 0 stand for input index 3 and those of row 3 for index 0. Changing one
        // direction alone would make clicks toggle the wrong pairs.
        cell->associatedChannels = routinggrid::pairForCell(isInputGrid, offset, numberOfInputs - 1 - row, column);
        // Handed on at each drawing because the delegate is set after the cells were made, and may
        // be replaced later.
        cell->delegate = delegate;
        const QString name = QString::fromStdString(routinggrid::cellName(
            isInputGrid, cell->associatedChannels, inputTitle->attributedStringValue().string,
            outputTitle->attributedStringValue().string));
        // Qt reports a changed accessible name to assistive software, so an unchanged one is not
        // set again at each drawing.
        if (cell->accessibleName() != name) cell->setAccessibleName(name);
        const bool routed = routinggrid::holdsPair(shown, cell->associatedChannels);
        cell->setChecked(routed);
        cell->setAlphaValue(routed ? 1.0 : kUnroutedAlpha);
        ++column;
    }
}
