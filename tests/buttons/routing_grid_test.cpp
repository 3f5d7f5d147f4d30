// The routing matrix's numbers: the pair each cell stands for, the list it shows, and where
// the matrix puts its cells, lines and titles (points, y up).
#include <gtest/gtest.h>

#include "buttons/RoutingGrid.h"

using namespace routinggrid;

namespace {

// One grid and the pairs expected in three of its corners. Top and bottom go by index here: top is
// row 0, bottom the last row.
struct PairCase {
    const char* what;
    ChannelRange rows;
    ChannelRange columns;
    bool isInputGrid;
    // The start of the range that is paged, 0 when both ranges start at 0.
    int offset;
    ChannelPair topLeft, bottomRight, bottomLeft;
};

}  // namespace

TEST(RoutingGridPairs, CellsStandForTheirPairsOnBothKindsOfGrid) {
    const PairCase cases[] = {
        {"input grid from channel 0", {0, 2}, {0, 2}, true, 0, {0, 0}, {1, 1}, {1, 0}},
        {"output grid paged by rows", {8, 8}, {0, 2}, false, 8, {0, 8}, {1, 15}, {0, 15}},
        {"input grid paged by columns", {0, 2}, {4, 2}, true, 4, {0, 4}, {1, 5}, {1, 4}},
        {"output grid of the first page", {0, 3}, {0, 2}, false, 0, {0, 0}, {1, 2}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int offset = offsetFor(c.rows, c.columns);
        EXPECT_EQ(offset, c.offset);
        const int lastRow = c.rows.length - 1;
        const int lastColumn = c.columns.length - 1;
        // An input grid pairs {row, offset + column}, an output grid {column, offset + row}. With
        // rows {8, 8} on an output grid, row 7 and column 1 give {1, 8 + 7} = {1, 15}.
        EXPECT_EQ(pairForCell(c.isInputGrid, offset, 0, 0), c.topLeft);
        EXPECT_EQ(pairForCell(c.isInputGrid, offset, lastRow, lastColumn), c.bottomRight);
        // In a square grid from channel 0 the other two corners read the same with row and column
        // swapped; only this one tells {1, 0} from {0, 1}.
        EXPECT_EQ(pairForCell(c.isInputGrid, offset, lastRow, 0), c.bottomLeft);
    }
}

TEST(RoutingGridPairs, TheShownListFollowsTheGridUnlessTheRoutingHasOneKey) {
    const PairList in{{0, 0}, {1, 1}};
    const PairList out{{0, 1}};
    const auto both = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", in}, {"output", out}});
    const auto inputOnly = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", in}});
    const auto outputOnly = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"output", out}});
    // Two entries, so the fallback for a single key must not apply, and neither list may be
    // picked.
    const auto otherKeys = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"a", in}, {"b", out}});
    const auto empty = ChannelRouting::initWithRouting(ChannelRouting::Routing{});
    const struct {
        const char* what;
        // Borrowed from the routings above, which outlive the loop; null stands for no routing at
        // all.
        const ChannelRouting* routing;
        bool isInputGrid;
        PairList expected;
    } cases[] = {
        {"input grid", both.get(), true, in},
        {"output grid", both.get(), false, out},
        {"one key, output grid", inputOnly.get(), false, in},
        {"one key that is not input", outputOnly.get(), false, {}},
        {"two keys, neither needed", otherKeys.get(), true, {}},
        {"no keys", empty.get(), true, {}},
        {"no routing", nullptr, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownPairs(c.routing, c.isInputGrid), c.expected);
    }
    EXPECT_TRUE(holdsPair(in, {1, 1}));
    EXPECT_FALSE(holdsPair(in, {1, 0}));
    EXPECT_FALSE(holdsPair({{1, 1, 0}}, {1, 1}));  // same elements, another length
}

TEST(RoutingGridLayout, SizeFitsTheCellsAndBothTitles) {
    // The width is 51 + the input title + the wider of the columns and the output title. One
    // 18-point column under a 40-point title adds 18 + 22, not 18. With no cells and empty titles
    // the fixed 51 x 17 remains.
    const struct {
        const char* what;
        GridLayout layout;
        appkit::Size input, output, expected;
    } cases[] = {
        {"2 x 2 with 20-point titles", {2, 2}, {20, 16}, {20, 16}, {107, 85}},
        {"an output title wider than the columns", {2, 1}, {20, 16}, {40, 16}, {51 + 20 + 18 + 22, 85}},
        {"8 rows of 2", {8, 2}, {14, 15}, {25, 15}, {51 + 14 + 36, 8 * 18 + 30 + 17}},
        {"no cells", {0, 0}, {0, 0}, {0, 0}, {51, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.layout.viewSize(c.input, c.output), c.expected);
    }
}

TEST(RoutingGridLayout, CellsAndLinesStartRightOfTheInputTitleAndOneButtonUp) {
    const GridLayout layout{2, 3};
    EXPECT_EQ(layout.step(), 18);
    EXPECT_EQ(layout.gridOrigin(20), (appkit::Point{54, 17}));
    EXPECT_EQ(layout.cellFrame(20, 0, 0), (appkit::Rect{54, 17, 18, 18}));
    // Column 2 starts at 54 + 2 * 18 = 90 and row 1 at 17 + 18 = 35: as y points up, higher rows
    // lie further up.
    EXPECT_EQ(layout.cellFrame(20, 1, 2), (appkit::Rect{90, 35, 18, 18}));

    using Line = GridLayout::Line;
    // The comparison covers the order of the lines and of their two ends. Two rows reach up to 17
    // + 2 * 18 = 53, three columns right to 54 + 3 * 18 = 108.
    const std::vector<Line> expected{
        // vertical, top to bottom, one more than the columns
        {{54, 53}, {54, 17}}, {{72, 53}, {72, 17}}, {{90, 53}, {90, 17}}, {{108, 53}, {108, 17}},
        // horizontal, right to left, one more than the rows
        {{108, 17}, {54, 17}}, {{108, 35}, {54, 35}}, {{108, 53}, {54, 53}},
    };
    EXPECT_EQ(layout.gridLines(20), expected);
}

TEST(RoutingGridLayout, TitlesSitLeftOfTheMiddleAndCentredOnTop) {
    const GridLayout layout{2, 2};
    // The size the first case of the size test expects for this same layout and these titles.
    const appkit::Size view{107, 85};
    // The title's top edge meets the view's middle: 85 / 2 - 16 = 26.5.
    EXPECT_EQ(layout.inputTitleOrigin(view, {20, 16}), (appkit::Point{8.5, 26.5}));
    // Centred over what lies right of the input title (8.5 + 20), 2 points to the right.
    EXPECT_EQ(layout.outputTitleOrigin(view, 28.5, {20, 16}), (appkit::Point{107 - 39.25 - 10 + 2, 69}));
}
