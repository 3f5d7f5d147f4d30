// The drag of chain rows offscreen: drag events handed to the tables' monitors in the order
// they were installed, the engine stand-in's preset fetched (or empty), the floating window's
// snapshot and cursor, and the drop with what it tells the engine.
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "buttons/CustomButtonNeighbours.h"
#include "buttons/PluginButton.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "engine/EngineTestSupport.h"
#include "model/CopyJob.h"
#include "model/PluginSettings.h"
#include "model/SubGraph.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/QtMainExecutor.h"
#include "window/ChainRebuild.h"
#include "window/DraggableWindow.h"
#include "window/MainTableView.h"

using appkit::Point;

namespace {

using Rows = std::vector<std::shared_ptr<CustomButton>>;
constexpr appkit::EventModifierFlags kOption = appkit::kEventModifierFlagOption;

class Drag : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        appkit::setModifierFlagsSource([this] { return flags; });
        preset = PresetStruct::initWithID("drag", "Drag Test");
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) addStage(*preset, name);
        other = PresetStruct::initWithID("other", "Other");
        other->position = 1;
        globalPresets() = {preset, other};
        currentPreset() = preset;
        currentPresetID() = preset->id;
        link.engine->presetLoaded = true;
        link.engine->sendPresetToEngine(preset);

        auto& w = makeWindow();
        w.draggableFloatingWindow = std::make_shared<DraggableWindow>(appkit::Rect{}, 0, 2, true);
        rebuildTableFromPreset(currentPreset(), w.effectsTableView());
        modelController().refresh(true);
        layOut();
        main.pump();
    }
    static std::shared_ptr<PluginSettings> addStage(PresetStruct& to, const std::string& name) {
        auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
        stage->pluginName = name;
        stage->id = "stage-" + name;
        stage->pluginPosition = static_cast<std::int64_t>(to.plugins.size());
        to.plugins.push_back(stage);
        return stage;
    }
    void TearDown() override {
        if (auto& w = mainMenuWindow()) w->draggableFloatingWindow->orderOut();
        appkit::setPressedMouseButtons(0);
        MainWindowTest::TearDown();
    }

    QtCustomTableView& effects() { return *window().effectsContainer->tableView; }
    DraggableWindow& floating() { return *window().draggableFloatingWindow; }
    std::shared_ptr<CustomButton> rowNamed(const std::string& title) {
        for (const auto& row : effects().tableButtons())
            if (row->_title == title) return row;
        ADD_FAILURE() << "no row " << title;
        return nullptr;
    }
    // The titles of the first `count` rows.
    std::vector<std::string> titles(std::size_t count) {
        std::vector<std::string> out;
        for (const auto& row : effects().tableButtons())
            if (out.size() < count) out.push_back(row->_title);
        return out;
    }
    // A point of the row on the screen: its middle, or a quarter down from its top.
    Point on(const std::shared_ptr<CustomButton>& row, double down = 0.5) {
        QWidget* widget = widgetOfButton(*row);
        return appkit::screenPointForQt(widget->mapToGlobal(QPointF(widget->width() / 3.0, widget->height() * down)));
    }
    void press(const std::shared_ptr<CustomButton>& row) {
        appkit::setMouseLocation(on(row));
        appkit::setPressedMouseButtons(1);
        QWidget* widget = widgetOfButton(*row);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(widget->width() / 3, widget->height() / 2));
    }
    void dragTo(const Point& point, appkit::EventModifierFlags eventFlags = 0) {
        appkit::setMouseLocation(point);
        appkit::dispatchLocalEvent({appkit::EventType::leftMouseDragged, 0, eventFlags});
        main.pump();
    }
    Point by(const Point& from, double dx, double dy) { return {from.x + dx, from.y + dy}; }
    // The screen point that the row look-up takes for `down` (a fraction of the row's height) of
    // the effects table's row: the main table fills the window from its bottom, the table sits
    // at the bottom of its container's row.
    Point lookingAt(int row, double down) {
        const auto& w = window();
        const MainTableView& mainTable = *w.mainTableView;
        const auto index = containerIndexForTable(mainTable.containerArray, effects());
        const appkit::Rect container = mainTable.rectOfRow(static_cast<int>(*index));
        const appkit::Rect r = effects().rectOfRow(row);
        const double inTable = r.y + r.height * down;
        const double inWindow = mainTable.frame().height - appkit::maxY(container) + effects().frame().height - inTable;
        return {w.frame().x + 30, w.frame().y + inWindow};
    }
    void releaseMouse() {
        appkit::setPressedMouseButtons(0);
        appkit::dispatchLocalEvent({appkit::EventType::leftMouseUp, 0, 0});
        main.pump();
    }
    std::vector<std::string> sent() {
        std::vector<std::string> types;
        for (const auto& message : link.standin().decodedMessages()) types.push_back(message->type);
        return types;
    }

    appkit::ScopedQtTestMainQueue main;
    enginetest::StandinLink link;
    appkit::EventModifierFlags flags = 0;
    std::shared_ptr<PresetStruct> preset, other;
};

}  // namespace

TEST_F(Drag, TenPointsAnyWayIsNoDragElevenUpDownOrRightIsAndLeftOnlyBeforeTheSnapshotShows) {
    const auto charlie = rowNamed("Charlie");
    struct Case {
        double dx, dy;
        bool starts;
    };
    for (const Case c : {Case{0, 10, false}, Case{0, -10, false}, Case{10, 0, false}, Case{-10, 0, false},
                         Case{0, 11, true}, Case{0, -11, true}, Case{11, 0, true}, Case{-11, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        press(charlie);
        dragTo(by(on(charlie), c.dx, c.dy));
        EXPECT_EQ(pendingCopyJob() != nullptr, c.starts);
        EXPECT_FALSE(floating().isVisible());
        releaseMouse();
    }
    // Once the snapshot shows, a move left of the press point is no longer past the threshold:
    // nothing more happens at that event (the floating window only follows).
    press(charlie);
    const Point down = on(charlie);
    for (int event = 0; event < 3; ++event) dragTo(by(down, 0, 12));
    ASSERT_TRUE(floating().isVisible());
    const auto job = pendingCopyJob();
    const auto rowToMoveTo = effects().rowToMoveTo;
    dragTo(by(down, -11, 0));
    EXPECT_EQ(effects().rowToMoveTo, rowToMoveTo);
    EXPECT_EQ(pendingCopyJob(), job);
    releaseMouse();
}

TEST_F(Drag, TheFirstEventPastTheThresholdMakesTheJobTheSecondFillsItTheThirdShowsTheSnapshot) {
    const auto charlie = rowNamed("Charlie");
    press(charlie);
    const Point down = on(charlie);
    dragTo(by(down, 0, 12));
    ASSERT_TRUE(pendingCopyJob());
    EXPECT_FALSE(effects().awaitingUpdate);
    EXPECT_EQ(pendingCopyJob()->homeSettings, effects().homeSettings);
    EXPECT_FALSE(pendingCopyJob()->settingsCopy);
    EXPECT_FALSE(floating().isVisible());

    dragTo(by(down, 0, 13));
    ASSERT_TRUE(pendingCopyJob()->settingsCopy);
    EXPECT_EQ(pendingCopyJob()->settingsCopy->id, "stage-Charlie");
    EXPECT_FALSE(floating().isVisible());

    dragTo(by(down, 0, 14));
    EXPECT_TRUE(floating().isVisible());
    EXPECT_EQ(floating().p_associatedButton.lock(), charlie);
    EXPECT_EQ(floating().alphaValue(), 0.7);
    EXPECT_EQ(chainRow(charlie.get())->alphaValue(), 0.0);  // the snapshot stands for it
    ASSERT_TRUE(floating().dataOfView);
    EXPECT_EQ(floating().frame().width, widgetOfButton(*charlie)->width());
    dragTo(by(down, 0, 15));  // the window's own monitor sees the events after it showed
    EXPECT_EQ(lastDragCursor(), DragCursor::closedHand);
    releaseMouse();
    EXPECT_EQ(lastDragCursor(), DragCursor::arrow);
}

TEST_F(Drag, ARowDroppedOverTheTopOfAnotherTakesItsPlaceAndTheDropTellsTheEngineOnce) {
    const auto charlie = rowNamed("Charlie");
    const auto alpha = rowNamed("Alpha");
    press(charlie);
    const Point down = on(charlie);
    for (double dy = 12; dy < 15; ++dy) dragTo(by(down, 0, dy));
    dragTo(lookingAt(0, 0.25));
    EXPECT_EQ(effects().rowAtPoint(effects().rowLookupPoint()), 0);
    // The rows make room while the mouse is down; the preset is not touched yet.
    EXPECT_EQ(titles(3), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
    EXPECT_EQ(pluginInAllPlugins(*currentPreset(), "stage-Charlie")->pluginPosition, 2);
    const auto before = sent().size();
    releaseMouse();
    EXPECT_FALSE(floating().isVisible());
    EXPECT_TRUE(dropHandled());
    EXPECT_FALSE(pendingCopyJob());
    EXPECT_FALSE(pressedButton());
    EXPECT_EQ(titles(3), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
    EXPECT_EQ(pluginInAllPlugins(*currentPreset(), "stage-Charlie")->pluginPosition, 0);
    EXPECT_EQ(pluginInAllPlugins(*currentPreset(), "stage-Bravo")->pluginPosition, 2);
    // Other messages (the plug-in windows closing) may reach the engine first: wait for the
    // update, then for a marker sent after it, so that a second update would be counted too.
    const auto updatesSinceDrop = [&] {
        const auto all = sent();
        return std::count(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), "Preset.GUI.Update");
    };
    ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return updatesSinceDrop() > 0; }));
    link.engine->sendMessage(std::make_shared<MessageDataClass>("marker after the drop"));
    ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return sent().back() == "marker after the drop"; }));
    EXPECT_EQ(updatesSinceDrop(), 1);
}

TEST_F(Drag, OptionAtTheStartCopiesWithNewIdsEverywhereAndLateOptionDoesNot) {
    const auto bravoStage = pluginInAllPlugins(*preset, "stage-Bravo");
    auto nested = PluginSettings::initWithEnabled(true, std::nullopt);
    nested->id = "nested";
    bravoStage->subGraph->plugins.push_back(nested);
    link.engine->sendPresetToEngine(preset);
    const std::string branch = bravoStage->subGraph->storageID;

    const auto bravo = rowNamed("Bravo");
    flags = kOption;
    press(bravo);
    const Point down = on(bravo);
    dragTo(by(down, 0, 12), kOption);
    ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return pendingCopyJob() && pendingCopyJob()->settingsCopy; }));
    const auto copy = pendingCopyJob()->settingsCopy;
    EXPECT_NE(copy->id, "stage-Bravo");
    EXPECT_EQ(copy->pluginName, "Bravo");
    EXPECT_NE(copy->subGraph->storageID, branch);
    // Its branch belongs to the copy: stored with the copy's id, shown in the copy's table.
    EXPECT_EQ(copy->subGraph->_associatedPluginID, copy->id);
    ASSERT_EQ(copy->subGraph->plugins.size(), 1u);
    EXPECT_NE(copy->subGraph->plugins[0]->id, "nested");
    EXPECT_NE(copy->shortcuts->mainButtonID, pluginInAllPlugins(*currentPreset(), "stage-Bravo")->shortcuts->mainButtonID);
    // The copy's row takes the pressed row's place and is the one dragged; the original moves down.
    EXPECT_EQ(titles(4), (std::vector<std::string>{"Alpha", "Bravo", "Bravo", "Charlie"}));
    EXPECT_EQ(pressedButton()->associatedPluginID, copy->id);
    EXPECT_EQ(effects().containerButtons[2], bravo);
    EXPECT_EQ(currentPreset()->plugins.size(), 4u);
    EXPECT_FALSE(effects().awaitingUpdate);
    // Released away from the main window: the copy stays where it was made.
    appkit::setMouseLocation({window().frame().x - 50, 10});
    for (int event = 0; event < 3; ++event) dragTo(by(down, 0, 14 + event), kOption);
    appkit::setMouseLocation({window().frame().x - 50, 10});
    releaseMouse();
    EXPECT_EQ(pluginsOfStorage(*currentPreset()).size(), 4u);
    EXPECT_EQ(titles(4), (std::vector<std::string>{"Alpha", "Bravo", "Bravo", "Charlie"}));

    // Option pressed only after the job was made copies nothing.
    flags = 0;
    const auto charlie = rowNamed("Charlie");
    press(charlie);
    dragTo(by(on(charlie), 0, 12));
    flags = kOption;
    dragTo(by(on(charlie), 0, 13), kOption);
    dragTo(by(on(charlie), 0, 14), kOption);
    main.pump();
    EXPECT_EQ(currentPreset()->plugins.size(), 4u);
    EXPECT_FALSE(effects().startedCopy);
    releaseMouse();
}

TEST_F(Drag, TheCursorShowsTheCopyOnlyWithOptionAloneAndAPendingJob) {
    const auto charlie = rowNamed("Charlie");
    press(charlie);
    for (double dy = 12; dy < 15; ++dy) dragTo(by(on(charlie), 0, dy));
    ASSERT_TRUE(floating().isVisible());
    struct Case {
        appkit::EventModifierFlags held;
        bool job;
        DragCursor cursor;
    };
    for (const Case c : {Case{kOption, true, DragCursor::dragCopy}, Case{kOption, false, DragCursor::closedHand},
                         Case{kOption | appkit::kEventModifierFlagShift, true, DragCursor::closedHand},
                         Case{0, true, DragCursor::closedHand}}) {
        flags = c.held;
        const auto kept = pendingCopyJob();
        if (!c.job) pendingCopyJob().reset();
        floating().updateDragCursor();
        EXPECT_EQ(lastDragCursor(), c.cursor);
        pendingCopyJob() = kept;
    }
    flags = 0;
    releaseMouse();
    EXPECT_EQ(lastDragCursor(), DragCursor::arrow);
}

TEST_F(Drag, WhatTheDropTellsTheEngine) {
    struct Case {
        const char* why;
        std::function<void()> arrange;
        bool update;  // "Preset.GUI.Update" rather than the fetch after the drop
    };
    const Case cases[] = {
        {"a container was dragged", [&] { floating().associatedContainerView = window().effectsContainer.get(); }, true},
        {"nothing changed", [] {}, false},
        {"a preset row was dragged", [&] { pressedButton() = makeRow<PresetButton>(); }, true},
        {"an Option-copy was made", [&] { floating().stageCopied = true; }, true},
        {"the snapshot never showed", [&] { floating().hide(); }, true},
        {"no loaded preset", [&] { link.engine->presetLoaded = false; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        link.engine->presetLoaded = true;
        pressedButton() = rowNamed("Alpha");
        floating().show();
        c.arrange();
        const auto before = sent().size();
        floating().orderOut();
        const std::string marker = std::string("marker ") + c.why;
        link.engine->sendMessage(std::make_shared<MessageDataClass>(marker));
        ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return !sent().empty() && sent().back() == marker; }));
        const auto after = sent();
        const auto updates = std::count(after.begin() + static_cast<std::ptrdiff_t>(before), after.end(), "Preset.GUI.Update");
        EXPECT_EQ(updates, c.update ? 1 : 0);
        EXPECT_FALSE(pressedButton());
        EXPECT_FALSE(floating().associatedContainerView);
    }
}

// Closing the main window orders the hidden floating window out too, which makes the rows again
// without comparing archives: the stages still take their records from the registry first.
TEST_F(Drag, OrderedOutUnseenTheRowsAreMadeFromTheRegistrysShortcutRecords) {
    const auto bravo = preset->plugins.at(1);
    ASSERT_TRUE(bravo->shortcuts);
    const auto packet = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 40, 100}, "Pads");
    const auto binding = ShortcutNotification::initWithID(bravo->shortcuts->mainButtonID, nullptr, packet);
    ASSERT_TRUE(binding);
    shortcutManager().notifications.push_back(binding);
    ASSERT_FALSE(bravo->shortcuts->mainButtonMidiPacket);
    ASSERT_FALSE(floating().isVisible());

    floating().orderOut();
    EXPECT_EQ(bravo->shortcuts->mainButtonMidiPacket, packet);
    auto* row = chainRow(rowNamed("Bravo").get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->myMidiPacket, packet);
}

TEST_F(Drag, AnEmptyFetchAfterADropAdoptsNothing) {
    enginetest::StandinLink empty;  // a fresh engine: no preset given yet
    empty.engine->presetLoaded = true;
    const auto list = globalPresets();
    DraggableWindow::fetchEnginePresetAfterDrop();
    EXPECT_EQ(globalPresets(), list);
    EXPECT_EQ(currentPreset(), preset);
    EXPECT_EQ(currentPresetID(), "drag");
}

TEST_F(Drag, WhileARecordingRunsADragOnlyMovesTheFloatingWindow) {
    link.engine->setNumberOfRecorders(1);
    const auto charlie = rowNamed("Charlie");
    press(charlie);
    const Point down = on(charlie);
    for (double dy = 12; dy < 16; ++dy) dragTo(by(down, 0, dy));
    dragTo(lookingAt(0, 0.25));
    EXPECT_FALSE(pendingCopyJob());
    EXPECT_FALSE(floating().isVisible());
    EXPECT_EQ(titles(3), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    link.engine->setNumberOfRecorders(0);
    releaseMouse();
}

TEST_F(Drag, ATableTakesADraggedRowUnlessItIsThePresetsTableHoldsItOrTheRowHasAChainOfItsOwn) {
    auto branch = std::make_shared<QtCustomTableView>(appkit::Rect{});
    branch->_tableType = tableType::subTable;
    branch->homeSettings = "branch";
    branch->setContainerButtons({makeRow<QtCustomButton>()});  // the placeholder
    const auto alpha = rowNamed("Alpha");
    pendingCopyJob() = CopyJob::forChain(*effects().homeSettings);

    auto splitter = makeRow<QtCustomButton>();
    splitter->_subType = subButtonType::splitter;
    EXPECT_FALSE(window().presetsContainer->tableView->acceptDraggedButton(alpha));
    EXPECT_FALSE(effects().acceptDraggedButton(alpha));  // already there
    EXPECT_FALSE(branch->acceptDraggedButton(splitter));
    EXPECT_EQ(pendingCopyJob()->destSettings, effects().homeSettings);

    // Taken: the placeholder goes, the row leaves its table, the job's destination follows.
    ASSERT_TRUE(branch->acceptDraggedButton(alpha));
    EXPECT_EQ(branch->containerButtons, Rows{alpha});
    EXPECT_FALSE(effects().holds(alpha.get()));
    EXPECT_EQ(pendingCopyJob()->destSettings, "branch");

    // Its only stage leaving, the branch gets a placeholder again.
    ASSERT_TRUE(effects().acceptDraggedButton(alpha));
    ASSERT_EQ(branch->containerButtons.size(), 1u);
    EXPECT_TRUE(branch->containerButtons[0]->_title.empty());
    EXPECT_TRUE(effects().holds(alpha.get()));
    EXPECT_TRUE(isOutputRow(effects().containerButtons.back().get()));
    branch->tearDown();
}

TEST_F(Drag, AHoveredPresetShowsItsChainAndLeavingThePresetsPutsTheRowIntoIt) {
    const auto charlie = rowNamed("Charlie");
    press(charlie);
    for (double dy = 12; dy < 15; ++dy) dragTo(by(on(charlie), 0, dy));
    auto otherRow = makeRow<PresetButton>();
    otherRow->associatedPresetID = "other";
    otherRow->associatedPluginStorageID = other->storageID;
    auto& presets = *window().presetsContainer->tableView;
    presets.setButtonImOver(otherRow);
    presets.showHoveredPresetChain();
    EXPECT_TRUE(presetPreviewShown());
    EXPECT_EQ(pendingCopyJob()->destSettings, other->storageID);
    ASSERT_EQ(effects().containerButtons.size(), 2u);  // the other preset's placeholder and output

    // Out of the presets, over the effects: the dragged row takes the placeholder's place.
    dragTo(lookingAt(0, 0.5));
    EXPECT_FALSE(presetPreviewShown());
    EXPECT_EQ(effects().containerButtons.front(), charlie);
    EXPECT_TRUE(isOutputRow(effects().containerButtons.back().get()));
    presets.setButtonImOver(nullptr);
    releaseMouse();
}

// Held still on a closed splitter row, the dragged row makes it blink three times on the clock;
// then the branch opens and takes the row. Moving on before the blinks end leaves it closed.
TEST_F(Drag, HeldStillOnAClosedSplitterTheRowBlinksThenItsBranchOpensAndTakesTheDraggedRow) {
    installNestedChainTables();
    const auto split = addStage(*preset, "Split");
    split->subType = subButtonType::splitter;
    split->subGraph->subGraphName = "Split";  // a splitter row is titled after its branch
    link.engine->sendPresetToEngine(preset);
    rebuildTableFromPreset(currentPreset(), window().effectsTableView());
    modelController().refresh(true);
    layOut();
    main.pump();
    for (const bool moveAway : {true, false}) {
        SCOPED_TRACE(moveAway ? "moved away" : "held still");
        // The preset shown is replaced by the engine's copy after a drop or the branch opening.
        const auto shownStage = [&] { return pluginInAllPlugins(*currentPreset(), split->id); };
        ASSERT_TRUE(shownStage());
        const auto splitter = rowNamed("Split");
        auto* splitterRow = chainRow(splitter.get());
        ASSERT_TRUE(splitterRow);
        // Made a moment ago: its last entry and exit are set back, or the pointer would count
        // as only crossing it.
        splitterRow->mouseEnteredView.secondsSinceReferenceDate -= 5;
        splitterRow->mouseExitedView.secondsSinceReferenceDate -= 5;
        std::shared_ptr<QtCustomTableView> branch;
        for (const auto& [owner, table] : subGraphTables())
            if (owner == split->id) branch = std::dynamic_pointer_cast<QtCustomTableView>(table);
        ASSERT_TRUE(branch);
        // A step of the clock: the row's blink queue hands on what came due, the main queue runs it.
        const auto wait = [&](double seconds) {
            for (double passed = 0; passed < seconds - 1e-9; passed += 0.1) {
                main.advance(0.1);
                if (splitterRow->animationLoopQueue) splitterRow->animationLoopQueue->sync([] {});
                main.pump();
            }
        };
        const auto charlie = rowNamed("Charlie");
        press(charlie);
        for (double dy = 12; dy < 15; ++dy) dragTo(by(on(charlie), 0, dy));
        ASSERT_TRUE(floating().isVisible());
        dragTo(lookingAt(3, 0.5));
        EXPECT_EQ(effects().buttonImOver(), splitter);
        EXPECT_TRUE(splitterRow->isBlinking);
        wait(0.7);  // the wait before the first blink, and the first blink's light
        if (moveAway) {
            dragTo(lookingAt(0, 0.5));
            wait(1.5);
            EXPECT_FALSE(splitterRow->isBlinking);
            EXPECT_FALSE(shownStage()->tableShowing);
            EXPECT_TRUE(effects().holds(charlie.get()));
            EXPECT_FALSE(branch->holds(charlie.get()));
            releaseMouse();
            continue;
        }
        wait(0.4);
        EXPECT_FALSE(shownStage()->tableShowing);  // the third blink is still under way
        wait(0.3);
        EXPECT_TRUE(shownStage()->tableShowing);
        EXPECT_FALSE(splitterRow->isBlinking);
        EXPECT_TRUE(branch->holds(charlie.get()));
        EXPECT_FALSE(effects().holds(charlie.get()));
        EXPECT_EQ(pendingCopyJob()->destSettings, shownStage()->subGraph->storageID);
        releaseMouse();
    }
    for (const auto& [owner, table] : subGraphTables()) table->tearDown();
    subGraphTables().clear();
}

// The row under the pointer is worked out from the window's layout: with more rows in both
// containers and the window taller, the pointer still picks the row drawn under it.
TEST_F(Drag, ThePointerPicksTheRowUnderItAtEitherWindowSize) {
    const auto lookup = [&] {
        const Rows rows = effects().tableButtons();
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            for (const double down : {0.1, 0.5, 0.9}) {
                SCOPED_TRACE(testing::Message() << rows[i]->_title << " at " << down);
                appkit::setMouseLocation(on(rows[i], down));
                EXPECT_EQ(effects().rowAtPoint(effects().rowLookupPoint()), static_cast<int>(i));
            }
        }
    };
    const auto dragLastOverTheTopOfTheFirst = [&](std::size_t count) {
        const auto last = effects().tableButtons().at(count - 1);
        const Point topOfFirst = on(effects().tableButtons().front(), 0.25);
        press(last);
        for (double dy = 12; dy < 15; ++dy) dragTo(by(on(last), 0, dy));
        dragTo(topOfFirst);
        EXPECT_EQ(effects().rowToMoveTo, 0);
        EXPECT_EQ(effects().tableButtons().front(), last);
        releaseMouse();
    };
    const double smallHeight = window().frame().height;
    lookup();
    dragLastOverTheTopOfTheFirst(3);

    // The drop adopted the engine's copy of the preset.
    const auto shown = currentPreset();
    for (const char* name : {"Delta", "Echo", "Foxtrot"}) addStage(*shown, name);
    for (const char* name : {"Third", "Fourth"}) {
        auto more = PresetStruct::initWithID(name, name);
        more->position = static_cast<std::int64_t>(globalPresets().size());
        globalPresets().push_back(more);
    }
    link.engine->sendPresetToEngine(shown);
    rebuildTableFromPreset(shown, window().effectsTableView());
    modelController().refresh(true);
    layOut();
    main.pump();
    ASSERT_GT(window().frame().height, smallHeight);
    lookup();
    dragLastOverTheTopOfTheFirst(6);
}

// The window hands its containers the way on to its floating window: a release in a container
// ends the drag the snapshot shows. Once the window goes, a press in a container notes that
// container and a release there goes no further.
TEST_F(Drag, AReleaseInAContainerEndsTheShownDragUntilTheWindowGoes) {
    appkit::installQtEventBridge();
    CustomContainer& effects = *window().effectsContainer;
    const QPoint header(3, 3);  // in the header line, off the table
    floating().show();
    QTest::mousePress(&effects, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), &effects);
    QTest::mouseRelease(&effects, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), nullptr);
    EXPECT_FALSE(floating().isVisible());

    CustomContainer left(appkit::Rect{0, 0, 180, 40});
    left._containerType = ContainerType::effects;
    left.layoutContents();
    left.show();
    mainMenuWindow().reset();
    EXPECT_FALSE(containerPressHandOver().forwardMouseUp);  // nothing left that calls into the gone window
    QTest::mousePress(&left, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), &left);
    QTest::mouseRelease(&left, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), nullptr);
}

// Another main window made and taken down while the first stays leaves the first its
// containers and its floating window: a press in a container still notes the first's own, and
// a release there still ends the drag the first's snapshot shows.
TEST_F(Drag, AnotherWindowGoneLeavesTheMainWindowItsContainersAndItsFloatingWindow) {
    appkit::installQtEventBridge();
    std::make_unique<MainMenuWindow>().reset();
    CustomContainer left(appkit::Rect{0, 0, 180, 40});
    left._containerType = ContainerType::effects;
    left.layoutContents();
    left.show();
    const QPoint header(3, 3);  // in the header line, off the table
    floating().show();
    QTest::mousePress(&left, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), window().effectsContainer.get());
    QTest::mouseRelease(&left, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), nullptr);
    EXPECT_FALSE(floating().isVisible());
}
