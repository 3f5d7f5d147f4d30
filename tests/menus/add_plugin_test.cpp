// Adding a stage from a stage menu, on the real main window offscreen with the in-process engine
// stand-in: replacing or appending in the menu's chain, a splitter branch, the new stage's
// fields, the plug-in window of a new unit, the refusals, and what the engine hears, in order.
#include <QTest>

#include <chrono>
#include <mutex>
#include <thread>

#include "buttons/NestedChainRows.h"
#include "buttons/PluginButton.h"
#include "engine/EngineTestSupport.h"
#include "menus/PluginPopupMenu.h"
#include "model/GuiLog.h"
#include "model/PluginSettings.h"
#include "model/SettingsVariables.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/audiotoolbox/ComponentCatalogue.h"
#include "tests/platform/audiotoolbox/AudiotoolboxTestSupport.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "window/ChainRebuild.h"
#include "window/MainWindowTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// What addPlugin sends, among what the engine hears.
const char* const kOurs[] = {"Plugin.WindowClose.All", "preset", "fetch", "Plugin.WindowOpen"};

const atb::AudioComponentDescription kCompressor{atb::fourCC("aufx"), atb::fourCC("cmpr"), atb::fourCC("Acme"), 0, 0};

// The stand-in, with every call it takes written down in arrival order: a message by its type,
// a whole preset as "preset", a request for the engine's preset as "fetch".
class CallLog final : public xpc::ProtocolApplicationEngine {
public:
    explicit CallLog(std::shared_ptr<engine::StandinEngine> engine) : engine_(std::move(engine)) {}

    void sendDataWithData(fnd::Data data) override {
        if (const auto message = unarchiveMessage(data)) note(message->type);
        engine_->sendDataWithData(std::move(data));
    }
    void setProcessPresetWithPreset(fnd::Data preset) override {
        note("preset");
        engine_->setProcessPresetWithPreset(std::move(preset));
    }
    void getProcessPresetWithPreset(xpc::PresetReply reply) override {
        note("fetch");
        engine_->getProcessPresetWithPreset(std::move(reply));
    }
    Names calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(m_);
        calls_.push_back(std::move(call));
    }
    std::shared_ptr<engine::StandinEngine> engine_;
    mutable std::mutex m_;
    Names calls_;
};

// The current preset holds five plug-in stages s0…s4 and a splitter "split" with an empty
// branch; the window shows them and is open.
class AddPlugin : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        atb::setComponentCatalogue({atbtest::entry("aufx", "cmpr", "Acme", "Acme: Compressor")});
        link.services.exported = [this](std::shared_ptr<engine::StandinEngine> standin) {
            calls = std::make_shared<CallLog>(standin);
            return calls;
        };
        makeWindow();
        showChain(5);
    }
    // A new current preset of plug-in stages s0, s1, … and a splitter "split" with an empty
    // branch, shown in the open window.
    void showChain(int plainStages) {
        preset = makeCurrent("chain" + std::to_string(++chains_));
        for (int i = 0; i < plainStages; ++i) addStage("s" + std::to_string(i), subButtonType::none);
        split = addStage("split", subButtonType::splitter);
        rebuildTableFromPreset(preset, window().effectsTableView());
        layOut();
        main.pump();
    }
    void TearDown() override {
        sharedEngineConnection()->setNumberOfRecorders(0);
        setDebugLogEnabled(false);
        atb::resetComponentRegistry();
        MainWindowTest::TearDown();
    }

    std::shared_ptr<PluginSettings> addStage(const std::string& id, subButtonType kind) {
        auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
        stage->id = id;
        stage->associatedPresetID = preset->id;
        stage->pluginName = id;
        stage->subType = kind;
        stage->buttonType = kind == subButtonType::none ? myButtonType::plugin : myButtonType::buttonButton;
        stage->pluginPosition = static_cast<std::int64_t>(preset->plugins.size());
        preset->plugins.push_back(stage);
        return stage;
    }

    // An entry of the plug-in list: the unit, as a plug-in stage.
    static std::shared_ptr<PluginPopUpMenuItem> unitItem(const std::string& storageID, const std::string& stageID,
                                                         atb::AudioComponentDescription description = kCompressor) {
        auto item = std::make_shared<PluginPopUpMenuItem>("Compressor", "addPlugin:", stageID, storageID);
        item->componentDescription = description;
        return item;
    }
    // Chooses the entry of the menu made for the chain and the stage, as its opener makes it.
    void choose(const std::string& storageID, const std::string& stageID, const std::shared_ptr<PluginPopUpMenuItem>& item) {
        auto menu = PluginPopupMenu::initWithStorageID(storageID);
        menu->associatedPluginID = stageID;
        menu->addPlugin(item);
    }
    std::shared_ptr<PluginPopUpMenuItem> utilityItem(const std::string& storageID, const std::string& stageID,
                                                     const std::string& title) {
        auto menu = PluginPopupMenu::initWithStorageID(storageID);
        menu->associatedPluginID = stageID;
        menu->menuFlags = fixedStageMenuFlags();
        menu->buildMenu();
        for (const auto& entry : menu->items()) {
            if (entry->title() == title) return std::dynamic_pointer_cast<PluginPopUpMenuItem>(entry);
        }
        ADD_FAILURE() << "no entry " << title;
        return nullptr;
    }

    template <class Condition>
    bool pumpUntil(Condition condition) {
        return enginetest::pumpUntil(main, condition);
    }
    // Pumps the main queue until the condition holds (the engine's answer has been handled),
    // then waits until the engine has taken everything sent so far; the calls since the last look.
    Names settle(const std::function<bool()>& until = {}) {
        if (until) {
            EXPECT_TRUE(pumpUntil(until)) << "the condition never held";
        }
        const std::string marker = "Test.Marker." + std::to_string(++markers_);
        link.engine->sendToEngine(enginetest::archivedMessage(marker));
        Names all;
        EXPECT_TRUE(pumpUntil([&] {
            all = calls ? calls->calls() : Names{};
            return std::find(all.begin(), all.end(), marker) != all.end();
        })) << "the engine never took the marker";
        Names fresh;
        for (std::size_t i = seen_; i < all.size(); ++i) {
            if (all[i] != marker && all[i] != "GUI.Callback" && all[i].rfind("Test.Marker", 0) != 0) fresh.push_back(all[i]);
        }
        seen_ = all.size();
        return fresh;
    }
    static Names ids(const PluginList& chain) {
        Names out;
        for (const auto& stage : chain) out.push_back(stage->id);
        return out;
    }
    Names rowIDs() {
        Names out;
        for (const auto& row : window().effectsTableView()->containerButtons) {
            if (row) out.push_back(row->associatedPluginID);
        }
        return out;
    }

    appkit::ScopedQtTestMainQueue main;
    enginetest::StandinLink link;
    std::shared_ptr<CallLog> calls;
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<PresetStruct> preset;
    std::shared_ptr<PluginSettings> split;

private:
    int markers_ = 0;
    int chains_ = 0;
    std::size_t seen_ = 0;
};

}  // namespace

// Where the new stage goes, and whether its window opens: a unit from a stage's menu replaces
// that stage in place; from the add button it ends the chain; from a splitter's "+" it ends the
// branch; a utility stage, or a unit while the window is hidden, gets no window.
TEST_F(AddPlugin, TheNewStageTakesItsPlaceAndOnlyAVisibleUnitOpensItsWindow) {
    struct Case {
        const char* what;
        int plainStages;       // before the splitter
        bool inBranch;         // the menu of the splitter's "+"
        std::string stageID;   // the menu's
        bool utility, windowShown;
        Names mainChain;       // afterwards; "new" for the new stage
        Names branch;
        std::int64_t position;  // the new stage's
    };
    const Case cases[] = {
        {"replace at 2 of 5", 4, false, "s2", false, true, {"s0", "s1", "new", "s3", "split"}, {}, 2},
        {"append as 4 of 4", 3, false, "", false, true, {"s0", "s1", "s2", "split", "new"}, {}, 4},
        {"a stage not in the chain appends", 3, false, "elsewhere", false, true, {"s0", "s1", "s2", "split", "new"}, {}, 4},
        {"a splitter's +", 2, true, "split", true, true, {"s0", "s1", "split"}, {"new"}, 0},
        {"a utility stage", 2, false, "s1", true, true, {"s0", "new", "split"}, {}, 1},
        {"the window hidden", 2, false, "s0", false, false, {"new", "s1", "split"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showChain(c.plainStages);
        if (!c.windowShown) window().hide();
        settle();
        const std::string storageID = c.inBranch ? split->subGraph->storageID : preset->storageID;
        choose(storageID, c.stageID, c.utility ? utilityItem(storageID, c.stageID, "Gain") : unitItem(storageID, c.stageID));

        // The model changed at once; the fetch then put the engine's copy in the preset's place.
        const auto sent = settle([&] { return currentPreset() != preset; });
        const auto current = currentPreset();
        const auto branch = current->pluginsForStorageID(split->subGraph->storageID);
        ASSERT_NE(branch, nullptr);
        const PluginList& holder = c.inBranch ? *branch : current->plugins;
        const auto found = std::find_if(holder.begin(), holder.end(), [](const auto& s) { return s->id.size() == 32; });
        ASSERT_NE(found, holder.end());
        const auto added = *found;
        Names expectedMain = c.mainChain, expectedBranch = c.branch;
        for (auto* names : {&expectedMain, &expectedBranch}) std::replace(names->begin(), names->end(), std::string("new"), added->id);
        EXPECT_EQ(ids(current->plugins), expectedMain);
        EXPECT_EQ(ids(*branch), expectedBranch);
        EXPECT_EQ(added->pluginPosition, c.position);
        for (const auto& stage : current->plugins) {
            if (stage != added && stage->id.size() == 2) {
                EXPECT_EQ(stage->pluginPosition, stage->id[1] - '0') << stage->id;
            }
        }
        // A row per stage of the main chain, then the main output's.
        const auto rows = rowIDs();
        ASSERT_EQ(rows.size(), current->plugins.size() + 1);
        if (!c.inBranch) {
            EXPECT_EQ(rows[static_cast<std::size_t>(c.position)], added->id);
        }

        const bool opens = !c.utility && c.windowShown;
        Names expected{"Plugin.WindowClose.All", "preset", "fetch"};
        if (opens) expected.push_back("Plugin.WindowOpen");
        Names ours;
        for (const auto& call : sent) {
            if (std::find(std::begin(kOurs), std::end(kOurs), call) != std::end(kOurs)) ours.push_back(call);
        }
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(link.standin().openWindows(), opens ? Names{added->id} : Names{});
    }
}

// Every field of a stage added from a menu: kinds and description from the entry, six routing
// pairs, the global bypass, the window's origin, fresh ids.
TEST_F(AddPlugin, TheNewStageIsMadeForTheEntry) {
    globalBypassOn() = true;
    const auto frame = window().frame();  // the refresh that follows the change may move the window
    choose(preset->storageID, "", unitItem(preset->storageID, ""));
    const auto& added = preset->plugins.back();  // before the engine's copy comes back
    globalBypassOn() = false;
    EXPECT_EQ(added->id.size(), 32u);
    EXPECT_EQ(added->associatedPresetID, preset->id);
    EXPECT_TRUE(added->enabled);
    EXPECT_EQ(added->pluginName, "Compressor");
    EXPECT_EQ(added->componentDescription.componentSubType, kCompressor.componentSubType);
    EXPECT_EQ(added->componentDescription.componentManufacturer, kCompressor.componentManufacturer);
    EXPECT_EQ(added->buttonType, myButtonType::plugin);
    EXPECT_EQ(added->subType, subButtonType::none);
    EXPECT_TRUE(added->pluginBypassed);
    EXPECT_EQ(added->topLeftCorner, (fnd::Point{frame.x, frame.y}));
    EXPECT_NE(added->topLeftCorner, fnd::Point{});
    EXPECT_FALSE(added->userInit);
    EXPECT_TRUE(added->flagForDefault);
    const std::vector<std::vector<int>> six{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    EXPECT_EQ(added->routing->routing, (ChannelRouting::Routing{{"input", six}, {"output", six}}));
    ASSERT_NE(added->shortcuts, nullptr);
    const Names fresh{added->id, added->shortcuts->mainButtonID, added->shortcuts->secondaryButtonID};
    for (const auto& id : fresh) EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(std::set<std::string>(fresh.begin(), fresh.end()).size(), 3u);
    ASSERT_NE(added->subGraph, nullptr);
    EXPECT_TRUE(added->subGraph->plugins.empty());
    EXPECT_EQ(added->subGraph->_associatedPluginID, added->id);
    EXPECT_FALSE(added->touchBarEnabled);
    EXPECT_EQ(added->numberOfInstances, 1);
    EXPECT_EQ(added->sliderVal, 0.5f);

    // A utility stage takes its kinds from the entry; the catalogue names no unit for it.
    choose(preset->storageID, "", utilityItem(preset->storageID, "", "Delay"));
    const auto& delay = preset->plugins.back();
    EXPECT_EQ(delay->subType, subButtonType::delay);
    EXPECT_EQ(delay->buttonType, myButtonType::buttonButton);
    EXPECT_EQ(delay->pluginName, "");
    EXPECT_FALSE(delay->pluginBypassed);
}

// Nothing is added while a recording runs (the alert says why), for an entry that describes
// nothing (not even the alert), or for a chain the preset does not hold (a debug line only).
TEST_F(AddPlugin, RefusalsChangeNothing) {
    settle();
    setDebugLogEnabled(true);
    struct Case {
        const char* what;
        bool recording;
        atb::AudioComponentDescription description;
        std::string storageID;
        Names alerts;
        std::string logged;
    };
    const std::string chain = preset->storageID;
    const Case cases[] = {
        {"recording", true, kCompressor, chain, {"You can't add a plugin during an active recording session!"}, ""},
        {"nothing described, recording", true, {0, 0, 0, 7, 7}, chain, {}, ""},
        {"nothing described", false, {0, 0, 0, 0, 0}, chain, {}, ""},
        {"no such chain", false, kCompressor, "no-such-storage", {}, "addPlugin index == nil"},
        {"no storage id", false, kCompressor, "", {}, "addPlugin index == nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sharedEngineConnection()->setNumberOfRecorders(c.recording ? 1 : 0);
        const auto before = alerts->shown().size();
        testing::internal::CaptureStdout();
        choose(c.storageID, "s1", unitItem(c.storageID, "s1", c.description));
        const std::string out = testing::internal::GetCapturedStdout();
        Names shown;
        for (std::size_t i = before; i < alerts->shown().size(); ++i) {
            shown.push_back(alerts->shown()[i].messageText);
            EXPECT_EQ(alerts->shown()[i].buttons, Names{"Cancel"});
        }
        EXPECT_EQ(shown, c.alerts);
        if (c.logged.empty()) {
            EXPECT_EQ(out.find("addPlugin"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.logged), std::string::npos) << out;
            EXPECT_EQ(out.find("addPlugin insertPlugin"), std::string::npos) << out;
        }
        EXPECT_EQ(ids(preset->plugins), (Names{"s0", "s1", "s2", "s3", "s4", "split"}));
        EXPECT_EQ(settle(), Names{});
    }
}

// The engine hears, in order: close every plug-in window, the changed preset, the request for
// its copy, and the new unit's window. The debug lines mark the steps.
TEST_F(AddPlugin, TheEngineClosesTheWindowsTakesThePresetAndOpensTheNewOne) {
    settle();
    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    choose(preset->storageID, "s0", unitItem(preset->storageID, "s0"));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto insert = out.find("addPlugin insertPlugin"), reload = out.find("addPlugin reloading table våiews");
    EXPECT_NE(insert, std::string::npos) << out;
    EXPECT_NE(reload, std::string::npos) << out;
    EXPECT_LT(insert, reload);

    const auto sent = settle([&] { return currentPreset() != preset; });
    Names order;
    for (const auto& call : sent) {
        if (call != "Plugin.Load.Result") order.push_back(call);
    }
    EXPECT_EQ(order, (Names{"Plugin.WindowClose.All", "preset", "fetch", "Plugin.WindowOpen"}));
    const auto added = currentPreset()->plugins.front();
    EXPECT_EQ(link.standin().openWindows(), Names{added->id});
    EXPECT_TRUE(dynamic_cast<PluginButton*>(window().effectsTableView()->containerButtons.front().get()));
}

// When the engine never hands its preset back, the stage and its row stay and no window opens.
TEST_F(AddPlugin, AFetchNeverAnsweredKeepsTheStageWithoutAWindow) {
    settle();
    link.standin().drop(engine::kGetPresetCall);
    choose(preset->storageID, "", unitItem(preset->storageID, ""));
    const auto sent = settle();
    EXPECT_EQ(currentPreset(), preset);
    ASSERT_EQ(preset->plugins.size(), 7u);
    const auto added = preset->plugins.back();
    EXPECT_EQ(rowIDs()[6], added->id);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "fetch"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Plugin.WindowOpen"), 0);
    EXPECT_TRUE(link.standin().openWindows().empty());
}

// A stage replaced from its own menu leaves as a removed one does: its key binding leaves the
// registry and a splitter's open branch closes. A new unit that fails to load changes nothing
// of that; its row shows the failure.
TEST_F(AddPlugin, AReplacedStageTakesItsBindingAndItsOpenBranchAlong) {
    installNestedChainTables();
    for (const auto& stage : {preset->plugins[2], split}) {
        stage->shortcuts->mainButtonKeyCode = stage == split ? 13 : 12;
        stage->shortcuts->mainButtonModifier = appkit::kEventModifierFlagCommand;
    }
    rebuildTableFromPreset(preset, window().effectsTableView());
    layOut();
    main.pump();
    shortcutManager().registerShortcuts();
    const auto& monitor = dynamic_cast<const InMemoryShortcutMonitor&>(shortcutManager().monitor());
    ASSERT_EQ(monitor.registered.size(), 2u);
    const std::string s2Key = preset->plugins[2]->shortcuts->mainButtonID, splitKey = split->shortcuts->mainButtonID;
    ASSERT_NE(shortcutManager().firstBinding(s2Key), nullptr);
    const auto rowOf = [this](const std::string& stageID) -> std::shared_ptr<CustomButton> {
        for (const auto& row : window().effectsTableView()->containerButtons) {
            if (row && row->associatedPluginID == stageID) return row;
        }
        return nullptr;
    };
    ASSERT_NE(rowOf("split"), nullptr);
    rowOf("split")->openSubGraphTable();
    // Held here, so only the close lets go of the branch's link to it.
    const auto branchTable = split->subGraph->subGraphTable.lock();
    ASSERT_TRUE(split->tableShowing);
    ASSERT_NE(branchTable, nullptr);
    settle();

    const atb::AudioComponentDescription uninstalled{atb::fourCC("aufx"), atb::fourCC("gone"), atb::fourCC("Acme"), 0, 0};
    choose(preset->storageID, "split", unitItem(preset->storageID, "split", uninstalled));
    EXPECT_FALSE(split->tableShowing);
    EXPECT_TRUE(split->subGraph->subGraphTable.expired());
    EXPECT_EQ(shortcutManager().firstBinding(splitKey), nullptr);
    EXPECT_EQ(monitor.registered.size(), 1u);
    const auto added = preset->plugins.back();
    settle([&] { return currentPreset() != preset; });
    EXPECT_TRUE(pumpUntil([&] {
        const auto row = rowOf(added->id);
        auto* plugin = dynamic_cast<PluginButton*>(row.get());
        return plugin && !plugin->warningImage()->isHidden();
    })) << "the failed load shows on the new row";

    choose(currentPreset()->storageID, "s2", unitItem(currentPreset()->storageID, "s2"));
    EXPECT_EQ(shortcutManager().firstBinding(s2Key), nullptr);
    EXPECT_TRUE(monitor.registered.empty());
    settle([&] { return currentPreset()->plugins[2]->id != "s2"; });
    for (const auto& [owner, table] : subGraphTables()) table->tearDown();
    subGraphTables().clear();
}
