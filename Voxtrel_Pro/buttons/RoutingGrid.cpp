/*
 * Turns the rows and columns of a routing matrix into channel pairs and back into spoken names,
 * and works out where the matrix's parts go. The free functions read or toggle a routing that the
 * caller owns. The layout methods are pure arithmetic that starts from gridOrigin, so cells and
 * lines stay aligned.
 */
#include "buttons/RoutingGrid.h"

#include <algorithm>

#include "engine/EngineIPC.h"
#include "model/PresetGlobals.h"

namespace routinggrid {

namespace {

constexpr const char* kInputKey = "input";
constexpr const char* kOutputKey = "output";

}  // namespace

// A non-zero row location wins even when the columns have one too: rows at 0 and columns at 16
// give 16, rows at 8 give 8.
int offsetFor(const ChannelRange& rows, const ChannelRange& columns) {
    return rows.location != 0 ? rows.location : columns.location;
}

// With offset 8, row 2 and column 3 give [2, 11] on an input grid and [3, 10] on an output grid.
ChannelPair pairForCell(bool isInputGrid, int offset, int rowFromTop, int column) {
    if (isInputGrid) return {rowFromTop, column + offset};
    return {column, rowFromTop + offset};
}

// The result refers into the routing itself or to the static empty list, so it must not outlive
// the routing.
const PairList& shownPairs(const ChannelRouting* routing, bool isInputGrid) {
    static const PairList kNone;
    if (routing == nullptr) return kNone;
    const char* key = routing->routing.size() == 1 || isInputGrid ? kInputKey : kOutputKey;
    const auto found = routing->routing.find(key);
    return found == routing->routing.end() ? kNone : found->second;
}

bool holdsPair(const PairList& list, const ChannelPair& pair) {
    return std::find(list.begin(), list.end(), pair) != list.end();
}

std::string cellName(bool isInputGrid, const ChannelPair& pair, const std::string& rowTitle,
                     const std::string& columnTitle) {
    // Both elements are indexed below, so a pair of another length gets an empty name.
    if (pair.size() != 2) return {};
    const int row = isInputGrid ? pair[0] : pair[1];
    const int column = isInputGrid ? pair[1] : pair[0];
    return rowTitle + " " + std::to_string(row + 1) + " \u2192 " + columnTitle + " " + std::to_string(column + 1);
}

void toggleAndSendPreset(const std::weak_ptr<ChannelRouting>& routing, bool isInputSide, const ChannelPair& pair) {
    // The lock keeps the routing alive during the toggle; the preset is sent even if the routing
    // is gone.
    if (const auto target = routing.lock()) target->toggle(isInputSide, pair);
    sharedEngineConnection()->sendPresetToEngine(currentPreset());
}

appkit::Size GridLayout::viewSize(const appkit::Size& inputTitle, const appkit::Size& outputTitle) const {
    const double columnsWidth = numberOfOutputs * step();
    // The max term widens the view only for a title broader than the columns: 36 points of columns
    // under a 50-point title add 14.
    return {3 * buttonSize + inputTitle.width + columnsWidth + std::max(0.0, outputTitle.width - columnsWidth),
            numberOfInputs * step() + 2 * outputTitle.height + buttonSize};
}

appkit::Point GridLayout::gridOrigin(double inputTitleWidth) const {
    return {inputTitleWidth + 2 * buttonSize, buttonSize};
}

appkit::Rect GridLayout::cellFrame(double inputTitleWidth, int rowFromBottom, int column) const {
    const appkit::Point origin = gridOrigin(inputTitleWidth);
    return {origin.x + column * step(), origin.y + rowFromBottom * step(), step(), step()};
}

std::vector<GridLayout::Line> GridLayout::gridLines(double inputTitleWidth) const {
    const appkit::Point o = gridOrigin(inputTitleWidth);
    const double top = o.y + numberOfInputs * step();
    const double right = o.x + numberOfOutputs * step();
    std::vector<Line> lines;
    for (int n = 0; n <= numberOfOutputs; ++n) {
        const double x = o.x + n * step();
        lines.push_back({{x, top}, {x, o.y}});
    }
    for (int p = 0; p <= numberOfInputs; ++p) {
        const double y = o.y + p * step();
        lines.push_back({{right, y}, {o.x, y}});
    }
    return lines;
}

appkit::Point GridLayout::inputTitleOrigin(const appkit::Size& view, const appkit::Size& inputTitle) const {
    return {buttonSize * 0.5, view.height * 0.5 - inputTitle.height};
}

appkit::Point GridLayout::outputTitleOrigin(const appkit::Size& view, double inputTitleMaxX,
                                            const appkit::Size& outputTitle) const {
    // With a view 200 wide, inputTitleMaxX 40 and a title 60 wide, x is 200 - 80 - 30 + 2 = 92.
    return {view.width - (view.width - inputTitleMaxX) * 0.5 - outputTitle.width * 0.5 + 2,
            view.height - outputTitle.height};
}

}  // namespace routinggrid
