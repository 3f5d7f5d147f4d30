// The chain table: its rows laid out by kind of table, the guarded move, the hovered row, the
// drag monitor, teardown, who owns the rows, and where the mouse lies for the drag code.
#include <QPointer>
#include <array>
#include <memory>

#include "WindowTestSupport.h"
#include "buttons/PluginButton.h"
#include "engine/IPCNotificationManager.h"
#include "platform/appkit/QtGeometry.h"
#include "tests/support/FakeMainWindow.h"
#include "window/MainMenuWindow.h"
#include "window/QtCustomTableView.h"

using appkit::Rect;

namespace {

using Rows = std::vector<std::shared_ptr<FakeRow>>;

class ChainTable : public WindowTest {
protected:
    std::shared_ptr<QtCustomTableView> makeTable(const Rows& rows, tableType kind = tableType::normal) {
        auto table = std::make_shared<QtCustomTableView>(Rect{});
        table->_tableType = kind;
        for (const auto& r : rows) table->containerButtons.push_back(r);
        table->reloadData();
        table->setFrameSize({180, table->intrinsicContentSize().height});
        table->reloadData();  // laid out, the rows are as high as they prefer
        return table;
    }
    // Each row's widget: its frame in its cell, and its top in the table.
    static std::pair<Rect, int> placed(const QtCustomTableView& table, const FakeRow& r) {
        return {r.frame(), r.mapTo(&table, QPoint(0, 0)).y()};
    }
};

}  // namespace

TEST_F(ChainTable, RowsTakeTheirPreferredSizeAndNestedOnesAreNarrower) {
    for (int width : {200, 500}) {
        setWidth(width);
        const double narrower = width / 25.0;  // 8 at the default width of 200
        const double gap = elementSize(ElementSize::smallGap);  // under every row
        for (tableType kind : {tableType::normal, tableType::subTable}) {
            SCOPED_TRACE(std::to_string(width) + (kind == tableType::normal ? " normal" : " nested"));
            auto first = row(172, 20);
            auto second = row(150, 30);
            first->setFrameOrigin({3, 4});  // where a row was before: normal tables move it home
            auto table = makeTable({first, second}, kind);
            EXPECT_EQ(table->numberOfRows(), 2);
            EXPECT_EQ(table->intrinsicContentSize().height, 50 + 2 * gap);
            EXPECT_EQ(table->tableColumns().at(0).identifier, "columnOne");
            EXPECT_EQ(table->tableColumns().at(0).width, elementSize(ElementSize::containerWidth));
            if (kind == tableType::normal) {
                // Each row at the foot of its cell, the gap above it.
                EXPECT_EQ(placed(*table, *first), (std::pair<Rect, int>{{0, 0, 172, 20}, static_cast<int>(gap)}));
                EXPECT_EQ(placed(*table, *second),
                          (std::pair<Rect, int>{{0, 0, 150, 30}, static_cast<int>(20 + 2 * gap)}));
            } else {
                EXPECT_EQ(first->frame(), (Rect{3, 4, 172 - narrower, 20}));
                EXPECT_EQ(second->frame(), (Rect{0, 0, 150 - narrower, 30}));
            }
        }
    }
    EXPECT_EQ(makeTable({})->numberOfRows(), 0);
}

TEST_F(ChainTable, TheEffectsTablesLastRowNeverMoves) {
    const Rows rows{row(), row(), row()};
    auto effects = makeTable(rows);
    FakeMainWindow window;
    window.effects = effects;
    window.present = true;
    auto tops = [&](const std::shared_ptr<QtCustomTableView>& table) {
        std::vector<int> out;
        for (const auto& r : rows) out.push_back(placed(*table, *r).second);
        return out;
    };
    const int gap = static_cast<int>(elementSize(ElementSize::smallGap));
    const int step = 20 + gap;
    effects->moveRowAtIndex(2, 0);
    EXPECT_EQ(tops(effects), (std::vector<int>{gap, gap + step, gap + 2 * step}));
    effects->moveRowAtIndex(1, 0);
    EXPECT_EQ(tops(effects), (std::vector<int>{gap + step, gap, gap + 2 * step}));

    // Any other table moves its last row.
    for (tableType kind : {tableType::normal, tableType::subTable}) {
        auto other = makeTable(rows, kind);
        other->moveRowAtIndex(2, 0);
        EXPECT_EQ(tops(other), (std::vector<int>{gap + step, gap + 2 * step, gap}));
    }
}

TEST_F(ChainTable, ANewHoveredRowStopsTheOldOne) {
    auto table = makeTable({});
    auto first = row();
    auto second = row();
    const fnd::Date before = first->mouseExitedView;
    first->isBlinking = true;
    table->setButtonImOver(first);
    table->setButtonImOver(first);  // the same row again: it goes on blinking
    EXPECT_TRUE(first->isBlinking);
    EXPECT_EQ(first->mouseExitedView, before);

    second->isBlinking = true;
    table->setButtonImOver(second);
    EXPECT_FALSE(first->isBlinking);
    EXPECT_GE(first->mouseExitedView.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_EQ(table->buttonImOver(), second);
    table->setButtonImOver(nullptr);
    EXPECT_FALSE(second->isBlinking);
    EXPECT_EQ(table->buttonImOver(), nullptr);
}

namespace {

class CountingTable final : public QtCustomTableView {
public:
    using QtCustomTableView::QtCustomTableView;
    int steps = 0;
    void dragMonitorStep(const appkit::Event&) override { ++steps; }
};

}  // namespace

TEST_F(ChainTable, EveryLeftDragRunsADragStepUntilTheTableIsTornDown) {
    const appkit::Event drag{appkit::EventType::leftMouseDragged, 0, 0x100};
    auto a = row();
    auto b = row();
    auto table = std::make_shared<CountingTable>(Rect{});
    table->containerButtons = {a, nullptr, b};
    EXPECT_TRUE(table->dragEvent.has_value());
    EXPECT_EQ(appkit::dispatchLocalEvent(drag), drag);  // passed on unchanged
    EXPECT_EQ(appkit::dispatchLocalEvent({appkit::EventType::leftMouseUp, 0, 0x100}).has_value(), true);
    EXPECT_EQ(table->steps, 1);
    EXPECT_EQ(table->accessibilityChildren().size(), 3u);

    // Leaving the list of nested tables tears it down: monitor gone, rows finished once, list empty.
    subGraphTables() = {{"splitter", table}};
    removeSubGraphTables("splitter");
    EXPECT_FALSE(table->dragEvent.has_value());
    EXPECT_TRUE(table->containerButtons.empty());
    EXPECT_EQ(a->removals, 1);
    EXPECT_EQ(b->removals, 1);
    EXPECT_EQ(appkit::dispatchLocalEvent(drag), drag);
    EXPECT_EQ(table->steps, 1);
    table.reset();  // torn down already: nothing more to finish
    EXPECT_EQ(a->removals, 1);
}

TEST_F(ChainTable, RowsOutliveATableThatGoesFirstAndMayGoFirstThemselves) {
    auto kept = row();
    QPointer<QWidget> keptWidget(kept.get());
    {
        auto table = makeTable({kept, row()});
        table->show();
        ASSERT_NE(kept->parentWidget(), nullptr);
        table.reset();  // the model still lists the first row
    }
    ASSERT_TRUE(keptWidget);
    EXPECT_EQ(kept->parentWidget(), nullptr);
    EXPECT_EQ(kept->removals, 1);

    // The other way round: the model lets its rows go while the table still shows them. They
    // stay on screen, as they were, until the table shows the list again.
    auto table = makeTable({row(), row()});
    auto dropped = std::dynamic_pointer_cast<FakeRow>(table->containerButtons[0]);
    QPointer<QWidget> droppedWidget(dropped.get());
    dropped.reset();
    table->containerButtons.clear();
    EXPECT_TRUE(droppedWidget);
    table->reloadData();
    EXPECT_FALSE(droppedWidget);
    EXPECT_EQ(table->numberOfRows(), 0);
}

TEST_F(ChainTable, NestedRowsAndTablesOutliveWhateverShowsThem) {
    // A container's table shows a stage button that shows its sub-chain's table and rows; the
    // model (the lists, subGraphTables) holds each of them.
    auto inner = row();
    auto nested = makeTable({inner}, tableType::subTable);
    auto host = row(172, 60);
    host->addSharedSubview(nested.get());
    auto container = std::make_unique<CustomContainer>(Rect{0, 0, 180, 100});
    container->tableView->containerButtons = {host};
    container->tableView->reloadData();
    std::weak_ptr<QtCustomTableView> containerTable = container->tableView;
    QPointer<QWidget> hostWidget(host.get()), nestedWidget(nested.get()), innerWidget(inner.get());
    ASSERT_NE(host->parentWidget(), nullptr);

    // The window goes first: everything the model lists stays, shown by nobody.
    container.reset();
    EXPECT_TRUE(containerTable.expired());
    ASSERT_TRUE(hostWidget && nestedWidget && innerWidget);
    EXPECT_EQ(host->parentWidget(), nullptr);
    EXPECT_EQ(nested->parentWidget(), host.get());

    // The model drops the stage button while its sub-chain lives on.
    host.reset();
    EXPECT_FALSE(hostWidget);
    ASSERT_TRUE(nestedWidget);
    EXPECT_EQ(nested->parentWidget(), nullptr);
    nested.reset();
    ASSERT_TRUE(innerWidget);
    EXPECT_EQ(inner->parentWidget(), nullptr);
    EXPECT_EQ(inner->removals, 1);  // torn down with its table
}

TEST_F(ChainTable, ARowRemovingItselfDuringAReloadIsNeverReadPastTheEnd) {
    auto table = std::make_shared<QtCustomTableView>(Rect{});
    auto leaving = row(172, 20);
    auto last = row(172, 30);
    std::weak_ptr<FakeRow> watch = leaving;
    leaving->onPreferredSize = [t = table.get(), &leaving] {
        std::erase(t->containerButtons, std::shared_ptr<CustomButton>(leaving));
        leaving.reset();  // the list held the last reference
    };
    table->containerButtons = {row(172, 10), leaving, last};
    // Laid out, so that the table asks each row for its size.
    for (const auto& shown : table->containerButtons) {
        auto* fake = dynamic_cast<FakeRow*>(shown.get());
        fake->setFrameSize(fake->preferred);
    }
    leaving.reset();
    leaving = std::dynamic_pointer_cast<FakeRow>(table->containerButtons[1]);
    table->reloadData();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(table->numberOfRows(), 2);
    EXPECT_EQ(table->intrinsicContentSize().height, 40 + 2 * elementSize(ElementSize::smallGap));
}

TEST_F(ChainTable, TheMouseTestFollowsWhereTheTableSits) {
    // No window at all.
    auto loose = makeTable({row()});
    EXPECT_TRUE(loose->mouseInsideTest().inside);
    EXPECT_TRUE(loose->mouseInsideTest().below);

    // Straight in the main window's content view.
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    MainMenuWindow& window = *mainMenuWindow();
    window.ignoreResize = true;  // stays 400 high, not placed under a status item
    window.setFrame({0, 0, 200, 400}, false);
    appkit::View* content = window.contentView();
    auto direct = makeTable({row()});
    content->addSharedSubview(direct.get());
    EXPECT_TRUE(direct->mouseInsideTest().inside);

    // A nested table in its host, a flipped row (as stage buttons are) at the bottom of a cell
    // whose frame in the content view is (10, 100, 180, 60). The host's frame taken from the
    // content view's coordinates into the host's is (-10, 100, 180, 60).
    auto* cell = new appkit::View(Rect{10, 100, 180, 60});
    content->addSubview(cell);
    auto* host = new FakeRow;
    host->setFrame({0, 0, 180, 60});
    cell->addSubview(host);
    auto nested = makeTable({row()}, tableType::subTable);
    host->addSharedSubview(nested.get());
    const std::pair<double, std::pair<bool, bool>> cases[] = {
        {99, {false, true}}, {100, {true, false}}, {159, {true, false}}, {160, {false, false}}};
    for (const auto& [y, expected] : cases) {
        appkit::setMouseLocation(appkit::screenPointForQt(content->mapToGlobal(QPointF(50, 400 - y))));
        const auto result = nested->mouseInsideTest();
        EXPECT_EQ(std::make_pair(result.inside, result.below), expected) << y;
    }
}

TEST_F(ChainTable, ARowOutOfSightHasTheFrameAndContentsAFullLayoutGivesIt) {
    // Twin tables of the same rows, one giving every row a cell, the other only the rows in
    // sight; between passes the theme's width and rows' preferred sizes change. However the rows
    // out of sight are laid out, none reads otherwise than in the twin.
    for (tableType kind : {tableType::normal, tableType::subTable}) {
        SCOPED_TRACE(kind == tableType::normal ? "normal" : "nested");
        setWidth(200);
        std::array<Rows, 2> rows;
        std::array<std::shared_ptr<QtCustomTableView>, 2> tables;
        for (std::size_t t = 0; t < 2; ++t) {
            for (int i = 0; i < 200; ++i) rows[t].push_back(row(150 + i % 7, 20 + i % 3));
            rows[t][170]->setFrameOrigin({3, 4});
            tables[t] = std::make_shared<QtCustomTableView>(Rect{});
            tables[t]->_tableType = kind;
            if (t == 1) {
                tables[t]->showOnlyRowsInSight();
                tables[t]->setPartInSight(0, 100);
            }
            tables[t]->setContainerButtons({rows[t].begin(), rows[t].end()});
        }
        // Every row's frame, in sight or not, is the full layout's as soon as a pass ends: the
        // drag code, a row's height in the table, a menu or a shortcut's click (which anchors a
        // plug-in window at its row) may read any of them.
        const auto sameFrames = [&] {
            for (int i = 0; i < 200; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(rows[1][i]->frame(), rows[0][i]->frame());
            }
        };
        const auto pass = [&](double width) {
            for (const auto& table : tables) {
                table->reloadData();
                table->setFrameSize({width, table->intrinsicContentSize().height});
                table->reloadData();
            }
            EXPECT_EQ(tables[1]->intrinsicContentSize(), tables[0]->intrinsicContentSize());
            sameFrames();
        };
        pass(180);
        setWidth(500);
        for (const auto& r : rows) r[160]->preferred = {120, 40};
        pass(190);
        // Changed after the last pass: no row takes this until the next one.
        for (const auto& r : rows) r[180]->preferred = {90, 50};
        // A row out of sight that takes a frame of its own after the pass keeps it.
        for (const auto& r : rows) r[185]->setFrameSize({77, 33});
        sameFrames();
        tables[1]->setPartInSight(tables[1]->rectOfRow(175).y, 100);
        ASSERT_EQ(rows[1][185]->parentWidget()->parentWidget(), tables[1].get());  // in a cell now
        for (int i : {0, 160, 170, 180, 185}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[1][i]->frame(), rows[0][i]->frame());
            EXPECT_EQ(rows[1][i]->contentsAt, rows[0][i]->contentsAt);
        }
        // Assistive software reads every row out of sight, its contents laid out at its frame.
        EXPECT_EQ(tables[1]->accessibleRows().size(), 200);
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[1][i]->frame(), rows[0][i]->frame());
            EXPECT_EQ(rows[1][i]->contentsAt, rows[0][i]->contentsAt);
        }
    }
}

// A pass over plug-in rows out of sight that already have their size and place changes nothing
// of them but still gives their listeners their ids; a row whose frame or Qt geometry moved
// since is placed again.
TEST_F(ChainTable, APassKeepsPlacedPluginRowsFollowingTheirIdsAndPlacesMovedOnesAgain) {
    std::vector<std::shared_ptr<PluginButton>> rows;
    auto table = std::make_shared<QtCustomTableView>(Rect{});
    // None of the rows in sight: the table's holder holds them all.
    table->showOnlyRowsInSight();
    table->setPartInSight(10000, 10);
    for (int i = 0; i < 4; ++i) {
        rows.push_back(makeRowWithoutStageMenu<PluginButton>());
        rows.back()->associatedPluginID = "stage-" + std::to_string(i);
        table->appendContainerButton(rows.back());
    }
    const auto pass = [&] {
        table->reloadData();
        table->setFrameSize({180, table->intrinsicContentSize().height});
    };
    pass();
    const Rect placed{0, 0, rows[0]->preferredSize().width, rows[0]->preferredSize().height};
    ASSERT_GT(placed.width, 0);
    const QRect geometry = appkit::qtGeometryForFrame(placed, 0, true);
    for (const auto& r : rows) {
        ASSERT_FALSE(r->contentsSetUp());
        ASSERT_EQ(r->parentWidget(), table->rowHolder());
        EXPECT_EQ(r->frame(), placed);
        EXPECT_EQ(r->geometry(), geometry);
    }

    rows[1]->associatedPluginID = "stage-renamed";
    rows[2]->setFrameOrigin({3, 4});
    rows[3]->move(0, 7);
    pass();
    for (const auto& r : rows) {
        EXPECT_EQ(r->frame(), placed);
        EXPECT_EQ(r->geometry(), geometry);
    }
    int renamed = 0;
    for (const auto& registration : sharedIPCNotificationManager().IPCListeners()) {
        if (registration && registration->listener && registration->listener->associatedPluginID() == "stage-renamed")
            ++renamed;
    }
    EXPECT_EQ(renamed, 5);
    for (const auto& r : rows) r->prepareForRemoval();
}
