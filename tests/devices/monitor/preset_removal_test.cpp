// Deleting a preset (what goes with it, the positions taken from the buttons, the successor
// and how the engine learns of it) and removing a stage from any chain of a preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "devices/PresetRemoval.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "tests/devices/monitor/MonitorTestSupport.h"

namespace {

using namespace monitortest;
using enginetest::archivedMessage;
using enginetest::button;


// Files are named after the preset's name, not its id, so presets of one name share a single file.
std::filesystem::path presetFile(const std::string& name) {
    return std::filesystem::path(libraryPath()) / presetsFolderPath() / (name + ".plist");
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<PresetStruct>>& presets) {
    std::vector<std::string> result;
    for (const auto& preset : presets) result.push_back(preset->id);
    return result;
}

std::vector<std::string> ids(const PluginStorage& storage) {
    std::vector<std::string> result;
    for (const auto& stage : storage.plugins) result.push_back(stage->id);
    return result;
}

std::vector<std::string> types(const std::vector<std::shared_ptr<MessageDataClass>>& messages) {
    std::vector<std::string> result;
    for (const auto& message : messages) result.push_back(message->type);
    return result;
}

// The current connection object on a recording engine; each switch leaves a marker message in
// the engine's stream, so the order of switches and commands can be read there.
class RemovalTest : public MonitorTest {
protected:
    // The base fixture records the switch first and then calls this. The id of the current preset
    // is taken at that moment, and the marker goes over the same connection as the engine's
    // commands, so a quit sent before the switch shows up in front of it.
    RemovalTest() {
        onSwitch = [this](const std::shared_ptr<PresetStruct>& preset) {
            currentAtSwitch.push_back(currentPreset()->id);
            sharedEngineConnection()->sendToEngine(archivedMessage("switched to " + preset->id));
        };
    }

    // Counts over the whole life of the link, so a test with several rounds has to compare with a
    // count taken beforehand. rfind with start 0 can match only at the beginning, which makes it a
    // prefix test.
    std::size_t presetSends() {
        link.newlySent();  // everything sent before has arrived
        const auto events = link.service().events();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("set ", 0) == 0; }));
    }

    enginetest::FakeEngineLink link{nullptr, 5.0, true};
    std::vector<std::string> currentAtSwitch;
};

using PresetDeletion = RemovalTest;

TEST_F(PresetDeletion, TakesTheFirstPresetOfTheNameWithItsBindingAndTheOneFileOfTheName) {
    const auto first = listed("first", "Twin");
    const auto second = listed("second", "Twin");
    const auto other = listed("other", "Other");
    currentPreset() = other;
    currentPresetID() = "other";
    storePresetToDisk(first, presetsFolderPath());
    // Ghost is stored on disk but not put in the global list, which makes it the name without a
    // preset further down.
    storePresetToDisk(PresetStruct::initWithID("ghost", "Ghost"), presetsFolderPath());
    // Both twins get a shortcut on their own button id, so the one left over shows that the
    // binding goes by the deleted preset and not by the shared name.
    for (const auto& preset : {first, second}) {
        shortcutManager().notifications.push_back(ShortcutNotification::initWithID(
            preset->shortcuts->mainButtonID, std::make_shared<KeyShortcut>(1, 0x100000), nullptr));
    }
    ASSERT_TRUE(std::filesystem::exists(presetFile("Twin")));

    removePresetAndButton("Twin");
    EXPECT_EQ(ids(globalPresets()), (std::vector<std::string>{"second", "other"}));
    ASSERT_EQ(shortcutManager().notifications.size(), 1u);
    EXPECT_EQ(shortcutManager().notifications[0]->shorcutID, second->shortcuts->mainButtonID);
    EXPECT_FALSE(std::filesystem::exists(presetFile("Twin")));
    EXPECT_TRUE(std::find(neighbours.calls.begin(), neighbours.calls.end(), "refresh force") != neighbours.calls.end());

    // A name no preset has still loses its file.
    removePresetAndButton("Ghost");
    EXPECT_FALSE(std::filesystem::exists(presetFile("Ghost")));
    EXPECT_EQ(ids(globalPresets()), (std::vector<std::string>{"second", "other"}));
    EXPECT_TRUE(switches.empty());
}

TEST_F(PresetDeletion, PositionsComeFromTheButtonsAndAPresetWithoutOneSortsLast) {
    const auto fallback = listed("Default Preset", "Default Preset");
    const auto a = listed("a", "A");
    listed("b", "B");
    const auto c = listed("c", "C");
    currentPreset() = a;
    FakeMainWindow window;
    window.presets = std::make_shared<CustomTableView>();
    // The index in this list becomes the position, and the empty slot counts too: C is at 0,
    // nothing at 1, A at 2. The default preset has no button and gets the largest signed 64-bit
    // value, which sorts it behind the others.
    window.presets->containerButtons = {button("C", "", "c"), nullptr, button("A", "", "a"), button("B", "", "b")};
    window.present = true;

    removePresetAndButton("B");
    EXPECT_EQ(c->position, 0);
    EXPECT_EQ(a->position, 2);
    EXPECT_EQ(fallback->position, 9223372036854775807);
    EXPECT_TRUE(switches.empty());
}

TEST_F(PresetDeletion, DeletingTheCurrentPresetSwitchesToItsSuccessor) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> presets;  // id, name
        std::string current;
        bool loaded;
        std::string successor;  // empty: no switch
        std::vector<std::string> engineStream;
    };
    const std::string fallback = "Default Preset";
    // The fallback stands first in the list in the first case, yet a is chosen: the fallback
    // serves only when no other preset is left.
    const std::vector<Case> cases = {
        {"the first preset other than the fallback", {{fallback, fallback}, {"a", "A"}, {"b", "B"}}, "b", true, "a",
         {"switched to a"}},
        {"the fallback when only it is left", {{fallback, fallback}, {"b", "B"}}, "b", true, fallback,
         {"switched to " + fallback}},
        {"a new fallback when nothing is left", {{"b", "B"}}, "b", true, fallback, {"switched to " + fallback}},
        // The engine never loaded the deleted preset: it is told to quit and starts afresh.
        {"before the engine loaded the preset", {{"a", "A"}, {"b", "B"}}, "b", false, "a",
         {"Engine.Quit", "switched to a"}},
        {"a preset that is not current", {{"a", "A"}, {"b", "B"}}, "a", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        globalPresets().clear();
        for (const auto& [id, name] : c.presets) {
            auto preset = listed(id, name);
            if (id == c.current) currentPreset() = preset;
        }
        currentPresetID() = c.current;
        link.engine->presetLoaded = c.loaded;
        switches.clear();
        currentAtSwitch.clear();

        removePresetAndButton("B");
        // Reading the stream also uses it up, so each case sees just its own messages. For a case
        // that switches, the last entry is the marker left by the recorder.
        EXPECT_EQ(types(link.newlySent()), c.engineStream);
        if (c.successor.empty()) {
            EXPECT_TRUE(switches.empty());
            EXPECT_EQ(currentPreset()->id, c.current);
            EXPECT_EQ(currentPresetID(), c.current);
            continue;
        }
        EXPECT_EQ(switches, (std::vector<Switch>{{c.successor, true, true}}));
        // Before the engine loaded it, the successor is already current when the switch starts.
        EXPECT_EQ(currentAtSwitch, std::vector<std::string>{c.loaded ? c.current : c.successor});
        // Deleting the sole preset must not leave the list empty: a new fallback is added and also
        // written to disk.
        if (c.presets.size() == 1) {
            EXPECT_EQ(ids(globalPresets()), std::vector<std::string>{fallback});
            EXPECT_TRUE(std::filesystem::exists(presetFile(fallback)));
        }
    }
}

// A preset with a plain stage, a splitter with a two-stage branch and a mid/side wrapper with a
// two-stage sub-chain.
std::shared_ptr<PresetStruct> chainedPreset(std::shared_ptr<PresetStruct> preset) {
    // Ids are unique over the three chains, so an id names one stage wherever it sits. The
    // sub-graph of a splitter is filled as it comes from the settings, whereas the mid/side graph
    // has to be created before stages can go in.
    auto stage = [](const std::string& id, subButtonType kind = subButtonType::none) {
        auto s = PluginSettings::initWithEnabled(true, std::nullopt);
        s->id = id;
        s->subType = kind;
        return s;
    };
    auto splitter = stage("split", subButtonType::splitter);
    addPluginToStorage(stage("b1"), *splitter->subGraph);
    addPluginToStorage(stage("b2"), *splitter->subGraph);
    auto wrapper = stage("wrap", subButtonType::ms);
    wrapper->msGraph = std::make_shared<MSGraph>();
    addPluginToStorage(stage("w1"), *wrapper->msGraph);
    addPluginToStorage(stage("w2"), *wrapper->msGraph);
    preset->plugins = {stage("plain"), splitter, wrapper};
    return preset;
}

using StageRemoval = RemovalTest;

TEST_F(StageRemoval, RemovesFromWhicheverChainHoldsTheStageAndSendsThePresetOnce) {
    struct Case {
        std::string removed;
        std::vector<std::string> chain, branch, wrapped;
    };
    const std::vector<std::string> all = {"plain", "split", "wrap"}, branch = {"b1", "b2"}, wrapped = {"w1", "w2"};
    // The first case removes from the main chain, the second from the splitter's branch, the third
    // from the mid/side chain; the other two chains must come out unchanged. An unknown id removes
    // nothing but still runs the whole sequence, one send and the same neighbour calls included.
    const std::vector<Case> cases = {
        {"plain", {"split", "wrap"}, branch, wrapped},
        {"b1", all, {"b2"}, wrapped},
        {"w2", all, branch, {"w1"}},
        {"unknown", all, branch, wrapped},
    };
    neighbours.window = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        globalPresets().clear();
        const auto preset = chainedPreset(listed("p", "P"));
        currentPreset() = preset;
        // Just Plain and Split carry a stage id; Other has none. Each starts highlighted so that
        // the check at the end can show that the removal clears them all, the button without a
        // stage included.
        neighbours.effects->buttons = {button("Plain", "plain"), button("Split", "split"), button("Other")};
        for (const auto& b : neighbours.effects->buttons) b->_isHighlighted = true;
        // Building the chain may leave calls and sends behind. The calls are cleared and the sends
        // counted before the removal, so that only its own effects are compared.
        neighbours.calls.clear();
        const auto sendsBefore = presetSends();

        removePlugin(preset, c.removed);
        EXPECT_EQ(ids(*preset), c.chain);
        EXPECT_EQ(ids(*preset->splitterPlugins().at(0)->subGraph), c.branch);
        EXPECT_EQ(ids(*preset->midSidePlugins().at(0)->msGraph), c.wrapped);
        EXPECT_EQ(presetSends(), sendsBefore + 1);
        // The order matters: the effects are rebuilt before the refresh, and the feedback runs
        // over the buttons last, in their own order.
        EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"rebuild P effects", "refresh", "feedback Plain",
                                                               "feedback Split", "feedback Other"}));
        for (const auto& b : neighbours.effects->buttons) EXPECT_FALSE(b->_isHighlighted);
    }
}

TEST_F(StageRemoval, ASplitterLeavingTheChainClosesItsOpenBranchTableFirst) {
    const auto preset = chainedPreset(listed("p", "P"));
    currentPreset() = preset;
    neighbours.window = true;
    // Two splitters are given as candidates, but the hook is expected to run once, for the button
    // that carries the removed stage's id.
    neighbours.splitterTitles = {"Split", "Other split"};
    neighbours.effects->buttons = {button("Split", "split"), button("Other split", "another")};
    std::vector<bool> stageStillThere;
    // Records the chain as it is at the moment of closing. Were the stage taken out first, the
    // hook would see plain and wrap alone and store false.
    neighbours.onCloseSubGraphTable = [&](const CustomButton&) {
        stageStillThere.push_back(ids(*preset) == std::vector<std::string>{"plain", "split", "wrap"});
    };

    removePlugin(preset, "split");
    EXPECT_EQ(neighbours.calls.front(), "close Split");
    EXPECT_EQ(stageStillThere, std::vector<bool>{true});
    EXPECT_EQ(ids(*preset), (std::vector<std::string>{"plain", "wrap"}));
    EXPECT_EQ(presetSends(), 1u);
}

}  // namespace
