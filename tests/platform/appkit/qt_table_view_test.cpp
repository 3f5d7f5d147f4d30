// The table: rows from a data source, stacked from the top, row geometry, moves, and a data
// source that loses rows while the table reloads.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/Screen.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TableView.h"

using namespace appkit;

namespace {

// Rows of given heights, each shown as a plain view; a row may remove itself (and the rows
// after it, to be hostile) when its view is asked for.
class Rows final : public TableViewDataSource {
public:
    std::vector<double> heights;
    std::vector<int> removeWhenAsked;  // per row: how many rows to drop from it on
    std::vector<int> asked;            // rows whose views were asked for, in order
    std::vector<QPointer<QWidget>> made;

    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(heights.size()); }
    double heightOfRow(TableView&, int row) override { return heights.at(static_cast<std::size_t>(row)); }
    std::unique_ptr<QWidget> viewForTableColumn(TableView&, const TableColumn*, int row) override {
        asked.push_back(row);
        const auto r = static_cast<std::size_t>(row);
        if (r < removeWhenAsked.size() && removeWhenAsked[r] > 0) {
            const auto count = static_cast<std::size_t>(removeWhenAsked[r]);
            heights.erase(heights.begin() + row, heights.begin() + static_cast<long>(std::min(heights.size(), r + count)));
            removeWhenAsked.erase(removeWhenAsked.begin() + row,
                                  removeWhenAsked.begin() + static_cast<long>(std::min(removeWhenAsked.size(), r + count)));
            return nullptr;
        }
        auto view = std::make_unique<View>();
        made.emplace_back(view.get());
        return view;
    }
};

std::vector<QRect> rowGeometries(const Rows& rows) {
    std::vector<QRect> out;
    for (const auto& view : rows.made) {
        if (view && view->isVisible()) out.push_back(view->geometry());
    }
    return out;
}

class Table : public ::testing::Test {
protected:
    void SetUp() override {
        table.setDataSource(&rows);
        table.addTableColumn({"columnOne", 100});
        table.show();
    }
    Rows rows;
    TableView table{Rect{0, 0, 100, 10}};
};

}  // namespace

TEST_F(Table, RowsStackFromTheTopWithTheIntercellSpacing) {
    rows.heights = {20, 30, 10};
    table.setIntercellSpacing({4, 2});
    table.reloadData();
    table.sizeToFit();
    EXPECT_EQ(table.numberOfRows(), 3);
    EXPECT_EQ(table.intrinsicContentSize().height, 66);  // (20 + 2) + (30 + 2) + (10 + 2)
    EXPECT_EQ(table.frame().height, 66);
    // Cells sit half the spacing in from each edge of their rows.
    EXPECT_EQ(rowGeometries(rows), (std::vector<QRect>{{2, 1, 96, 20}, {2, 23, 96, 30}, {2, 55, 96, 10}}));
    EXPECT_EQ(table.rectOfRow(1), (Rect{0, 22, 100, 32}));
    EXPECT_EQ(table.rectOfRow(3), Rect{});

    const std::pair<Point, int> hits[] = {{{0, 0}, 0},    {{50, 21.9}, 0}, {{50, 22}, 1}, {{99, 65.9}, 2},
                                          {{50, 66}, -1}, {{-1, 10}, -1},  {{100, 10}, -1}};
    for (const auto& [point, row] : hits) EXPECT_EQ(table.rowAtPoint(point), row) << point.x << "," << point.y;

    rows.heights.clear();
    table.reloadData();
    EXPECT_EQ(table.intrinsicContentSize().height, 0);
}

TEST_F(Table, AMovedRowChangesPlaceAtOnce) {
    rows.heights = {10, 20, 30};
    table.setIntercellSpacing({0, 0});
    table.reloadData();
    const std::vector<QPointer<QWidget>> views = rows.made;
    table.moveRowAtIndex(0, 2);
    EXPECT_EQ(views[1]->geometry().y(), 0);
    EXPECT_EQ(views[2]->geometry().y(), 20);
    EXPECT_EQ(views[0]->geometry().y(), 50);
    table.moveRowAtIndex(5, 0);  // no such row: nothing
    EXPECT_EQ(views[0]->geometry().y(), 50);
}

TEST_F(Table, ARowThatRemovesItselfWhileReloadingGivesItsPlaceToTheNext) {
    rows.heights = {10, 20, 30, 40};
    rows.removeWhenAsked = {0, 1, 0, 0};
    table.setIntercellSpacing({0, 0});
    table.reloadData();
    EXPECT_EQ(rows.asked, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(table.numberOfRows(), 3);
    EXPECT_EQ(table.intrinsicContentSize().height, 80);

    // The last row takes every row after it with it: the reload ends there.
    rows.asked.clear();
    rows.heights = {10, 20, 30};
    rows.removeWhenAsked = {0, 0, 3};
    table.reloadData();
    EXPECT_EQ(rows.asked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(table.numberOfRows(), 2);
}

TEST_F(Table, AReloadHidesTheViewsOfTheLastOne) {
    rows.heights = {10};
    table.reloadData();
    const QPointer<QWidget> first = rows.made.front();
    table.reloadData();
    ASSERT_EQ(rows.made.size(), 2u);
    EXPECT_TRUE(!first || first->isHidden());
    EXPECT_TRUE(rows.made.back()->isVisible());
}

// A reload puts its cells in while the table is out of sight, so a shown table is shown again
// with them, and a table hidden on purpose stays hidden.
TEST_F(Table, AReloadLeavesTheTableAsShownAsItWas) {
    rows.heights = {10, 20};
    table.reloadData();
    EXPECT_TRUE(table.isVisible());
    const auto shown = rowGeometries(rows);
    EXPECT_EQ(shown.size(), 2u);

    table.hide();
    table.reloadData();
    EXPECT_TRUE(table.isHidden());
    table.show();
    EXPECT_EQ(rowGeometries(rows), shown);
}

namespace {

// Rows that are given views, each shown in the cell the table keeps for it.
class Contents final : public TableViewDataSource {
public:
    std::vector<QWidget*> views;
    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(views.size()); }
    double heightOfRow(TableView&, int) override { return 10; }
    std::unique_ptr<QWidget> viewForTableColumn(TableView& table, const TableColumn*, int row) override {
        return table.cellShowing(views.at(static_cast<std::size_t>(row)));
    }
};

// A field that counts the times it was told it lost the keyboard.
class FocusCounter final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int focusLost = 0;

protected:
    void focusOutEvent(QFocusEvent* event) override {
        ++focusLost;
        QLineEdit::focusOutEvent(event);
    }
};

}  // namespace

// A view that stays through a reload keeps its cell, shown all along, in its new place; the
// cell of a view that left is hidden; a new view gets a new cell. A reload that changes many
// cells leaves the table and every cell shown.
TEST(TableCells, AViewThatStaysKeepsItsCell) {
    TableView table{Rect{0, 0, 100, 10}};
    Contents contents;
    table.setDataSource(&contents);
    table.addTableColumn({"columnOne", 100});
    table.show();
    std::vector<std::unique_ptr<View>> views;
    for (int i = 0; i < 200; ++i) views.push_back(std::make_unique<View>());
    const auto cellOf = [](const std::unique_ptr<View>& view) { return QPointer<QWidget>(view->parentWidget()); };

    contents.views = {views[0].get(), views[1].get(), views[2].get()};
    table.reloadData();
    const QPointer<QWidget> first = cellOf(views[0]), second = cellOf(views[1]), third = cellOf(views[2]);

    contents.views = {views[2].get(), views[0].get(), views[3].get()};
    table.reloadData();
    EXPECT_EQ(cellOf(views[2]), third);
    EXPECT_EQ(cellOf(views[0]), first);
    EXPECT_NE(cellOf(views[3]), nullptr);
    EXPECT_NE(cellOf(views[3]), second);
    EXPECT_TRUE(!second || second->isHidden());
    EXPECT_EQ(table.rowForView(views[2].get()), 0);
    EXPECT_EQ(table.rowForView(views[3].get()), 2);
    EXPECT_LT(third->y(), first->y());
    for (const int shown : {2, 0, 3}) EXPECT_TRUE(views[static_cast<std::size_t>(shown)]->isVisible()) << shown;

    contents.views.clear();
    for (int i = 100; i < 200; ++i) contents.views.push_back(views[static_cast<std::size_t>(i)].get());
    table.reloadData();
    EXPECT_TRUE(table.isVisible());
    EXPECT_EQ(table.numberOfRows(), 100);
    for (int i = 100; i < 200; ++i) EXPECT_TRUE(views[static_cast<std::size_t>(i)]->isVisible()) << i;
    EXPECT_FALSE(views[0]->isVisible());
}

namespace {

// Rows of given heights and views that stay in their cells through a reload; counts the views
// asked for.
class StayingRows final : public TableViewDataSource {
public:
    std::vector<QWidget*> views;
    std::vector<double> heights;
    bool onlyInSight = false;
    int asked = 0;
    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(views.size()); }
    double heightOfRow(TableView&, int row) override { return heights.at(static_cast<std::size_t>(row)); }
    std::unique_ptr<QWidget> viewForTableColumn(TableView& table, const TableColumn*, int row) override {
        ++asked;
        return table.cellShowing(views.at(static_cast<std::size_t>(row)));
    }
    bool rowStaysInCell(TableView&, int row, const QWidget& cell) override {
        return views.at(static_cast<std::size_t>(row))->parentWidget() == &cell;
    }
};

// Where each view shows in the table, and whether it does.
std::vector<std::pair<QRect, bool>> placesOf(const TableView& table, const std::vector<std::unique_ptr<View>>& views) {
    std::vector<std::pair<QRect, bool>> places;
    for (const auto& view : views) {
        const bool shown = view->isVisibleTo(&table);
        places.emplace_back(shown ? QRect(view->mapTo(&table, QPoint(0, 0)), view->size()) : QRect(), shown);
    }
    return places;
}

}  // namespace

// A reload that finds every row as it stands asks for no view and leaves every row where it is;
// one after any change to the rows, their cells or the part in sight loads the table as a table
// loaded only after the change would be.
TEST(TableCells, AReloadOfRowsAsTheyStandAsksForNothingAndAnyChangeIsLoaded) {
    struct Case {
        const char* name;
        std::function<void(StayingRows&, TableView&, std::vector<std::unique_ptr<View>>&)> change;
        bool asksAgain = true;
        bool asksAgainInSight = true;  // of a table asking only for the rows in sight
    };
    const std::vector<Case> cases{
        {"nothing", [](auto&, auto&, auto&) {}, false, false},
        {"a row taller", [](StayingRows& rows, auto&, auto&) { rows.heights[1] = 25; }},
        {"two rows swapped", [](StayingRows& rows, auto&, auto&) { std::swap(rows.views[0], rows.views[2]); }},
        {"a row gone", [](StayingRows& rows, auto&, auto&) { rows.views.pop_back(), rows.heights.pop_back(); }},
        {"a row added", [](StayingRows& rows, auto&, auto& views) {
             rows.views.push_back(views[4].get()), rows.heights.push_back(10); }},
        {"a view taken from its cell", [](auto&, TableView& table, auto& views) { views[1]->setParent(&table); }},
        // Scrolling asks for the rows it brings near itself; a reload then has nothing to ask.
        {"a row scrolled near", [](auto&, TableView& table, auto&) { table.setPartInSight(2000, 10); }, false, false},
        // Rows scrolled a little out of the band a reload asks for, but kept by the scrolling.
        {"rows scrolled out of the asked band", [](auto&, TableView& table, auto&) { table.setPartInSight(700, 10); },
         false, true},
    };
    for (const bool onlyInSight : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onlyInSight ? " (rows in sight)" : ""));
            // The last row lies far below the part in sight of a table asking only for those.
            const auto load = [&](TableView& table, StayingRows& rows, std::vector<std::unique_ptr<View>>& views) {
                table.setDataSource(&rows);
                table.addTableColumn({"columnOne", 100});
                for (int i = 0; i < 5; ++i) views.push_back(std::make_unique<View>());
                rows.views = {views[0].get(), views[1].get(), views[2].get(), views[3].get()};
                rows.heights = {10, 12, 10, 2000};
                table.setAsksOnlyRowsInSight(onlyInSight);
                table.setPartInSight(0, 10);
                table.show();
                table.reloadData();
            };
            TableView kept{Rect{0, 0, 100, 10}}, fresh{Rect{0, 0, 100, 10}};
            StayingRows keptRows, freshRows;
            std::vector<std::unique_ptr<View>> keptViews, freshViews;
            load(kept, keptRows, keptViews);
            load(fresh, freshRows, freshViews);
            c.change(keptRows, kept, keptViews);
            c.change(freshRows, fresh, freshViews);
            // The fresh table loses every cell first, so its reload asks for every row.
            for (auto& view : freshViews) view->setParent(nullptr);
            keptRows.asked = 0;
            kept.reloadData();
            fresh.reloadData();
            EXPECT_EQ(keptRows.asked > 0, onlyInSight ? c.asksAgainInSight : c.asksAgain);
            EXPECT_EQ(placesOf(kept, keptViews), placesOf(fresh, freshViews));
            EXPECT_EQ(kept.numberOfRows(), fresh.numberOfRows());
            EXPECT_EQ(kept.intrinsicContentSize().height, fresh.intrinsicContentSize().height);
        }
    }
}

namespace {

// Rows shown in the cells the table keeps; the table is told which views leave it.
class LeavingRows final : public TableViewDataSource {
public:
    std::vector<QWidget*> views;
    std::vector<const QWidget*> leaving;
    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(views.size()); }
    double heightOfRow(TableView&, int row) override { return 10 + row; }
    std::unique_ptr<QWidget> viewForTableColumn(TableView& table, const TableColumn*, int row) override {
        return table.cellShowing(views.at(static_cast<std::size_t>(row)));
    }
    bool viewLeaves(TableView&, const QWidget& view) override {
        return std::find(leaving.begin(), leaving.end(), &view) != leaving.end();
    }
};

}  // namespace

// A new row takes the cell of a row that left, in its new place, and the row that left goes
// back to its holder, out of sight; a row that stays keeps its cell, and a row that leaves
// unannounced keeps its cell until the cell goes. Every row shows where a fresh load puts it.
TEST(TableCells, ANewRowTakesTheCellOfARowThatLeft) {
    TableView table{Rect{0, 0, 100, 10}};
    LeavingRows rows;
    table.setDataSource(&rows);
    table.addTableColumn({"columnOne", 100});
    table.setIntercellSpacing({0, 2});
    table.show();
    auto* holder = new ViewHolder(&table);
    std::vector<std::unique_ptr<View>> views;
    for (int i = 0; i < 7; ++i) {
        views.push_back(std::make_unique<View>());
        holder->hold(*views.back());
    }
    const auto cellOf = [](const std::unique_ptr<View>& view) { return QPointer<QWidget>(view->parentWidget()); };
    const auto view = [&](int i) { return views[static_cast<std::size_t>(i)].get(); };

    rows.views = {view(0), view(1), view(2), view(5)};
    table.reloadData();
    const QPointer<QWidget> first = cellOf(views[0]), second = cellOf(views[1]), third = cellOf(views[2]),
                            fourth = cellOf(views[5]);

    rows.views = {view(0), view(3), view(2), view(4)};
    rows.leaving = {view(1)};
    table.reloadData();
    EXPECT_EQ(cellOf(views[0]), first);
    EXPECT_EQ(cellOf(views[2]), third);
    EXPECT_EQ(cellOf(views[3]), second);
    for (const auto& cell : {first, second, third, fourth}) EXPECT_NE(cellOf(views[4]), cell);
    EXPECT_EQ(views[1]->parentWidget(), holder);
    EXPECT_FALSE(views[1]->isVisible());
    EXPECT_EQ(views[5]->parentWidget(), fourth.data());
    EXPECT_TRUE(fourth->isHidden());
    double y = 0;
    for (int row = 0; row < 4; ++row) {
        QWidget* shown = rows.views[static_cast<std::size_t>(row)];
        EXPECT_TRUE(shown->isVisible()) << row;
        EXPECT_EQ(table.rowForView(shown), row);
        EXPECT_EQ(shown->parentWidget()->geometry(), QRect(0, static_cast<int>(y) + 1, 100, 10 + row)) << row;
        y += 10 + row + 2;
    }
}

// A reload that changes many cells while a field in a staying cell has the keyboard keeps the
// table shown, so the field neither loses the keyboard nor is told it did (a name half typed
// would be taken as given).
TEST(TableCells, AFieldTypingInAStayingCellKeepsTheKeyboardThroughALargeReload) {
    TableView table{Rect{0, 0, 100, 10}};
    Contents contents;
    table.setDataSource(&contents);
    table.addTableColumn({"columnOne", 100});
    std::vector<std::unique_ptr<View>> views;
    for (int i = 0; i < 101; ++i) views.push_back(std::make_unique<View>());
    auto* field = new FocusCounter(views[0].get());
    contents.views = {views[0].get()};
    table.reloadData();
    table.show();
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    for (int i = 1; i < 101; ++i) contents.views.push_back(views[static_cast<std::size_t>(i)].get());
    table.reloadData();
    EXPECT_TRUE(table.isVisible());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->focusLost, 0);
    for (int i = 1; i < 101; ++i) EXPECT_TRUE(views[static_cast<std::size_t>(i)]->isVisible()) << i;
}

namespace {

// A thousand rows of ten points, each named for assistive software by a stand-in while its view
// has not been asked for.
class LongList final : public TableViewDataSource {
public:
    std::vector<int> asked;
    std::vector<QPointer<QWidget>> made = std::vector<QPointer<QWidget>>(1000);
    std::vector<std::unique_ptr<QWidget>> standIns;
    LongList() {
        for (int i = 0; i < 1000; ++i) standIns.push_back(std::make_unique<QWidget>());
    }
    int numberOfRowsInTableView(TableView&) override { return 1000; }
    double heightOfRow(TableView&, int) override { return 10; }
    std::unique_ptr<QWidget> viewForTableColumn(TableView&, const TableColumn*, int row) override {
        asked.push_back(row);
        auto view = std::make_unique<View>();
        made[static_cast<std::size_t>(row)] = view.get();
        return view;
    }
    QWidget* widgetOfRowOutOfSight(TableView&, int row) override { return standIns.at(static_cast<std::size_t>(row)).get(); }
    bool shown(int row) const {
        const auto& view = made[static_cast<std::size_t>(row)];
        return view && !view->isHidden();
    }
};

}  // namespace

// Such a table asks for the views of the rows within a screenful of the part that shows (600
// points at least), lets go of those more than three away, and lays out and measures every row.
TEST(TableInSight, OnlyTheRowsNearThePartThatShowsAreAskedFor) {
    TableView table{Rect{0, 0, 100, 10}};
    LongList list;
    table.setDataSource(&list);
    table.addTableColumn({"columnOne", 100});
    table.setIntercellSpacing({0, 0});
    table.show();
    table.setAsksOnlyRowsInSight(true);
    table.setPartInSight(0, 100);
    table.reloadData();
    table.sizeToFit();
    EXPECT_EQ(table.numberOfRows(), 1000);
    EXPECT_EQ(table.frame().height, 10000);
    EXPECT_EQ(list.asked.size(), 70u);  // rows 0 to 69: down to 100 + 600 points
    EXPECT_TRUE(list.shown(69));
    EXPECT_FALSE(list.shown(70));

    // Every row in order for assistive software: views in sight, stand-ins out of it.
    const QWidgetList listed = table.accessibleRows();
    ASSERT_EQ(listed.size(), 1000);
    EXPECT_EQ(listed[69], list.made[69].data());
    EXPECT_EQ(listed[70], list.standIns[70].get());

    // Scrolled to the middle: the rows around it are asked for and placed; the first let go.
    list.asked.clear();
    table.setPartInSight(5000, 100);
    EXPECT_EQ(list.asked.front(), 440);
    EXPECT_EQ(list.asked.back(), 569);
    EXPECT_EQ(list.made[500]->geometry(), QRect(0, 5000, 100, 10));
    EXPECT_FALSE(list.shown(0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.made[0].isNull());
    EXPECT_EQ(table.rowAtPoint({50, 5.0}), 0);
    EXPECT_EQ(table.rectOfRow(999), (Rect{0, 9990, 100, 10}));

    // A little further: the rows already there stay; only the new ones are asked for.
    list.asked.clear();
    table.setPartInSight(5100, 100);
    EXPECT_EQ(list.asked, (std::vector<int>{570, 571, 572, 573, 574, 575, 576, 577, 578, 579}));

    // A row moved into sight is asked for in its place.
    list.asked.clear();
    table.moveRowAtIndex(999, 0);
    table.moveRowAtIndex(0, 500);
    EXPECT_EQ(list.asked, (std::vector<int>{500}));
}

// The scroll view says which part of its table shows, but never more than the tallest screen:
// laid out at the whole table's height, before its window is fitted to the screen, it would
// otherwise have the table ask for every row at once only to let them go at the fitting.
TEST(TableInSight, AScrollViewTellsThePartThatShowsNoTallerThanTheTallestScreen) {
    appkit::setScreensForTesting(std::vector<appkit::Screen>{appkit::Screen{Rect{0, 0, 1440, 900}},
                                                             appkit::Screen{Rect{1440, 0, 800, 400}}});
    ScrollView scroll{Rect{0, 0, 100, 10000}};
    TableView table{Rect{0, 0, 100, 10}};
    LongList list;
    table.setDataSource(&list);
    table.addTableColumn({"columnOne", 100});
    table.setIntercellSpacing({0, 0});
    table.setAsksOnlyRowsInSight(true);
    table.reloadData();
    table.sizeToFit();
    scroll.setDocumentView(&table);
    scroll.show();
    // Down to 900 points and a screenful below them.
    EXPECT_EQ(list.asked.size(), 180u);
    EXPECT_TRUE(list.shown(179));
    EXPECT_FALSE(list.shown(180));

    // Fitted to the screen and scrolled: the part that shows is the scroll view's again.
    list.asked.clear();
    scroll.setFrameSize({100, 300});
    EXPECT_TRUE(list.asked.empty());
    scroll.scrollToOffset(3000);
    EXPECT_EQ(list.asked.front(), 240);  // the rows from 3,000 - 600 points
    EXPECT_EQ(list.asked.back(), 389);    // to 3,000 + 300 + 600
    appkit::setScreensForTesting(std::nullopt);
}
