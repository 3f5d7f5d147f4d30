// The main window against its screen: within the height the screen leaves below the status
// item, tables too tall for it scroll (wheel, keys, scroller) and keep their place through
// reloads; a window whose contents fit is laid out as it always was; only the preset rows near
// what shows have cells, though assistive software reads them all.
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "platform/appkit/ScrollView.h"
#include "shell/vxModelController.h"
#include "window/ChainRebuild.h"

namespace {

using appkit::Rect;

class FitsScreen : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installCustomButtonServices();
        installPresetButtonServices();
        // Panels take 22 points at the top and 40 at the foot: 838 points below the item.
        appkit::setScreensForTesting(
            std::vector<appkit::Screen>{appkit::Screen{Rect{0, 0, 1440, 900}, Rect{0, 40, 1440, 838}}});
        addPresets(2);
        makeWindow();
        rebuildTableFromPreset(currentPreset(), window().effectsTableView());
        window().show();
    }

    void addPresets(int count) {
        const int first = static_cast<int>(globalPresets().size());
        for (int i = first; i < first + count; ++i) {
            auto preset = makeCurrent("p" + std::to_string(i));
            preset->name = "Preset " + std::to_string(i);
            preset->position = i;
        }
    }
    void addStages(int count) {
        for (int i = 0; i < count; ++i) currentPreset()->plugins.push_back(PluginSettings::initWithEnabled(true, std::nullopt));
        rebuildTableFromPreset(currentPreset(), window().effectsTableView());
    }
    static void reload() { modelController().refresh(true); }
    static double wholeHeight(const CustomContainer& c) { return c.tableView->intrinsicContentSize().height; }
    static double shownHeight(const CustomContainer& c) { return c.tableScrollView->frame().height; }
};

TEST_F(FitsScreen, ContentsThatFitAreLaidOutAsAlways) {
    reload();
    auto& w = window();
    const double W = elementSize(ElementSize::fullWidth);
    for (const CustomContainer* c : {static_cast<CustomContainer*>(w.effectsContainer.get()),
                                     static_cast<CustomContainer*>(w.presetsContainer.get())}) {
        SCOPED_TRACE(c->headerTitle);
        EXPECT_FALSE(c->tableHeightLimit);
        EXPECT_FALSE(c->tableScrollView->verticalScroller()->isVisible());
        // The whole table, where it always stood in the inner panel, and the panel around it.
        const double whole = wholeHeight(*c);
        const Rect table = appkit::convertRect(appkit::frameOf(*c->tableView), c->tableScrollView, *c->insideView);
        EXPECT_EQ(table, (Rect{appkit::rounded(W / 70), appkit::rounded(W / 50), c->insideView->frame().width, whole}));
        EXPECT_EQ(c->insideView->frame().height, whole + appkit::rounded(W / 70));
    }
    EXPECT_EQ(w.frame().height, w.contentHeight());
    EXPECT_LT(w.frame().height, 838);
}

TEST_F(FitsScreen, ATallWindowIsCappedAndItsTablesShareTheRoom) {
    auto& w = window();
    auto& presets = *w.presetsContainer;
    auto& effects = *w.effectsContainer;

    // Many presets and a short chain: the chain shows whole, the presets take the rest.
    addPresets(200);
    reload();
    EXPECT_LE(w.frame().height, 838);
    EXPECT_GT(w.frame().height, 838 - 2);  // the room used to the point
    EXPECT_FALSE(effects.tableHeightLimit);
    ASSERT_TRUE(presets.tableHeightLimit);
    EXPECT_EQ(shownHeight(presets), *presets.tableHeightLimit);
    EXPECT_TRUE(presets.tableScrollView->verticalScroller()->isVisible());
    EXPECT_EQ(presets.tableView->numberOfRows(), 202);  // every row is there to scroll to

    // Both long: equal shares.
    addStages(200);
    reload();
    EXPECT_LE(w.frame().height, 838);
    ASSERT_TRUE(effects.tableHeightLimit);
    EXPECT_NEAR(shownHeight(effects), shownHeight(presets), 1);

    // A smaller screen: still within it, each table showing at least a few rows.
    appkit::setScreensForTesting(std::vector<appkit::Screen>{appkit::Screen{Rect{0, 0, 1024, 600}, Rect{0, 0, 1024, 578}}});
    statusFrame = Rect{100, 578, 40, 22};
    reload();
    EXPECT_LE(w.frame().height, 578);
    const double row = elementSize(ElementSize::buttonHeight) + elementSize(ElementSize::smallGap);
    EXPECT_GE(shownHeight(effects), 3 * row);

    // Back to few presets and stages: no limits, the layout as before.
    presets.tableHeightLimit.reset();
    currentPreset()->plugins.clear();
    rebuildTableFromPreset(currentPreset(), w.effectsTableView());
    globalPresets().resize(3);
    currentPreset() = globalPresets().back();
    currentPresetID() = currentPreset()->id;
    reload();
    EXPECT_FALSE(effects.tableHeightLimit);
    EXPECT_FALSE(presets.tableHeightLimit);
    EXPECT_EQ(shownHeight(presets), wholeHeight(presets));
}

TEST_F(FitsScreen, TheWheelKeysAndScrollerMoveTheTableWhichKeepsItsPlaceThroughReloads) {
    addPresets(200);
    reload();
    auto& w = window();
    appkit::ScrollView& scroll = *w.presetsContainer->tableScrollView;
    const double line = elementSize(ElementSize::buttonHeight) + elementSize(ElementSize::smallGap);
    ASSERT_GT(scroll.maximumOffset(), 0);
    ASSERT_EQ(scroll.scrollOffset(), 0);

    // One notch down: three rows. (Qt hands a wheel event up from the row under the pointer
    // only when it comes from the window system; the walk turns the wheel over the rows.)
    QWheelEvent notch(QPointF(5, 5), scroll.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&scroll, &notch);
    EXPECT_EQ(scroll.scrollOffset(), 3 * line);
    // The table moved up by as much; the scroller says so.
    EXPECT_EQ(appkit::frameOf(*w.presetsContainer->tableView).y, -3 * line);
    EXPECT_EQ(scroll.verticalScroller()->value(), 3 * line);

    // Keys: end, then up one row, then home; the scroller dragged.
    appkit::Event key;
    key.type = appkit::EventType::keyDown;
    for (const auto& [code, offset] : {std::pair{appkit::KeyCode::end, scroll.maximumOffset()},
                                       {appkit::KeyCode::upArrow, scroll.maximumOffset() - line},
                                       {appkit::KeyCode::home, 0.0}}) {
        key.keyCode = code;
        w.keyDown(key);
        EXPECT_EQ(scroll.scrollOffset(), offset) << code;
    }
    scroll.verticalScroller()->setValue(400);
    EXPECT_EQ(scroll.scrollOffset(), 400);

    // A preset switch, a preset added and one removed, the window closed and opened: in place.
    currentPresetID() = "p5";
    reload();
    EXPECT_EQ(scroll.scrollOffset(), 400);
    addPresets(1);
    reload();
    EXPECT_EQ(scroll.scrollOffset(), 400);
    globalPresets().pop_back();
    reload();
    EXPECT_EQ(scroll.scrollOffset(), 400);
    w.hide();
    w.show();
    reload();
    EXPECT_EQ(scroll.scrollOffset(), 400);
    EXPECT_EQ(appkit::frameOf(*w.presetsContainer->tableView).y, -400);
}

// Whether the row sits in a cell of the table (a view of the table's), not in its holder.
bool inCell(const QtCustomTableView& table, const std::shared_ptr<CustomButton>& button) {
    const QWidget* row = button ? widgetOfButton(*button) : nullptr;
    const auto* cell = row ? qobject_cast<const appkit::View*>(row->parentWidget()) : nullptr;
    return cell && cell->parentWidget() == &table && !cell->isHidden();
}

int rowsInCells(const QtCustomTableView& table) {
    const auto& rows = table.containerButtons;
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return inCell(table, row); }));
}

// The rows with cells: at least those that show, at most a few screenfuls around them; never
// thousands.
void expectCellsOnlyNearWhatShows(const QtCustomTableView& table, const appkit::ScrollView& scroll) {
    const double line = elementSize(ElementSize::buttonHeight) + elementSize(ElementSize::smallGap);
    const int screenful = static_cast<int>(scroll.frame().height / line) + 1;
    EXPECT_GE(rowsInCells(table), screenful);
    EXPECT_LE(rowsInCells(table), 8 * screenful + 60);
}

TEST_F(FitsScreen, OnlyThePresetRowsNearWhatShowsHaveCellsButAssistiveSoftwareReadsThemAll) {
    addPresets(2000);
    reload();
    auto& w = window();
    auto& table = *w.presetsContainer->tableView;
    appkit::ScrollView& scroll = *w.presetsContainer->tableScrollView;
    const auto& rows = table.containerButtons;
    ASSERT_EQ(table.numberOfRows(), 2002);
    expectCellsOnlyNearWhatShows(table, scroll);
    EXPECT_TRUE(inCell(table, rows.front()));
    EXPECT_FALSE(inCell(table, rows.back()));
    // The table is as tall as all its rows, each where it always was.
    const double line = elementSize(ElementSize::buttonHeight) + elementSize(ElementSize::smallGap);
    EXPECT_EQ(table.rectOfRow(2001).y, 2001 * line);

    // Assistive software lists every row in order, out of sight or not, as the table's.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 2002);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Preset: Preset 0");
    QAccessibleInterface* last = list->child(2001);
    EXPECT_EQ(last->text(QAccessible::Name), "Preset: Preset 2001");
    EXPECT_EQ(last->parent()->object(), &table);
    EXPECT_TRUE(last->state().invisible);

    // Scrolled to the end: the last rows come into cells, the first go out of theirs.
    scroll.scrollToOffset(scroll.maximumOffset());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inCell(table, rows.back()));
    EXPECT_FALSE(inCell(table, rows.front()));
    expectCellsOnlyNearWhatShows(table, scroll);
    EXPECT_EQ(list->child(2001)->object(), widgetOfButton(*rows.back()));
    EXPECT_FALSE(list->child(2001)->state().invisible);
    EXPECT_EQ(last->parent()->object(), &table);

    // A reload keeps the place and the rows in sight.
    reload();
    EXPECT_TRUE(inCell(table, rows.back()));
    EXPECT_EQ(list->childCount(), 2002);
}

TEST_F(FitsScreen, OnlyTheStageRowsNearWhatShowsHaveCellsButAssistiveSoftwareReadsThemAll) {
    addStages(2000);
    reload();
    auto& w = window();
    auto& table = *w.effectsContainer->tableView;
    appkit::ScrollView& scroll = *w.effectsContainer->tableScrollView;
    const auto& rows = table.containerButtons;
    const int count = table.numberOfRows();
    ASSERT_GE(count, 2001);  // the stages and the main output
    expectCellsOnlyNearWhatShows(table, scroll);
    EXPECT_TRUE(inCell(table, rows.front()));
    EXPECT_FALSE(inCell(table, rows.back()));
    // Every row is measured and placed where it always was, cell or not.
    double y = 0;
    for (int i = 0; i < count; ++i) y += table.rectOfRow(i).height;
    EXPECT_EQ(table.intrinsicContentSize().height, y);

    // Assistive software lists every row in order, out of sight or not, as the table's.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), count);
    for (const int i : {0, 1000, count - 1}) {
        EXPECT_EQ(list->child(i)->object(), widgetOfButton(*rows[static_cast<std::size_t>(i)])) << i;
        EXPECT_EQ(list->child(i)->parent()->object(), &table) << i;
    }
    EXPECT_TRUE(list->child(count - 1)->state().invisible);

    // Scrolled to the end: the main output and the last stages come into cells, the first go.
    scroll.scrollToOffset(scroll.maximumOffset());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inCell(table, rows.back()));
    EXPECT_TRUE(inCell(table, rows[rows.size() - 2]));
    EXPECT_FALSE(inCell(table, rows.front()));
    expectCellsOnlyNearWhatShows(table, scroll);
    EXPECT_EQ(list->child(count - 1)->object(), widgetOfButton(*rows.back()));
    EXPECT_FALSE(list->child(count - 1)->state().invisible);

    // A reload, and a rebuild of the chain, keep the place and the rows in sight.
    reload();
    rebuildTableFromPreset(currentPreset(), w.effectsTableView());
    reload();
    EXPECT_EQ(scroll.scrollOffset(), scroll.maximumOffset());
    EXPECT_TRUE(inCell(table, table.containerButtons.back()));
    EXPECT_FALSE(inCell(table, table.containerButtons.front()));
    EXPECT_EQ(list->childCount(), table.numberOfRows());
}

// Each row in a cell sits where the table places its index, and assistive software lists the
// rows in the list's order.
void expectRowsInPlace(QtCustomTableView& table) {
    const auto& rows = table.containerButtons;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
    ASSERT_EQ(list->childCount(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        EXPECT_EQ(list->child(row)->object(), widgetOfButton(*rows[i])) << i;
        if (!inCell(table, rows[i])) continue;
        const QWidget* cell = widgetOfButton(*rows[i])->parentWidget();
        EXPECT_EQ(appkit::frameOf(*cell).y, table.rectOfRow(row).y) << i;
    }
}

}  // namespace

TEST_F(FitsScreen, StageRowsAddedRemovedOrMovedOutOfSightKeepTheirPlaces) {
    addStages(300);
    reload();
    auto& w = window();
    auto& table = *w.effectsContainer->tableView;
    appkit::ScrollView& scroll = *w.effectsContainer->tableScrollView;
    scroll.scrollToOffset(scroll.maximumOffset() / 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectRowsInPlace(table);

    // A stage removed, then one added, far above what shows.
    currentPreset()->plugins.erase(currentPreset()->plugins.begin());
    rebuildTableFromPreset(currentPreset(), w.effectsTableView());
    reload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectRowsInPlace(table);
    addStages(1);
    reload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectRowsInPlace(table);

    // A row in sight moved to the top, out of sight, as a drag moves it; then back to the top.
    const int shown = table.rowAtPoint({10, scroll.scrollOffset() + 10});
    ASSERT_GT(shown, 0);
    auto rows = table.containerButtons;
    auto moved = rows[static_cast<std::size_t>(shown)];
    rows.erase(rows.begin() + shown);
    rows.insert(rows.begin(), moved);
    table.containerButtons = rows;
    table.moveRowAtIndex(shown, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectRowsInPlace(table);
    scroll.scrollToOffset(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inCell(table, moved));
    expectRowsInPlace(table);
    reload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inCell(table, moved));
    expectRowsInPlace(table);
}
