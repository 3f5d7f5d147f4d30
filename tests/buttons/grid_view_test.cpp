// The routing matrix as the user meets it, offscreen: cells found where they are drawn, clicked
// with the mouse, and the preset each click hands to an in-process engine.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "buttons/GridView.h"
#include "engine/EngineTestSupport.h"
#include "model/PresetGlobals.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "tests/support/ScopedAppState.h"

namespace {

using Routing = ChannelRouting::Routing;
using routinggrid::ChannelPair;
using routinggrid::PairList;

// The opacity expected of a cell whose pair is not routed. It is above zero, and the cell has to
// remain a visible widget, because the tests find and click unrouted cells by position.
constexpr double kUnrouted = 0.0001;

// The size a title takes for its text.
QSize fitted(const appkit::TextField& title) { return appkit::fittedSize(title.attributedStringValue(), title.font()); }

// A cell by row from the top and column from the left.
struct Cell {
    // Row first, then column, both counted within the shown page. Channel pairs differ: an input
    // grid's pair reads [row, column], an output grid's [column, row].
    int k, c;
};

// Each test gives the grid the routing object that the current preset holds, so a click on the
// grid can be read back from preset_ directly and from the copy the engine received.
class GridViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        preset_ = PresetStruct::initWithID("grid-preset", "Grid");
        currentPreset() = preset_;
    }

    // A matrix over the routing (none: no delegate), shown and drawn once.
    std::unique_ptr<GridView> shownGrid(ChannelRange rows, ChannelRange columns, bool isInputGrid,
                                        const std::shared_ptr<ChannelRouting>& routing) {
        auto grid = GridView::initWithRouting(rows, columns, isInputGrid, "Out", "In");
        // The grid does not keep the routing alive. The caller must hold it for as long as the
        // cells should show it.
        grid->delegate = routing;
        // childAt passes over hidden widgets, so cellAt finds nothing until the grid is shown.
        grid->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        // Cells take their checked state and opacity from the routing while the grid draws.
        // repaint draws at once, where update would only queue it, so callers can read the cells
        // straight away.
        grid->repaint();
        return grid;
    }

    // Where a person sees the cell: the middle of its square, in the grid's Qt coordinates.
    static QPoint cellCentre(const GridView& grid, Cell cell) {
        // Cells repeat every 18 points and 9 is half of that. In a grid of two rows, Cell{0, 1}
        // has rowFromBottom 1, so its centre lies 27 right of x0 and 27 above y0. The layout
        // counts upwards and Qt downwards, hence the subtraction from the height. numberOfInputs
        // serves as the row count for output grids too.
        const double x0 = fitted(*grid.inputTitle).width() + 2 * grid.buttonSize;
        const double y0 = grid.buttonSize;
        const int rowFromBottom = grid.numberOfInputs - 1 - cell.k;
        const double x = x0 + cell.c * 18 + 9;
        const double yUp = y0 + rowFromBottom * 18 + 9;
        return {static_cast<int>(x), static_cast<int>(grid.height() - yUp)};
    }
    // Looks the cell up by place rather than by its index in gridButtons, so a cell drawn in the
    // wrong place is noticed. Gives nullptr where another widget or none is found.
    static RoutingButton* cellAt(const GridView& grid, Cell cell) {
        return dynamic_cast<RoutingButton*>(grid.childAt(cellCentre(grid, cell)));
    }

    void click(GridView& grid, Cell cell) {
        RoutingButton* button = cellAt(grid, cell);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    // The presets the engine was handed since the last look.
    std::vector<std::shared_ptr<PresetStruct>> newlySetPresets() {
        link_.newlySent();  // everything sent before it has arrived
        const auto events = link_.service().events();
        std::vector<std::shared_ptr<PresetStruct>> presets;
        for (std::size_t i = setSeen_; i < events.size(); ++i) {
            // A "set " event carries the archived preset after its first four characters. Decoding
            // it gives a separate object, so comparing it with preset_ tests what was really sent.
            if (events[i].rfind("set ", 0) != 0) continue;
            presets.push_back(fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(
                xpctest::bytes(std::string_view(events[i]).substr(4))));
        }
        // Events of other kinds are passed over for good as well, so each call reports only what
        // came after the previous one.
        setSeen_ = events.size();
        return presets;
    }

    // Members are destroyed in reverse order, so the application state outlives the engine link
    // and the preset.
    vxtest::ScopedAppState appState_;
    enginetest::FakeEngineLink link_{nullptr, 5.0, true};
    std::shared_ptr<PresetStruct> preset_;
    std::size_t setSeen_ = 0;
};

// One grid and one click on it. shownOn lists the cells checked before the click. before and
// afterClick hold the whole routing, so a change to the wrong side's list fails too.
struct ClickCase {
    const char* what;
    ChannelRange rows, columns;
    bool isInputGrid;
    Routing before;
    int offset;
    ChannelPair topLeft, bottomRight;
    std::vector<Cell> shownOn;
    Cell clicked;
    Routing afterClick;
    bool shownAfterClick;
};

}  // namespace

TEST_F(GridViewTest, CellsShowTheirPairsAndEachClickTogglesOnePairAndSendsThePresetOnce) {
    const PairList defaults{{0, 0}, {1, 1}};
    // The page's start is added to the second number of a pair on both kinds of grid. With rows
    // {8, 8}, the output cell {7, 1} is column 1 and row 8 + 7, the pair {1, 15}. With columns {4,
    // 2}, the input cell {0, 0} is row 0 and column 4 + 0, the pair {0, 4}.
    const ClickCase cases[] = {
        {"input grid: an off cell is appended", {0, 2}, {0, 2}, true,
         {{"input", defaults}, {"output", defaults}}, 0, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, {1, 0},
         {{"input", {{0, 0}, {1, 1}, {1, 0}}}, {"output", defaults}}, true},
        {"input grid: an on cell is removed", {0, 2}, {0, 2}, true,
         {{"input", defaults}, {"output", defaults}}, 0, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, {0, 0},
         {{"input", {{1, 1}}}, {"output", defaults}}, false},
        {"output grid paged by rows", {8, 8}, {0, 2}, false,
         {{"input", defaults}, {"output", {{1, 15}}}}, 8, {0, 8}, {1, 15}, {{7, 1}}, {0, 0},
         {{"input", defaults}, {"output", {{1, 15}, {0, 8}}}}, true},
        {"input grid paged by columns", {0, 2}, {4, 2}, true,
         {{"input", {{1, 5}}}, {"output", defaults}}, 4, {0, 4}, {1, 5}, {{1, 1}}, {0, 0},
         {{"input", {{1, 5}, {0, 4}}}, {"output", defaults}}, true},
        {"one key: shows input, the output grid's click toggles output", {0, 2}, {0, 2}, false,
         {{"input", defaults}}, 0, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, {0, 1},
         {{"input", defaults}, {"output", {{1, 0}}}}, true},  // two keys now: it shows "output"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preset_->associatedChannelLayout = ChannelRouting::initWithRouting(c.before);
        const auto grid = shownGrid(c.rows, c.columns, c.isInputGrid, preset_->associatedChannelLayout);
        // The offset is the start of whichever range is paged: 8 from the rows in one case, 4 from
        // the columns in another.
        EXPECT_EQ(grid->offset, c.offset);
        ASSERT_EQ(grid->gridButtons.size(), static_cast<std::size_t>(c.rows.length * c.columns.length));
        EXPECT_EQ(cellAt(*grid, {0, 0})->associatedChannels, c.topLeft);
        EXPECT_EQ(cellAt(*grid, {c.rows.length - 1, c.columns.length - 1})->associatedChannels, c.bottomRight);

        // Visits the unrouted cells as well, so a pair shown on one cell too many is caught.
        for (int k = 0; k < c.rows.length; ++k) {
            for (int col = 0; col < c.columns.length; ++col) {
                const RoutingButton* cell = cellAt(*grid, {k, col});
                ASSERT_NE(cell, nullptr);
                const bool on = std::any_of(c.shownOn.begin(), c.shownOn.end(),
                                            [&](Cell s) { return s.k == k && s.c == col; });
                EXPECT_EQ(cell->isChecked(), on) << k << "," << col;
                EXPECT_EQ(cell->alphaValue(), on ? 1.0 : kUnrouted) << k << "," << col;
                EXPECT_EQ(cell->isInputSide, c.isInputGrid);
            }
        }

        // Read before the click, because it decides below how the list must look after the second
        // click.
        const bool wasOn = cellAt(*grid, c.clicked)->isChecked();
        click(*grid, c.clicked);
        // The click's own drawing already shows the cell as the routing now has it.
        EXPECT_EQ(cellAt(*grid, c.clicked)->isChecked(), c.shownAfterClick);
        EXPECT_EQ(cellAt(*grid, c.clicked)->alphaValue(), c.shownAfterClick ? 1.0 : kUnrouted);
        EXPECT_EQ(preset_->associatedChannelLayout->routing, c.afterClick);
        auto sent = newlySetPresets();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(sent[0] && sent[0]->associatedChannelLayout);
        EXPECT_EQ(sent[0]->associatedChannelLayout->routing, c.afterClick);  // the change travels with it

        click(*grid, c.clicked);  // and back: the pair toggles again, sent once more
        EXPECT_EQ(newlySetPresets().size(), 1u);
        const RoutingButton* cell = cellAt(*grid, c.clicked);
        // The key follows the side of the grid, not the list it happened to show. In the case with
        // one key the cells first show "input" while clicks edit "output".
        const std::string key = cell->isInputSide ? "input" : "output";
        const PairList& list = preset_->associatedChannelLayout->routing.at(key);
        // Order counts here: {0,0},{1,1} loses {0,0} and then gets it back as {1,1},{0,0}. The
        // list therefore no longer equals the one before, and only its last pair and its length
        // are compared.
        if (wasOn) {  // removed, then back at the end of the list
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.back(), cell->associatedChannels);
            EXPECT_EQ(list.size(), c.before.at(key).size());
        } else {
            // An added pair was last, so removing it restores the old list exactly. A side that
            // had no key before keeps its new key with an empty list; at() above would throw if
            // the key were gone.
            EXPECT_EQ(list, c.before.count(key) ? c.before.at(key) : PairList{});
        }
    }
}

TEST_F(GridViewTest, WithoutARoutingCellsAreInvisibleAndAClickOnlySendsThePreset) {
    for (const bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "routing freed" : "no delegate");
        // This routing is not the preset's, so the test holds the owning pointer and can free the
        // routing while the grid is still shown.
        auto routing = ChannelRouting::initWithRouting(std::nullopt);
        const auto grid = shownGrid({0, 2}, {0, 2}, true, freed ? routing : nullptr);
        if (freed) {
            // The default routing has the pair {0, 0} on, so the checks below also show that the
            // repaint cleared a cell that was checked before.
            routing.reset();
            grid->repaint();
        }
        for (const RoutingButton* cell : grid->gridButtons) {
            EXPECT_FALSE(cell->isChecked());
            EXPECT_EQ(cell->alphaValue(), kUnrouted);
        }
        click(*grid, {0, 0});
        EXPECT_EQ(newlySetPresets().size(), 1u);
    }
}

TEST_F(GridViewTest, ScreenReadersFindEachCellByItsChannelsAndToggleIt) {
    // An output grid paged by rows: the rows are channels 9 and 10, the pair reads [column, row].
    preset_->associatedChannelLayout = ChannelRouting::initWithRouting(Routing{{"input", {}}, {"output", {{1, 9}}}});
    const auto grid = shownGrid({8, 2}, {0, 2}, false, preset_->associatedChannelLayout);
    // Gives nullptr when no cell has the name, which the ASSERT below catches before either
    // interface is used.
    auto named = [&](const QString& name) -> QAccessibleInterface* {
        for (RoutingButton* cell : grid->gridButtons)
            if (cell->accessibleName() == name) return QAccessible::queryAccessibleInterface(cell);
        return nullptr;
    };
    QStringList names;
    for (RoutingButton* cell : grid->gridButtons) names << cell->accessibleName();
    // Sorting frees the check from the order of gridButtons. It compares text, so "In 10" comes
    // before "In 9".
    names.sort();
    EXPECT_EQ(names, (QStringList{"In 10 \u2192 Out 1", "In 10 \u2192 Out 2", "In 9 \u2192 Out 1", "In 9 \u2192 Out 2"}));
    // Spoken channels count from 1 and pairs from 0: the routed pair {1, 9} is Out 2 and In 10.
    QAccessibleInterface* routed = named("In 10 \u2192 Out 2");
    QAccessibleInterface* open = named("In 9 \u2192 Out 1");
    ASSERT_TRUE(routed && open);
    EXPECT_EQ(open->role(), QAccessible::CheckBox);
    EXPECT_TRUE(routed->state().checked);
    EXPECT_TRUE(open->state().checkable);
    EXPECT_FALSE(open->state().checked);

    // The accessible action has to do all that a mouse click does: change the routing, here by
    // adding {0, 8} for Out 1 and In 9, and send the preset once.
    open->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(open->state().checked);
    EXPECT_EQ(preset_->associatedChannelLayout->routing.at("output"), (PairList{{1, 9}, {0, 8}}));
    EXPECT_EQ(newlySetPresets().size(), 1u);
}

TEST_F(GridViewTest, APressReleasedOffTheCellChangesNothing) {
    preset_->associatedChannelLayout = ChannelRouting::initWithRouting(std::nullopt);
    // A copy, so that a change to the live routing would show in the comparison.
    const auto before = preset_->associatedChannelLayout->routing;
    const auto grid = shownGrid({0, 2}, {0, 2}, true, preset_->associatedChannelLayout);
    RoutingButton* cell = cellAt(*grid, {1, 0});
    ASSERT_NE(cell, nullptr);
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center());
    // The press was at the middle of the first column. Moving 40 to the right goes past both
    // columns of 18, so the release is over no cell at all, yet it is still delivered to the
    // pressed one.
    QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center() + QPoint(40, 0));
    EXPECT_FALSE(cell->isChecked());
    EXPECT_EQ(preset_->associatedChannelLayout->routing, before);
    EXPECT_TRUE(newlySetPresets().empty());
}

namespace {

// Counts the drawings of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the event through, so the grid still draws while it is counted.
        return false;
    }
};

QColor pixel(const QImage& image, QPoint p) { return image.pixelColor(p); }

// Whether every pixel strictly inside the cell's square has the colour given.
bool cellIsPlain(const QImage& image, const RoutingButton& cell, QColor colour) {
    // The margin of 2 leaves out the grid lines and the cell's edge. QRect's right and bottom are
    // the last pixels inside, which is why both loops run up to and including them.
    const QRect inside = cell.geometry().adjusted(2, 2, -2, -2);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixelColor(x, y) != colour) return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(GridViewTest, TitlesCellsAndLinesSitWhereTheLayoutPutsThem) {
    preset_->associatedChannelLayout = ChannelRouting::initWithRouting(std::nullopt);
    // Two rows but three columns, so that swapping the two would change the expected size and
    // lines.
    const auto grid = shownGrid({0, 2}, {0, 3}, true, preset_->associatedChannelLayout);
    const QSize in = fitted(*grid->inputTitle);
    const QSize out = fitted(*grid->outputTitle);
    const routinggrid::GridLayout layout{2, 3};
    // The expected size comes from the layout's own calculation, so this checks that the widget
    // follows the layout; the numbers further down check the positions themselves.
    const auto size = layout.viewSize({double(in.width()), double(in.height())}, {double(out.width()), double(out.height())});
    EXPECT_EQ(grid->size(), QSize(int(size.width), int(size.height)));

    // The row title at the left, its top at the middle; the column title on top, 30 points wider
    // than its text.
    EXPECT_EQ(grid->inputTitle->geometry(), QRect(9, int(std::lround(grid->height() / 2.0)), in.width(), in.height()));
    EXPECT_EQ(grid->outputTitle->y(), 0);
    EXPECT_EQ(grid->outputTitle->size(), QSize(out.width() + 30, out.height()));

    // Grey lines between and around the cells; the background elsewhere.
    const QImage image = grid->grab().toImage();
    const QColor grey(142, 142, 147);
    const int x0 = in.width() + 34;
    const int bottom = grid->height() - 17;
    // Three columns have four vertical lines, at x0 + 0, 18, 36 and 54. They are sampled 20 above
    // the bottom line, clear of the horizontal lines at 0, 18 and 36, so that only a vertical line
    // can make the pixel grey.
    for (int n = 0; n <= 3; ++n) EXPECT_EQ(pixel(image, {x0 + n * 18, bottom - 20}), grey) << "vertical " << n;
    for (int p = 0; p <= 2; ++p) EXPECT_EQ(pixel(image, {x0 + 5, bottom - p * 18}), grey) << "horizontal " << p;
    EXPECT_NE(pixel(image, {x0 - 3, bottom - 20}), grey);

    // A routed cell shows a check box; an unrouted one shows nothing at all.
    const QColor background = pixel(image, {1, grid->height() - 2});
    EXPECT_FALSE(cellIsPlain(image, *cellAt(*grid, {0, 0}), background));
    EXPECT_TRUE(cellIsPlain(image, *cellAt(*grid, {0, 1}), background));
}

TEST_F(GridViewTest, DrawingFollowsTheRoutingAndSettlesAfterEachChange) {
    preset_->associatedChannelLayout = ChannelRouting::initWithRouting(std::nullopt);
    const auto grid = shownGrid({0, 2}, {0, 2}, true, preset_->associatedChannelLayout);
    PaintCounter counter;
    grid->installEventFilter(&counter);
    // Handles waiting events, notes the number of drawings, then handles events again. True means
    // that no more drawings came. Since drawing also updates the cells, a drawing that kept asking
    // for another would show up here.
    const auto settle = [&] {
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        const int settled = counter.paints;
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        return counter.paints == settled;
    };
    EXPECT_TRUE(settle());

    // A change made elsewhere shows at the next drawing.
    preset_->associatedChannelLayout->toggle(true, {1, 0});
    grid->update();
    EXPECT_TRUE(settle());
    EXPECT_TRUE(cellAt(*grid, {1, 0})->isChecked());

    click(*grid, {0, 1});
    EXPECT_TRUE(settle());
    EXPECT_TRUE(cellAt(*grid, {0, 1})->isChecked());
    // Nothing was collected earlier in this test, so a count of one also shows that the direct
    // toggle sent no preset.
    EXPECT_EQ(newlySetPresets().size(), 1u);
}

TEST(GridViewPlain, APlainGridHasAColumnPerOutputChannelOfTheVirtualDevice) {
    // Each number is the channel count of one stream, so {4, 2} is a device side with two streams
    // and six channels.
    const auto device = [](std::string uid, std::vector<ca::UInt32> in, std::vector<ca::UInt32> out) {
        ca::DeviceDescription d;
        d.uid = std::move(uid);
        d.name = d.uid;
        d.input.streams = std::move(in);
        d.output.streams = std::move(out);
        return d;
    };
    const struct {
        const char* what;
        std::vector<ca::DeviceDescription> devices;
        int columns;
    } cases[] = {
        {"virtual device present", {device("speaker", {}, {2}), device("VoxtrelEngine:0", {2}, {4, 2})}, 6},
        {"virtual device absent", {device("speaker", {}, {2})}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ca::HardwareConfiguration world;
        world.devices = c.devices;
        // Must be in place before the grid is made, since the column count is expected from these
        // devices.
        ca::ScopedSimulatedAudioServer server(world);
        const auto grid = GridView::initWithFrame({3, 4, 50, 60});
        EXPECT_EQ(grid->numberOfOutputs, c.columns);
        EXPECT_EQ(grid->numberOfInputs, 0);
        // Without rows there are no cells, even when there are six columns.
        EXPECT_TRUE(grid->gridButtons.empty());
        EXPECT_EQ(grid->frame(), (appkit::Rect{3, 4, 50, 60}));
    }
}

TEST_F(GridViewTest, ScreenshotsOfATwoByTwoAndAnEightByTwoGrid) {
    // The extra output pairs {0, 3} and {1, 6} read [column, row], so they fall on the fourth and
    // seventh rows of the tall grid.
    preset_->associatedChannelLayout = ChannelRouting::initWithRouting(Routing{
        {"input", {{0, 0}, {1, 1}}}, {"output", {{0, 0}, {1, 1}, {0, 3}, {1, 6}}}});
    const struct {
        const char* file;
        ChannelRange rows, columns;
        bool isInputGrid;
    } shots[] = {
        {"routing_grid_2x2.png", {0, 2}, {0, 2}, true},
        {"routing_grid_8x2.png", {0, 8}, {0, 2}, false},
    };
    for (const auto& shot : shots) {
        const auto grid = shownGrid(shot.rows, shot.columns, shot.isInputGrid, preset_->associatedChannelLayout);
        const QImage image = grid->grab().toImage();
        // Holds only at one image pixel per point, which the pixel checks on grabbed images rely
        // on too.
        EXPECT_EQ(image.size(), grid->size());
        // Written to the working directory, replacing an earlier picture of that name. The picture
        // is not compared with a reference; the test fails only if its size is wrong or it cannot
        // be saved.
        EXPECT_TRUE(image.save(QString::fromStdString(std::filesystem::absolute(shot.file).string())));
    }
}
