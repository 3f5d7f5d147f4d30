/*
 * Checks how a preset finds its stages and its audio devices, and what is saved as the output
 * device. Each test starts from simulated hardware, a preset with its own channel layout, and
 * shared defaults whose output history makes A the priority output. Tests then fill the preset's
 * chain or name a device UID, run one query and compare the result. The UID "gone" matches no
 * simulated device, so it drives the fallback paths.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "devices/DeviceLookups.h"
#include "model/ChannelRouting.h"
#include "devices/OutputChoice.h"
#include "devices/PresetQueries.h"
#include "model/Defaults.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetNeighbours.h"
#include "model/SettingsLoading.h"
#include "model/SettingsNeighbours.h"
#include "model/SubGraph.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "tests/support/ScopedAppState.h"

using namespace ca;
using devicetest::device;
using devicetest::kEngine;

namespace {

// The two routings share no output channel, so a test can tell whether a result took its routing
// from the history or from the preset.
const ChannelRouting::Routing kHistoryRouting{{"output", {{4, 0}, {5, 1}}}};
const ChannelRouting::Routing kPresetLayout{{"input", {{0, 0}}}, {"output", {{2, 0}, {3, 1}}}};

HardwareConfiguration presetDevices() {
    HardwareConfiguration c;
    c.devices = {device(kEngine, {2}, {2}), device("mic", {1}, {}), device("A", {}, {2}), device("B", {}, {2}),
                 devicetest::builtInSpeaker()};
    // The system default differs from the priority output A, so the two fallbacks cannot be
    // mistaken for each other.
    c.defaultOutputUID = "builtin";
    return c;
}

std::shared_ptr<PluginSettings> stage(const std::string& name, subButtonType kind = subButtonType::none) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->pluginName = name;
    s->subType = kind;
    return s;
}

// Every entry is dereferenced, so the list must hold no null stage.
std::vector<std::string> names(const PluginList& stages) {
    std::vector<std::string> out;
    for (const auto& s : stages) out.push_back(s->pluginName);
    return out;
}

std::vector<std::string> uidsOf(const std::vector<AudioDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.UID);
    return out;
}

class PresetQueries : public ::testing::Test {
protected:
    void SetUp() override {
        preset->associatedChannelLayout = ChannelRouting::initWithRouting(kPresetLayout);
        // The priority output is A, with a routing of its own.
        sharedDefaults().set("Output History",
                             fnd::Value(fnd::Array{fnd::Dictionary{{"Output Device", "A"},
                                                                   {"Channel Layout", routingValue(kHistoryRouting)}}}),
                             false);
    }

    // Members are built in this order and destroyed in reverse, so the app state and the simulated
    // devices are there before the preset is made and outlive it.
    devicetest::ScopedDataFolder data_;
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
    ScopedSimulatedAudioServer sim_{presetDevices()};
    std::shared_ptr<PresetStruct> preset = PresetStruct::initWithID("p", "Preset");
};

// A, M (a mid/side wrapper around X, Y and a splitter T whose branch holds W), S (a splitter
// whose branch holds Z).
struct Chain {
    // The handles stay in the struct so that tests can compare results by pointer and change a
    // stage after the preset has been filled.
    std::shared_ptr<PluginSettings> a = stage("A"), m = stage("M", subButtonType::ms), s = stage("S", subButtonType::splitter),
                                    x = stage("X"), y = stage("Y"), t = stage("T", subButtonType::splitter), w = stage("W"),
                                    z = stage("Z");
    explicit Chain(PresetStruct& preset) {
        // The mid/side graph has to be created here, while a stage already comes with the
        // sub-graph filled below.
        m->msGraph = std::make_shared<MSGraph>();
        m->msGraph->plugins = {x, y, t};
        t->subGraph->plugins = {w};
        s->subGraph->plugins = {z};
        preset.plugins = {a, m, s};
    }
};

}  // namespace

TEST_F(PresetQueries, AllPluginsListsMainChainThenMidSideThenBranchesOneLevelDeep) {
    Chain chain(*preset);
    // A, M and S come from the main chain, X, Y and T from M's mid/side graph, and Z from S's
    // branch. W is left out because it sits in T's branch, a second level down.
    EXPECT_EQ(names(allPlugins(*preset)), (std::vector<std::string>{"A", "M", "S", "X", "Y", "T", "Z"}));
    EXPECT_EQ(allPlugins(*preset)[0], chain.a);  // the preset's own stages, not copies

    // A chain with an entry that is no stage counts as empty.
    preset->plugins.push_back(nullptr);
    EXPECT_TRUE(allPlugins(*preset).empty());
}

TEST_F(PresetQueries, PluginForButtonMatchesIdsOfAllPlugins) {
    Chain chain(*preset);
    auto button = [](std::string id) {
        CustomButton b;
        b.associatedPluginID = std::move(id);
        return b;
    };
    EXPECT_EQ(pluginForButton(*preset, nullptr), nullptr);
    const struct {
        std::string id;
        // W expects null although it is in the preset: the search covers the same one-level list
        // as allPlugins, which does not reach it.
        std::shared_ptr<PluginSettings> expected;
    } cases[] = {{"", nullptr}, {chain.z->id, chain.z}, {chain.y->id, chain.y}, {chain.w->id, nullptr}, {"unknown", nullptr}};
    for (const auto& c : cases) {
        const CustomButton b = button(c.id);
        EXPECT_EQ(pluginForButton(*preset, &b), c.expected) << c.id;
    }

    // An id twice: the first in that list's order (mid/side before branches); a sub-chain
    // holding an entry that is no stage counts as empty, as it does in the list.
    chain.z->id = chain.x->id;
    const CustomButton twice = button(chain.x->id);
    EXPECT_EQ(pluginForButton(*preset, &twice), chain.x);
    // The null entry takes X, Y and T out of the search, leaving A, M, S and Z, so the shared id
    // now leads to Z.
    chain.m->msGraph->plugins.push_back(nullptr);
    EXPECT_EQ(pluginForButton(*preset, &twice), chain.z);
    const CustomButton inBroken = button(chain.y->id);
    // Y's id has no duplicate elsewhere, so nothing is found once its sub-chain counts as empty.
    EXPECT_EQ(pluginForButton(*preset, &inBroken), nullptr);
}

TEST_F(PresetQueries, SetOutputDeviceRefusesTheApplicationsOwnDevices) {
    const std::string own[] = {kEngine, std::string(kAggregateDeviceUIDPrefix) + ".7",
                               std::string(kAggregateDeviceUIDPrefix) + ".instantOn"};
    for (const auto& uid : own) {
        // The engine is already part of the simulated hardware; the two aggregates have to be
        // added before their UIDs can be looked up.
        if (uid != kEngine) sim_.hardware().addDevice(device(uid, {}, {2}));
        AudioDevice d(deviceIDForUID(uid), false);
        // Makes sure the lookup gave the real device, so that the refusal below is not just that
        // of an empty record.
        ASSERT_EQ(d.UID, uid);
        d.routing = ChannelRouting::initWithRouting(kHistoryRouting);
        setOutputDevice(*preset, d);
        // A refusal leaves name, UID and layout all as they were; no part of the device is taken
        // over.
        EXPECT_EQ(preset->associatedOutputUID, "") << uid;
        EXPECT_EQ(preset->associatedOutputName, "") << uid;
        EXPECT_EQ(preset->associatedChannelLayout->routing, kPresetLayout) << uid;
    }
}

TEST_F(PresetQueries, SetOutputDeviceTakesUidCopiesRoutingAndKeepsAGivenName) {
    AudioDevice b(deviceIDForUID("B"), false);
    b.routing = ChannelRouting::initWithRouting(kHistoryRouting);
    setOutputDevice(*preset, b);
    EXPECT_EQ(preset->associatedOutputUID, "B");
    // The preset had no name yet, so the device's own name is filled in.
    EXPECT_EQ(preset->associatedOutputName, "B name");
    EXPECT_EQ(preset->associatedChannelLayout->routing, kHistoryRouting);
    // Clearing the device's routing afterwards must not reach the preset, which holds a copy
    // rather than the same object.
    b.routing->routing.clear();
    EXPECT_EQ(preset->associatedChannelLayout->routing, kHistoryRouting);

    // A name the preset has stays, even for another device.
    setOutputDevice(*preset, AudioDevice(deviceIDForUID("A"), false));
    EXPECT_EQ(preset->associatedOutputUID, "A");
    EXPECT_EQ(preset->associatedOutputName, "B name");
}

TEST_F(PresetQueries, OutputDeviceIsThePresetsDeviceWithACopyOfItsLayoutOrThePriorityOutput) {
    preset->associatedOutputUID = "B";
    AudioDevice present = outputDevice(*preset);
    EXPECT_EQ(present.id, deviceIDForUID("B"));
    EXPECT_FALSE(present.isInput);
    EXPECT_EQ(present.routing->routing, kPresetLayout);
    // The copy is checked in this direction too: a caller may change the returned routing without
    // altering the preset's layout.
    present.routing->routing.clear();
    EXPECT_EQ(preset->associatedChannelLayout->routing, kPresetLayout);

    preset->associatedOutputUID = "gone";
    const AudioDevice fallback = outputDevice(*preset);
    // With the preset's device absent, both the device and its routing come from the output
    // history; the preset's layout is not carried over to A.
    EXPECT_EQ(fallback.UID, "A");
    EXPECT_EQ(fallback.routing->routing, kHistoryRouting);
}

TEST_F(PresetQueries, InputAndOutputDevicesGiveOneRecordPerStage) {
    auto in1 = stage("in1", subButtonType::audioInPlugin), in2 = stage("in2", subButtonType::audioInPlugin),
         out1 = stage("out1", subButtonType::audioOut), splitter = stage("split", subButtonType::splitter),
         out2 = stage("out2", subButtonType::audioOut);
    in1->associatedAudioDeviceUID = "mic";
    in2->associatedAudioDeviceUID = "gone";
    out1->associatedAudioDeviceUID = "A";
    out2->associatedAudioDeviceUID = "B";
    splitter->subGraph->plugins = {out2};
    preset->plugins = {in1, splitter, out1, in2};

    const auto inputs = inputDevices(*preset);
    // The missing device keeps its place as an empty record with id 0, so the results still line
    // up with the input stages in chain order.
    EXPECT_EQ(uidsOf(inputs), (std::vector<std::string>{"mic", ""}));
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].id, deviceIDForUID("mic"));
    // Even the record for a microphone stage is not marked as input.
    EXPECT_FALSE(inputs[0].isInput);
    EXPECT_EQ(inputs[1].id, 0u);
    // A comes first although the splitter precedes out1 in the chain, because main-chain stages
    // are listed before those in branches.
    EXPECT_EQ(uidsOf(outputDevices(*preset)), (std::vector<std::string>{"A", "B"}));
}

TEST_F(PresetQueries, InstalledServicesAnswerFromTheDeviceLayer) {
    // The services have to be installed before the questions below are asked, so that the answers
    // come from the simulated devices.
    installPresetDeviceServices();
    EXPECT_EQ(priorityOutputUID(), "A");
    EXPECT_TRUE(isDevicePresent("B"));
    EXPECT_FALSE(isDevicePresent("gone"));
}

TEST_F(PresetQueries, SavedOutputDeviceIsThePresetsOutputOrTheSystemDevice) {
    installPresetDeviceServices();
    globalPresets() = {preset};
    currentPresetID() = preset->id;
    // storedBefore is the "Output Device" setting before the save, and saved is what must stand
    // there afterwards. In the last case the preset still names B, yet "builtin" is saved: without
    // a current preset, neither its output nor the priority output A counts.
    struct Case {
        const char* presetOutput;
        bool presetIsCurrent;
        const char* storedBefore;
        const char* saved;
    };
    const Case cases[] = {
        {"B", true, "", "B"},            // present: the preset's own device
        {"gone", true, "", "A"},         // unplugged: the priority output
        {"B", false, "B", "B"},          // no current preset: the system device the settings name
        {"B", false, "gone", "builtin"}, // ... or the built-in output when that one is gone too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presetOutput << (c.presetIsCurrent ? " current" : " not current"));
        // All three inputs are set anew in each round, since the save overwrites the stored device
        // and would otherwise leak into the next case.
        preset->associatedOutputUID = c.presetOutput;
        currentPresetID() = c.presetIsCurrent ? preset->id : "no such preset";
        sharedDefaults().set("Output Device", fnd::Value(c.storedBefore), false);
        saveDefaults();
        const auto stored = sharedDefaults().value("Output Device");
        ASSERT_TRUE(stored && stored->string());
        EXPECT_EQ(*stored->string(), c.saved);
    }
    EXPECT_EQ(globalPresets().size(), 1u);  // the stand-in preset never joins the list
}
