// The chain rows rebuilt from a chain: kept, finished and made rows, their order, the placeholder
// and main output rows, nested and previewed chains; and the rows as the chain table shows them
// (height, the deleteMe row, the hidden default preset row, cells assistive software skips).
#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "buttons/AudioInButton.h"
#include "buttons/AudioOutButton.h"
#include "buttons/CustomButtonNeighbours.h"
#include "buttons/DelayButton.h"
#include "buttons/GainButton.h"
#include "buttons/MSButton.h"
#include "buttons/MainOutputButton.h"
#include "buttons/PluginButton.h"
#include "buttons/QtCustomButton.h"
#include "buttons/RecorderButton.h"
#include "buttons/SplitterButton.h"
#include "buttons/StereoMonoButton.h"
#include "buttons/SubGraphOutputButton.h"
#include "buttons/UnreadableStageButton.h"
#include "engine/IPCNotificationManager.h"
#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/SharedEngineGUI.h"
#include "model/SubGraph.h"
#include "platform/appkit/TableView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchiver.h"
#include "shell/vxModelController.h"
#include "tests/support/FakeMainWindow.h"
#include "window/ChainRebuild.h"

namespace {

using Rows = std::vector<std::shared_ptr<CustomButton>>;

class ChainRebuild : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        makeWindow();
        preset = makeCurrent("morning");
        preset->associatedOutputName = "Desk Speakers";
    }

    static std::shared_ptr<PluginSettings> addStage(PluginStorage& chain, const std::string& name, std::int64_t position,
                                                    subButtonType kind = subButtonType::none) {
        auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
        stage->pluginName = name;
        stage->pluginPosition = position;
        stage->subType = kind;
        chain.plugins.push_back(stage);
        return stage;
    }
    std::shared_ptr<CustomTableView> effects() { return window().effectsTableView(); }
    Rows rebuilt(const std::shared_ptr<PresetStruct>& shown) {
        rebuildTableFromPreset(shown, effects());
        const Rows& rows = effects()->containerButtons;
        // The main output row names its device when it is drawn, as the window draws it.
        if (!rows.empty() && dynamic_cast<MainOutputButton*>(rows.back().get())) {
            QtCustomButton* output = chainRow(rows.back().get());
            output->setFrameSize(output->preferredSize());
            // In sight, its views are set up before it draws.
            output->setUpContents();
            output->grab();
        }
        return rows;
    }
    static std::vector<std::string> titles(const Rows& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row->_title);
        return out;
    }
    // What prepareForRemoval leaves of a real row: no table and no menu.
    static bool finished(const std::shared_ptr<CustomButton>& row) {
        return chainRow(row.get())->p_associatedTableView.expired() && !row->viewMenu();
    }

    std::shared_ptr<PresetStruct> preset;
};

}  // namespace

TEST_F(ChainRebuild, AnEmptyOrUnreadableChainShowsThePlaceholderThenTheMainOutput) {
    for (bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "unreadable" : "empty");
        if (unreadable) preset->plugins = {addStage(*preset, "Reverb", 0), nullptr};
        storePresetToDisk(preset, presetsFolderPath());
        const auto stored = preset->mainOutputShortcut;
        ASSERT_TRUE(stored);
        const auto path = std::filesystem::path(libraryPath()) / presetsFolderPath() / (preset->name + ".plist");
        const auto file = fnd::readFile(path);
        ASSERT_TRUE(file);

        const Rows rows = rebuilt(preset);
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_TRUE(rows[0]->associatedPluginID.empty());
        EXPECT_TRUE(rows[0]->showDottedBorder);
        EXPECT_EQ(typeid(*rows[0]), typeid(QtCustomButton));
        // The main output row: the preset's main-output shortcut ids, a fresh id of its own.
        EXPECT_TRUE(dynamic_cast<MainOutputButton*>(rows[1].get()));
        EXPECT_EQ(rows[1]->_title, "Desk Speakers");
        EXPECT_EQ(rows[1]->shortcutId(), stored->mainButtonID);
        EXPECT_EQ(rows[1]->bypassButton()->shortcutId(), stored->secondaryButtonID);
        EXPECT_EQ(rows[1]->associatedPluginID.size(), 32U);

        // The chain and its file are left as they were.
        modelController().refresh(true);
        EXPECT_EQ(preset->plugins.size(), unreadable ? 2U : 0U);
        EXPECT_EQ(fnd::readFile(path), file);
    }
}

// A stage its file held unreadable gets the row that says so, whatever kind it reads as, and
// keeps it from rebuild to rebuild.
TEST_F(ChainRebuild, AStageThatCouldNotBeReadHasTheRowThatSaysSo) {
    addStage(*preset, "EQ", 0);
    auto unreadable = addStage(*preset, "Old Comp", 1);
    unreadable->unreadableEntry = std::make_shared<const fnd::Value>(fnd::Dictionary{{"PluginName", "Old Comp"}});
    const Rows first = rebuilt(preset);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(typeid(*first[0]), typeid(PluginButton));
    EXPECT_EQ(typeid(*first[1]), typeid(UnreadableStageButton));
    EXPECT_EQ(first[1]->_title, "Old Comp (unreadable)");
    EXPECT_EQ(rebuilt(preset)[1], first[1]);
}

TEST_F(ChainRebuild, RowsOfStagesStayTheSameObjectsAndTheOthersAreMadeAnewEveryTime) {
    struct Case {
        subButtonType kind;
        bool kept;
        const std::type_info& row = typeid(QtCustomButton);  // until the kind's row class comes
    };
    const std::vector<Case> cases{
        {subButtonType::inputTrim, true, typeid(GainButton)},
        {subButtonType::audioInPlugin, true, typeid(AudioInButton)},
        {subButtonType::audioOut, true, typeid(AudioOutButton)},
        {subButtonType::stereoMono, true, typeid(StereoMonoButton)},
        {subButtonType::delay, true, typeid(DelayButton)},
        {subButtonType::none, true, typeid(PluginButton)},
        {subButtonType::splitter, true, typeid(SplitterButton)},
        {subButtonType::ms, true, typeid(MSButton)},
        {subButtonType::recorder, true, typeid(RecorderButton)},
        {subButtonType::panner, false},
        {subButtonType::subGraphOutputPopUp, false},
        {subButtonType::preset, false},
        {subButtonType::subSplitter, false},
        {subButtonType::subMs, false},
        {subButtonType::addButton, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) addStage(*preset, "Stage " + std::to_string(i), i, cases[i].kind);
    // When each stage's menu builds its items.
    std::map<std::string, StageMenuItems> menuItems;
    customButtonNeighbours().makePluginPopupMenu = [&](const std::string&, const std::string& stageID,
                                                       const std::optional<PluginMenuFlagList>&, StageMenuItems items) {
        menuItems[stageID] = items;
        return std::make_shared<appkit::Menu>();
    };

    const Rows first = rebuilt(preset);
    const Rows second = rebuilt(preset);
    ASSERT_EQ(first.size(), cases.size() + 1);
    ASSERT_EQ(second.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(rawValue(cases[i].kind)));
        const auto& stage = preset->plugins[i];
        EXPECT_EQ(second[i]->associatedPluginID, stage->id);
        // A splitter row is titled after its branch, a mid/side row after its chain.
        const std::string title = cases[i].kind == subButtonType::splitter ? stage->subGraph->subGraphName.value_or("")
                                  : cases[i].kind == subButtonType::ms     ? "M/S Wrapper"
                                                                           : stage->pluginName;
        EXPECT_EQ(second[i]->_title, title);
        EXPECT_EQ(second[i]->associatedPluginStorageID, preset->storageID);
        EXPECT_EQ(second[i]->shortcutId(), stage->shortcuts->mainButtonID);
        EXPECT_EQ(second[i]->bypassButton()->shortcutId(), stage->shortcuts->secondaryButtonID);
        EXPECT_EQ(chainRow(second[i].get())->p_associatedTableView.lock(), effects());
        EXPECT_TRUE(second[i]->viewMenu());
        // A row class makes its menu anew on opening, so the one given here is built only if it
        // ever opens; a plain row opens this very menu.
        EXPECT_EQ(menuItems[stage->id],
                  cases[i].row == typeid(QtCustomButton) ? StageMenuItems::builtNow : StageMenuItems::builtOnOpening);
        EXPECT_EQ(second[i] == first[i], cases[i].kept);
        EXPECT_EQ(typeid(*second[i]), cases[i].row);
        if (!cases[i].kept) {
            EXPECT_TRUE(finished(first[i]));
        }
    }
    // The main output row is always new; the one before is finished.
    EXPECT_EQ(typeid(*second.back()), typeid(MainOutputButton));
    EXPECT_NE(second.back(), first.back());
    EXPECT_TRUE(finished(first.back()));
    customButtonNeighbours().makePluginPopupMenu = nullptr;
}

// A row made for a stage hears its stage's engine reports from the moment the rebuild made it,
// before it is ever laid out or drawn (a chain of thousands of rows lays most out only when the
// window reloads), and sits in its table's holder, never a window of its own.
TEST_F(ChainRebuild, AMadeRowHearsItsStageBeforeItIsLaidOutAndIsTheTablesFromTheStart) {
    const std::vector<subButtonType> kinds{subButtonType::none,  subButtonType::delay,    subButtonType::inputTrim,
                                           subButtonType::audioOut, subButtonType::splitter, subButtonType::ms};
    for (std::size_t i = 0; i < kinds.size(); ++i) addStage(*preset, "Stage " + std::to_string(i), i, kinds[i]);
    rebuildTableFromPreset(preset, effects());
    const Rows& rows = effects()->containerButtons;
    ASSERT_EQ(rows.size(), kinds.size() + 1);

    std::map<std::string, int> heard;
    for (const auto& registration : sharedIPCNotificationManager().IPCListeners()) {
        if (registration && registration->listener && registration->listenType == EngineWritesTypes::pluginBypassValue)
            ++heard[registration->listener->associatedPluginID()];
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(std::string(rawValue(kinds[i])));
        const auto& stage = preset->plugins[i];
        EXPECT_EQ(heard[stage->id], 1);
        auto* widget = dynamic_cast<QWidget*>(rows[i].get());
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->parentWidget(), effects()->rowHolder());
        EXPECT_FALSE(widget->isWindow());

        auto message = std::make_shared<MessageDataClass>("Plugin.Bypass.Value");
        message->associatedPluginID = stage->id;
        message->param1 = *fnd::KeyedArchiver::archivedData(fnd::Object(fnd::Value(true)), false);
        sharedIPCNotificationManager().dispatchMessage(message);
        mainQueue.pump();
        EXPECT_TRUE(stage->pluginBypassed);
    }
    // No row's bypass listener waits under no stage.
    EXPECT_EQ(heard[""], 0);
}

TEST_F(ChainRebuild, AnAudioOutputKeepsAnyOutputRowAndTheDeviceStagesNoOtherRow) {
    auto output = addStage(*preset, "Out", 0, subButtonType::audioOut);
    auto input = addStage(*preset, "In", 1, subButtonType::audioInPlugin);
    struct Case {
        const char* name;
        std::shared_ptr<CustomButton> found;
        std::shared_ptr<PluginSettings> stage;
        bool kept;
    };
    const std::vector<Case> cases{
        {"a splitter branch's output row", makeRow<SubGraphOutputButton>(), output, true},
        {"a main output row", makeRow<MainOutputButton>(), output, true},
        {"an audio input's row", makeRow<AudioInButton>(), output, false},
        {"an audio output's row", makeRow<AudioOutButton>(), input, false},
        {"a plain row", makeRow<QtCustomButton>(), input, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.found->associatedPluginID = c.stage->id;
        chainRow(c.found.get())->p_associatedTableView = effects();
        effects()->setContainerButtons({c.found});
        const Rows rows = rebuilt(preset);
        ASSERT_EQ(rows.size(), 3U);
        const auto& shown = rows[c.stage == output ? 0 : 1];
        EXPECT_EQ(shown == c.found, c.kept);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), c.found), c.kept ? 1 : 0);
        if (!c.kept) {
            EXPECT_TRUE(finished(c.found));
        }
    }
}

TEST_F(ChainRebuild, EveryRowThatLeavesIsFinishedOnceAndTheOthersStay) {
    auto a = addStage(*preset, "A", 0);
    auto b = addStage(*preset, "B", 1);
    auto c = addStage(*preset, "C", 2);
    const Rows before = rebuilt(preset);
    std::erase(preset->plugins, b);
    const Rows after = rebuilt(preset);
    EXPECT_EQ(titles(after), (std::vector<std::string>{"A", "C", "Desk Speakers"}));
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_TRUE(finished(before[1]));
    EXPECT_FALSE(finished(before[0]));

    // Rows of a stage that left, of no stage, and a row of the wrong class for a stage that stays:
    // each finished exactly once, and no stage has two rows.
    auto gone = appkit::makeSharedWidget<FakeRow>(fnd::Size{172, 20});  // as rows are made
    gone->associatedPluginID = "gone";
    auto blank = row();
    auto wrongClass = row();
    wrongClass->associatedPluginID = a->id;
    effects()->setContainerButtons({wrongClass, gone, after[1], blank});
    const Rows again = rebuilt(preset);
    EXPECT_EQ(titles(again), (std::vector<std::string>{"A", "C", "Desk Speakers"}));
    EXPECT_EQ(again[1], before[2]);
    for (const auto& dropped : {gone, blank, wrongClass}) EXPECT_EQ(dropped->removals, 1);
    EXPECT_EQ(std::count(again.begin(), again.end(), wrongClass), 0);

    // A dropped row leaves the screen and the table's cells at once (it waits, if anywhere, in a
    // parent that is never shown); its widget goes once the event being handled is over, never
    // inside it.
    const QPointer<FakeRow> widget = gone.get();
    gone.reset();
    ASSERT_TRUE(widget);
    EXPECT_TRUE(widget->isHidden());
    EXPECT_TRUE(widget->parentWidget() == nullptr || widget->parentWidget()->isHidden());
    auto* table = dynamic_cast<appkit::TableView*>(effects().get());
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->accessibleRows().contains(widget.data()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(widget);
}

TEST_F(ChainRebuild, RowsFollowThePositionsAndEqualPositionsKeepTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> first, then;  // (title, position) in list order
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {"by position, not list order", {}, {{"C", 2}, {"A", 0}, {"B", 1}}, {"A", "B", "C"}},
        {"new stages of one position in list order", {}, {{"Y", 1}, {"X", 1}, {"Z", 0}}, {"Z", "Y", "X"}},
        {"a kept row ahead of a new one at its position", {{"K", 2}}, {{"N", 2}, {"K", 2}}, {"K", "N"}},
        {"new rows before, between and after kept ones",
         {{"K", 2}, {"L", 3}},
         {{"L", 3}, {"A", 0}, {"K", 2}, {"M", 2}, {"Z", 4}},
         {"A", "K", "M", "L", "Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preset->plugins.clear();
        effects()->setContainerButtons({});
        std::map<std::string, std::shared_ptr<PluginSettings>> stages;
        auto stageOf = [&](const std::pair<std::string, int>& entry) {
            auto& stage = stages[entry.first];
            if (!stage) {
                stage = addStage(*preset, entry.first, entry.second);
            } else {
                preset->plugins.push_back(stage);
            }
        };
        for (const auto& entry : c.first) stageOf(entry);
        rebuilt(preset);
        preset->plugins.clear();
        for (const auto& entry : c.then) stageOf(entry);
        auto shown = titles(rebuilt(preset));
        shown.pop_back();  // the main output
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(ChainRebuild, OnlyTheEffectsTableGetsTheMainOutputRow) {
    auto other = std::make_shared<QtCustomTableView>(appkit::Rect{});
    addStage(*preset, "A", 0);
    rebuildTableFromPreset(preset, other);
    EXPECT_EQ(titles(other->containerButtons), (std::vector<std::string>{"A"}));

    auto splitter = addStage(*preset, "Split", 1, subButtonType::splitter);
    auto nested = std::make_shared<QtCustomTableView>(appkit::Rect{});
    nested->_tableType = tableType::subTable;
    rebuildTableFromGraph(splitter->subGraph, nested);
    ASSERT_EQ(nested->containerButtons.size(), 1U);
    EXPECT_TRUE(nested->containerButtons[0]->showDottedBorder);
    addStage(*splitter->subGraph, "Branch", 0);
    rebuildTableFromGraph(splitter->subGraph, nested);
    EXPECT_EQ(titles(nested->containerButtons), (std::vector<std::string>{"Branch"}));
    EXPECT_EQ(nested->containerButtons[0]->associatedPluginStorageID, splitter->subGraph->storageID);

    auto wrapper = addStage(*preset, "M/S", 2, subButtonType::ms);
    wrapper->msGraph = std::make_shared<MSGraph>();
    addStage(*wrapper->msGraph, "Mid", 0);
    rebuildTableFromGraph(wrapper->msGraph, nested);
    EXPECT_EQ(titles(nested->containerButtons), (std::vector<std::string>{"Mid"}));
}

TEST_F(ChainRebuild, APreviewedPresetsStagesKeepTheOrderTheyWereLaidOutIn) {
    addStage(*preset, "Current", 0);
    auto evening = PresetStruct::initWithID("evening", "Evening");
    addStage(*evening, "P", 2);
    addStage(*evening, "Q", 0);
    addStage(*evening, "R", 1);
    const Rows rows = rebuilt(evening);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Q", "R", "P", "Desk Speakers"}));
    EXPECT_EQ(rows.back()->shortcutId(), evening->mainOutputShortcut->mainButtonID);
}

TEST_F(ChainRebuild, AMidSideStageWithoutItsGraphGetsAnEmptyOne) {
    auto wrapper = addStage(*preset, "M/S", 0, subButtonType::ms);
    wrapper->msGraph.reset();
    rebuilt(preset);
    ASSERT_TRUE(wrapper->msGraph);
    EXPECT_TRUE(wrapper->msGraph->plugins.empty());
}

TEST_F(ChainRebuild, TheContainerOfATableIsTheFirstWhoseTableItIs) {
    const auto& containers = window().mainTableView->containerArray;
    EXPECT_EQ(containerIndexForTable(containers, *window().presetsTableView()), 0U);
    EXPECT_EQ(containerIndexForTable(containers, *window().effectsTableView()), 1U);
    EXPECT_EQ(containerIndexForTable(containers, QtCustomTableView(appkit::Rect{})), std::nullopt);
}

// MARK: rows as the table shows them

TEST_F(ChainRebuild, ARowIsAsHighAsItPrefersOnceLaidOutAndAGapMore) {
    const double E5 = elementSize(ElementSize::buttonHeight);
    const double E8 = elementSize(ElementSize::smallGap);
    ASSERT_GT(E8, 0);
    auto table = std::make_shared<QtCustomTableView>(appkit::Rect{});
    auto tall = row(172, 40);
    table->setContainerButtons({tall, nullptr});
    table->reloadData();
    EXPECT_EQ(table->rectOfRow(0).height, E5 + E8);  // not laid out yet
    EXPECT_EQ(table->rectOfRow(1).height, E5 + E8);  // no button
    table->setFrameSize({180, 0});
    table->reloadData();
    EXPECT_EQ(table->rectOfRow(0).height, 40 + E8);
}

TEST_F(ChainRebuild, ADeleteMeRowIsNeverShownAndForcesARefresh) {
    mainMenuWindow().reset();
    FakeMainWindow fake;
    fake.present = true;
    auto table = std::make_shared<QtCustomTableView>(appkit::Rect{});
    auto blank = row();
    blank->_buttonType = myButtonType::deleteMe;
    auto first = row();
    auto last = row();
    table->setContainerButtons({first, blank, last});
    table->reloadData();
    EXPECT_EQ(table->containerButtons, (Rows{first, last}));
    EXPECT_EQ(table->numberOfRows(), 2);
    EXPECT_EQ(table->rowForView(blank.get()), -1);
    EXPECT_TRUE(fake.calls.empty());
    mainQueue.pump();
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "reloadMainMenu"), 1);
}

TEST_F(ChainRebuild, TheDefaultPresetsRowIsHiddenAndCellsAreNoElementsOfTheirOwn) {
    auto table = std::make_shared<QtCustomTableView>(appkit::Rect{0, 0, 180, 120});
    auto defaultRow = row();
    defaultRow->_title = "Default Preset";
    defaultRow->_buttonType = myButtonType::preset;
    auto stageNamedSo = row();
    stageNamedSo->_title = "Default Preset";
    auto stage = makeRow<QtCustomButton>();
    table->setContainerButtons({defaultRow, stageNamedSo, stage});
    table->reloadData();
    table->show();
    EXPECT_TRUE(defaultRow->isHidden());
    EXPECT_FALSE(stageNamedSo->isHidden());
    EXPECT_EQ(stage->p_associatedTableView.lock(), table);

    // The rows are the table's own children for assistive software, the cells left out; the
    // hidden row is not there at all. (Table and rows sized as the window's layout sizes them:
    // what has no size is not there either.)
    for (QWidget* widget : std::vector<QWidget*>{stageNamedSo.get(), stage.get()}) widget->resize(172, 20);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table.get());
    EXPECT_EQ(list->indexOfChild(QAccessible::queryAccessibleInterface(defaultRow.get())), -1);
    EXPECT_EQ(list->childCount(), 2);
    for (QWidget* widget : std::vector<QWidget*>{stageNamedSo.get(), stage.get()}) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(widget);
        const int index = list->indexOfChild(shown);
        ASSERT_GE(index, 0);
        EXPECT_EQ(list->child(index), shown);
        EXPECT_EQ(shown->parent(), list);
    }
}
