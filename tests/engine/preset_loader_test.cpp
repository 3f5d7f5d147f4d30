// Whole presets and the engine: loading with the recent ids, adopting the engine's copy,
// switching, fetches that get no preset, stage switches, and the interrupted engine.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/PresetLoader.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/SubGraph.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace {

std::shared_ptr<PresetStruct> decodedPreset(const fnd::Data& data) {
    return fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data);
}

std::shared_ptr<PluginSettings> stage(PluginStorage& storage, subButtonType kind = subButtonType::none) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->subType = kind;
    addPluginToStorage(s, storage);
    return s;
}

class PresetLoading : public EngineTest {};

}  // namespace

TEST_F(PresetLoading, RecentIDsKeepTheLastTenLoadsOldestFirst) {
    for (int i = 0; i < 11; ++i) PresetLoader::load(PresetStruct::initWithID("id" + std::to_string(i), "P"), true);
    std::vector<std::string> expected;
    for (int i = 1; i < 11; ++i) expected.push_back("id" + std::to_string(i));
    EXPECT_EQ(recentPresetIDs(), expected);
    const auto again = PresetStruct::initWithID("id10", "P");
    PresetLoader::load(again, true);
    EXPECT_EQ(recentPresetIDs().back(), "id10");
    EXPECT_EQ(recentPresetIDs()[8], "id10");  // once per load, so twice now
    main.pump();
    EXPECT_EQ(currentPreset(), placeholderPreset());  // no engine: nothing became current
}

TEST_F(PresetLoading, ALoadAdoptsTheEnginesCopyOnlyWhenAskedTo) {
    StandinLink link;
    const auto running = listed("r", "Running");
    const auto other = listed("o", "Other");
    currentPreset() = running;
    sharedEngineConnection()->sendPresetToEngine(running);  // the engine runs it now
    running->bufferSize = 1024;                           // a change the engine never saw
    auto loadedNow = [&] { return sharedEngineConnection()->presetLoaded.load(); };
    auto handedOver = [&](const std::string& id) {
        return pumpUntil(main, [&] {
            const auto preset = decodedPreset(link.standin().currentPreset());
            return currentPresetID() == id && preset && preset->id == id;
        });
    };
    ASSERT_TRUE(pumpUntil(main, loadedNow));
    // Each hand-off marks the engine's preset not loaded before the preset rows are refreshed;
    // the engine's "loaded" marks it loaded again.
    std::vector<bool> loadedAtRefresh;
    class ObservedWindow final : public FakeMainWindow {
    public:
        explicit ObservedWindow(std::function<void()> read) : read_(std::move(read)) {}
        std::shared_ptr<CustomTableView> presetsTableView() const override {
            read_();
            return nullptr;
        }

    private:
        std::function<void()> read_;
    } window([&] { loadedAtRefresh.push_back(loadedNow()); });
    window.present = true;

    // Reloading the running preset keeps the engine's state: its copy goes in the list too.
    PresetLoader::load(running, true);
    ASSERT_TRUE(handedOver("r"));
    EXPECT_NE(currentPreset(), running);
    EXPECT_EQ(currentPreset()->bufferSize, 512u);
    EXPECT_EQ(globalPresets()[0], currentPreset());
    EXPECT_EQ(recentPresetIDs(), std::vector<std::string>{"r"});

    // Without keeping it, the requested preset goes as it is and the list is left alone.
    const auto listEntry = globalPresets()[0];
    PresetLoader::load(other, false);
    ASSERT_TRUE(handedOver("o"));
    EXPECT_EQ(currentPreset(), other);
    EXPECT_EQ(globalPresets()[0], listEntry);
    ASSERT_TRUE(pumpUntil(main, [&] { return loadedAtRefresh.size() == 4; }));
    EXPECT_EQ(loadedAtRefresh, (std::vector<bool>{false, true, false, true}));
    EXPECT_NE(std::find(neighbours.calls.begin(), neighbours.calls.end(), "rebuild Other none"), neighbours.calls.end());
}

// The engine knows nothing of what the preset's file holds beyond this version's keys: its copy
// takes the listed preset's place with them, by a fetch and by a load alike.
TEST_F(PresetLoading, TheEnginesCopyKeepsWhatOnlyTheFileKnows) {
    StandinLink link;
    const auto running = listed("r", "Running");
    const auto eq = stage(*running);
    currentPreset() = running;
    sharedEngineConnection()->sendPresetToEngine(running);
    const fnd::Dictionary later{{"Since", "v9"}};
    running->unreadFileKeys = running->unreadOptionKeys = later;
    eq->unreadFileKeys = std::make_shared<const fnd::Dictionary>(later);
    auto keeps = [&](const std::shared_ptr<PresetStruct>& preset) {
        return preset != running && preset->unreadFileKeys == later && preset->unreadOptionKeys == later &&
               preset->plugins.size() == 1 && preset->plugins[0]->unreadFileKeys &&
               *preset->plugins[0]->unreadFileKeys == later;
    };

    bool fetched = false;
    sharedEngineConnection()->fetchEnginePreset(false, [&] { fetched = true; });
    ASSERT_TRUE(pumpUntil(main, [&] { return fetched; }));
    EXPECT_TRUE(keeps(globalPresets()[0]));
    EXPECT_EQ(currentPreset(), globalPresets()[0]);

    const auto fetchedCopy = currentPreset();
    PresetLoader::load(fetchedCopy, true);
    ASSERT_TRUE(pumpUntil(main, [&] { return currentPreset() != fetchedCopy; }));
    EXPECT_TRUE(keeps(currentPreset()));
    EXPECT_EQ(globalPresets()[0], currentPreset());
}

TEST_F(PresetLoading, AnEnginePresetWithAnIDNoEntryHasStillBecomesCurrent) {
    StandinLink link;
    const auto listedOne = listed("l", "Listed");
    currentPreset() = listedOne;
    sharedEngineConnection()->sendPresetToEngine(PresetStruct::initWithID("elsewhere", "Unlisted"));
    bool followedUp = false;
    sharedEngineConnection()->fetchEnginePreset(false, [&] { followedUp = true; });
    ASSERT_TRUE(pumpUntil(main, [&] { return followedUp; }));
    EXPECT_EQ(currentPreset()->id, "elsewhere");
    EXPECT_EQ(currentPresetID(), "elsewhere");
    ASSERT_EQ(globalPresets().size(), 1u);
    EXPECT_EQ(globalPresets()[0], listedOne);
}

// The engine's copy replaces the preset, but a splitter branch stays open or closed as the
// window shows it: a branch closed with Escape was never sent.
TEST_F(PresetLoading, TheEnginesCopyKeepsTheBranchesAsTheWindowShowsThem) {
    StandinLink link;
    const auto ours = listed("ours", "Ours");
    for (const char* id : {"open", "closed"}) {
        auto splitter = PluginSettings::initWithEnabled(true, std::nullopt);
        splitter->id = id;
        splitter->subType = subButtonType::splitter;
        splitter->tableShowing = std::string(id) == "open";
        ours->plugins.push_back(splitter);
    }
    currentPreset() = ours;
    sharedEngineConnection()->sendPresetToEngine(ours);
    ours->plugins[0]->tableShowing = false;  // closed since, the engine not told
    ours->plugins[1]->tableShowing = true;
    bool followedUp = false;
    sharedEngineConnection()->fetchEnginePreset(false, [&] { followedUp = true; });
    ASSERT_TRUE(pumpUntil(main, [&] { return followedUp; }));
    ASSERT_NE(currentPreset(), ours);
    ASSERT_EQ(currentPreset()->plugins.size(), 2u);
    EXPECT_FALSE(currentPreset()->plugins[0]->tableShowing);
    EXPECT_TRUE(currentPreset()->plugins[1]->tableShowing);
    EXPECT_EQ(globalPresets()[0], currentPreset());
}

TEST_F(PresetLoading, AFetchWithoutAPresetAdoptsNothingButStillFollowsUp) {
    // The engine has no preset yet, or answers after the bound: either way nothing comes back.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "answered too late" : "no preset to give");
        ScopedLibrary library;
        StandinLink link(0.2, [late](engine::StandinEngine& e) {
            if (late) e.drop(engine::kGetPresetCall);
        });
        const auto ours = listed("ours", "Ours");
        currentPreset() = ours;
        auto table = std::make_shared<FakeTable>();
        table->awaitingUpdate = true;
        bool followedUp = false;
        auto& engine = *sharedEngineConnection();
        engine.fetchEnginePreset(true, [&] { followedUp = true; });
        engine.fetchEnginePresetForTable(true, table);
        engine.fetchEnginePresetForCopyJob(true, table);
        engine.fetchEnginePresetAndStore(true);
        EXPECT_TRUE(followedUp);
        EXPECT_FALSE(table->awaitingUpdate);
        EXPECT_EQ(currentPreset(), ours);  // never the placeholder
        EXPECT_EQ(neighbours.calls, std::vector<std::string>{"didFetch"});
        EXPECT_TRUE(std::filesystem::exists(library.presetFile("Ours")));
        neighbours.calls.clear();
        globalPresets().clear();
    }
}

TEST_F(PresetLoading, ASwitchDuringARecordingIsRefusedAndChangesNothing) {
    FakeEngineLink link(nullptr, 5.0, true);
    link.engine->receiveEngineData(archivedMessage("Plugin.Recorder.Start.Response"));
    const auto current = listed("a", "A");
    currentPreset() = current;
    neighbours.window = true;
    neighbours.presets->buttons = {button("A", "", "a"), button("B", "", "b")};
    switchTo(listed("b", "B"), true, true);
    main.pump();
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    const auto& alert = shown[0];
    EXPECT_EQ(alert.messageText, "You can't change presets during an active recording session!");
    EXPECT_EQ(alert.informativeText, std::nullopt);
    EXPECT_EQ(alert.style, appkit::AlertStyle::Critical);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(alert.iconName, "AppIcon");
    EXPECT_EQ(currentPreset(), current);
    EXPECT_TRUE(recentPresetIDs().empty());
    EXPECT_TRUE(neighbours.calls.empty());
    EXPECT_TRUE(monitor->registered.empty());
}

TEST_F(PresetLoading, ASwitchWalksTheWindowThenHandsThePresetOver) {
    StandinLink link;
    auto outgoing = listed("a", "A");
    auto splitter = stage(*outgoing, subButtonType::splitter);
    splitter->tableShowing = true;
    auto plain = stage(*outgoing);
    currentPreset() = outgoing;
    sharedEngineConnection()->sendPresetToEngine(outgoing);  // the engine runs it
    ASSERT_TRUE(pumpUntil(main, [] { return sharedEngineConnection()->presetLoaded.load(); }));
    neighbours.calls.clear();
    plain->shortcuts->mainButtonKeyCode = 12;  // assigned since
    plain->shortcuts->mainButtonModifier = 1u << 20;
    globalBypassOn() = true;
    const auto incoming = listed("b", "B");
    neighbours.window = true;
    neighbours.presets->buttons = {button("A", "", "a"), nullptr, button("B", "", "b")};
    neighbours.effects->buttons = {button("Split", splitter->id), button("Plug", plain->id)};
    neighbours.splitterTitles = {"Split"};

    switchTo(incoming, true, true);
    EXPECT_EQ(neighbours.calls, (std::vector<std::string>{
                                    "notice B", "stop A", "stop B",  // every preset row stops its spinner
                                    "close Split", "feedback Split", "rebuild B effects",
                                    "spin B",  // the row of the preset on its way
                                    "rebuild B effects",
                                    // The outgoing preset is still current: its splitter reopens.
                                    "open Split", "display Split", "display Plug", "display A", "display B", "refresh"}));
    EXPECT_FALSE(neighbours.effects->buttons[0]->_isHighlighted);
    // The outgoing preset's stages: shortcuts registered again, bypassed under the global bypass.
    EXPECT_TRUE(plain->pluginBypassed);
    EXPECT_TRUE(splitter->pluginBypassed);
    ASSERT_EQ(monitor->registered.size(), 1u);
    EXPECT_EQ(monitor->registered[0].shortcutID, plain->shortcuts->mainButtonID);
    EXPECT_EQ(recentPresetIDs(), std::vector<std::string>{"b"});

    neighbours.calls.clear();
    ASSERT_TRUE(pumpUntil(main, [] { return currentPresetID() == "b" && sharedEngineConnection()->presetLoaded; }));
    EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"reloadPresetButtons", "rebuild B effects", "refresh",
                                                          "spin B",                  // the engine is loading it
                                                          "reloadPresetButtons"}));  // and has loaded it
    EXPECT_EQ(globalPresets()[0]->id, "a");
    EXPECT_NE(globalPresets()[0], outgoing);  // the engine's copy of the outgoing preset
}

TEST_F(PresetLoading, SwitchingFromThePlaceholderOrToTheSamePresetLeavesTheRowsAlone) {
    StandinLink link;
    const auto only = listed("a", "A");
    neighbours.window = true;
    neighbours.presets->buttons = {button("A", "", "a")};
    neighbours.effects->buttons = {button("Split")};
    neighbours.splitterTitles = {"Split"};
    switchTo(only, false, true);  // from the placeholder: no spinners to stop, nothing to close
    EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"spin A", "rebuild A effects", "display Split", "display A", "refresh"}));
    ASSERT_TRUE(pumpUntil(main, [] { return currentPresetID() == "a"; }));

    neighbours.calls.clear();
    switchTo(currentPreset(), false, true);  // the current preset again: spinners stop, splitters stay
    EXPECT_EQ(neighbours.calls,
              (std::vector<std::string>{"stop A", "spin A", "rebuild A effects", "display Split", "display A", "refresh"}));
}

TEST_F(PresetLoading, ToggleElementFlipsAStageOnAnyLevelAndHandsThePresetOver) {
    StandinLink link;
    auto preset = listed("p", "Chain");
    auto splitter = stage(*preset, subButtonType::splitter);
    auto inBranch = stage(*splitter->subGraph);
    auto wrapper = stage(*preset, subButtonType::ms);
    wrapper->msGraph = std::make_shared<MSGraph>();
    auto wrapped = stage(*wrapper->msGraph);
    currentPreset() = preset;
    neighbours.window = true;
    neighbours.presets->buttons = {button("Other"), button("Chain", "", "p")};

    for (const auto& target : {inBranch, wrapped}) {
        neighbours.calls.clear();
        toggleElementEnabled(target->id);
        EXPECT_FALSE(target->enabled);
        EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"spin Chain", "refresh"}));
        sharedEngineConnection()->getEnginePresetSynchronously();  // after the hand-off
        const auto handed = decodedPreset(link.standin(0).currentPreset());
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->id, "p");
        EXPECT_EQ(handed->plugins.size(), 2u);
    }
    EXPECT_TRUE(link.standin(0).receivedMessages().empty());  // whole presets, no messages
    neighbours.calls.clear();
    toggleElementEnabled("");
    toggleElementEnabled("no such stage");
    EXPECT_TRUE(neighbours.calls.empty());
    EXPECT_FALSE(inBranch->enabled);
}

TEST_F(PresetLoading, AnInterruptedEngineForgetsItsAnswersAndGetsTheCurrentPresetAgain) {
    StandinLink link(5.0, [](engine::StandinEngine& e) { e.drop("Get.Visible.Windows.Query"); });
    const auto current = listed("c", "Current");
    PresetLoader::load(current, true);
    ASSERT_TRUE(pumpUntil(main, [] { return sharedEngineConnection()->presetLoaded.load(); }));
    bool answered = false;
    sharedEngineConnection()->queryVisibleWindows([&](const auto&) { answered = true; });
    sharedEngineConnection()->getEnginePresetSynchronously();  // the query has arrived

    link.services.kill(0);
    ASSERT_TRUE(pumpUntil(main, [&] {
        if (link.services.launches() < 2) return false;
        const auto preset = decodedPreset(link.standin(1).currentPreset());
        return preset && preset->id == "c";
    }));
    std::size_t pending = 1;
    callbackQueue().sync([&] { pending = pendingCallbacks().size(); });
    EXPECT_EQ(pending, 0u);
    EXPECT_FALSE(answered);
    EXPECT_EQ(recentPresetIDs(), (std::vector<std::string>{"c", "c"}));
}

// A fetch that stores the engine's copy (on resigning, on the engine's activity) may be answered
// after the preset it got was deleted and a switch away from it began: asked before the switch,
// or after it but before the next preset reached the engine. Neither the deleted preset's file
// comes back, nor does the deleted preset become current again once the next one is.
TEST_F(PresetLoading, AStoringFetchAnsweredAfterItsPresetWasDeletedNeitherStoresNorRestoresIt) {
    using Fetch = void (IPCEngineConnection::*)(bool);
    const std::pair<const char*, Fetch> fetches[] = {
        {"on resigning", &IPCEngineConnection::fetchEnginePresetAndStoreOnResign},
        {"on the engine's activity", &IPCEngineConnection::fetchEnginePresetAndStore},
    };
    // The current preset goes as a newly named preset takes the fallback's place, or with every
    // preset, the fallback made anew in its place.
    struct Deletion {
        const char* name;
        const char* deleted;
        const char* next;
    };
    const Deletion deletions[] = {
        {"a named preset replaces the fallback", "Default Preset", "Live Set"},
        {"every preset deleted", "First", "Default Preset"},
    };
    for (const auto& [when, fetch] : fetches) {
        for (const auto& deletion : deletions) {
            for (const bool askedAfterTheSwitch : {false, true}) {
                SCOPED_TRACE(std::string(when) + ", " + deletion.name + (askedAfterTheSwitch ? ", asked after the switch" : ""));
                ScopedLibrary library;
                StandinLink link;
                const auto deleted = listed(deletion.deleted, deletion.deleted);
                storePreset(deleted);
                PresetLoader::load(deleted, true);
                ASSERT_TRUE(pumpUntil(main, [] { return sharedEngineConnection()->presetLoaded.load(); }));
                ASSERT_EQ(currentPresetID(), deletion.deleted);

                // Nothing is pumped until every step is done: the fetch is answered after all.
                auto& engine = *sharedEngineConnection();
                if (!askedAfterTheSwitch) (engine.*fetch)(false);
                std::erase(globalPresets(), deleted);
                ASSERT_FALSE(deletePresetFile(deletion.deleted));
                const auto next = listed(deletion.next, deletion.next);
                storePreset(next);
                switchTo(next, true, true);
                if (askedAfterTheSwitch) (engine.*fetch)(false);

                ASSERT_TRUE(pumpUntil(main, [&] {
                    const auto playing = decodedPreset(link.standin().currentPreset());
                    return playing && playing->id == deletion.next;
                }));
                // Answers come back in order: once a later one has, every earlier one is on the main queue.
                std::atomic<bool> answered = false;
                engine.getEnginePreset([&](const auto&) { answered = true; });
                ASSERT_TRUE(pumpUntil(main, [&] { return answered.load(); }));
                main.pump();
                EXPECT_FALSE(std::filesystem::exists(library.presetFile(deletion.deleted)));
                EXPECT_TRUE(std::filesystem::exists(library.presetFile(deletion.next)));
                EXPECT_EQ(currentPresetID(), deletion.next);
                EXPECT_EQ(currentPreset()->name, deletion.next);
                globalPresets().clear();
            }
        }
    }
}
