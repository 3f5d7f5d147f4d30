// The numbers of a routing matrix, apart from any widget: which channel pair a cell stands for,
// which list of the routing the cells show, the matrix's size, and where its cells, lines and
// titles go. All positions are in points in the matrix's own coordinates, y growing upwards
// from its lower edge. Rows are counted from the bottom (r) or from the top (k); columns from
// the left (c).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/ChannelRouting.h"
#include "platform/appkit/Geometry.h"

// A run of channels: location up to but not including location + length.
struct ChannelRange {
    int location = 0;
    int length = 0;
};

namespace routinggrid {

using ChannelPair = std::vector<int>;
using PairList = std::vector<ChannelPair>;

// The first channel of the paged axis: the rows' location, or the columns' when that is 0.
int offsetFor(const ChannelRange& rows, const ChannelRange& columns);

// The [source, destination] pair of the cell in row k from the top and column c: [k, c + offset]
// on an input grid, [c, k + offset] on an output grid.
ChannelPair pairForCell(bool isInputGrid, int offset, int rowFromTop, int column);

// The list the cells show: "input" when the routing holds exactly one key, else "input" or
// "output" as the grid is input-side or not. Empty without a routing or without that key.
const PairList& shownPairs(const ChannelRouting* routing, bool isInputGrid);

// Whether the list holds a pair equal to the given one (same length, same elements in order).
bool holdsPair(const PairList& list, const ChannelPair& pair);

// What assistive software calls a cell: its row channel, then its column channel, each after its
// axis title and counted from 1, as "In 1 → Out 2". The pair is [row, column] on an input grid,
// [column, row] on an output grid.
std::string cellName(bool isInputGrid, const ChannelPair& pair, const std::string& rowTitle,
                     const std::string& columnTitle);

// What a click on a cell does after the check box has flipped: toggles the pair in the chosen
// list of the routing while it still exists, then hands the current preset to the engine
// (dropped when there is no engine to take it).
void toggleAndSendPreset(const std::weak_ptr<ChannelRouting>& routing, bool isInputSide, const ChannelPair& pair);

// The placement of a matrix of numberOfInputs rows and numberOfOutputs columns whose cells are
// buttonSize + lineWidth points apart.
struct GridLayout {
    int numberOfInputs = 0;
    int numberOfOutputs = 0;
    double lineWidth = 1;
    double buttonSize = 17;

    double step() const { return buttonSize + lineWidth; }
    // The size that fits the cells and both titles at their fitting sizes.
    appkit::Size viewSize(const appkit::Size& inputTitle, const appkit::Size& outputTitle) const;
    // The lower-left corner of the cells: right of the input title and two button sizes.
    appkit::Point gridOrigin(double inputTitleWidth) const;
    // The frame of the cell in row r from the bottom and column c: step × step.
    appkit::Rect cellFrame(double inputTitleWidth, int rowFromBottom, int column) const;

    struct Line {
        appkit::Point from;
        appkit::Point to;
        bool operator==(const Line&) const = default;
    };
    // The vertical lines left to right (one more than the columns), then the horizontal lines
    // bottom to top (one more than the rows).
    std::vector<Line> gridLines(double inputTitleWidth) const;

    // The input title sits against the left edge, half a button in, just below the middle.
    appkit::Point inputTitleOrigin(const appkit::Size& view, const appkit::Size& inputTitle) const;
    // The output title sits at the top, centred (2 points to the right) over the space right of
    // the input title, whose right edge is inputTitleMaxX.
    appkit::Point outputTitleOrigin(const appkit::Size& view, double inputTitleMaxX,
                                    const appkit::Size& outputTitle) const;
    // The room the output title takes beyond its fitting width.
    static constexpr double kOutputTitleSlack = 30;
};

}  // namespace routinggrid
