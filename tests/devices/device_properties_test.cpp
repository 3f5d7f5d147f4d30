/*
 * Checks the helpers for output volume and mute, for the engine device's custom properties, for
 * stored settings and for debounced calls. The device tests build a simulated audio server from a
 * hardware description, call the helpers, then read that description back to see which elements or
 * devices were written. The settings tests work on a scoped data folder and scoped app state. The
 * debounce tests replace the main queue with one whose time moves only when the test advances it,
 * so they wait for no real delay.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "devices/Debounce.h"
#include "devices/DeviceLookups.h"
#include "devices/EngineDeviceProperties.h"
#include "devices/OutputVolume.h"
#include "model/Defaults.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"

using namespace ca;
using devicetest::device;

namespace {

// Volume and mute on the main element, on the channels of the preferred pair only, on a
// device whose volume cannot be written, and on one without either.
HardwareConfiguration volumeWorld() {
    auto main = device("main", {}, {2});
    // The keys are property elements: 0 is the main element, 1 and up are channels. The preferred
    // pair 1 and 2 has no volume of its own here, so only element 0 can answer.
    main.output.volumes = {{0, 0.5f}};
    main.output.mutes = {{0, true}};
    main.output.preferredStereoPair = std::array<UInt32, 2>{1, 2};
    auto channels = device("channels", {}, {4});
    channels.output.volumes = {{1, 0.1f}, {2, 0.2f}, {3, 0.25f}, {4, 0.75f}};
    channels.output.mutes = {{3, true}, {4, false}};
    // The pair is 3 and 4 on purpose: code that took channels 1 and 2 for granted would read 0.1
    // instead of 0.25.
    channels.output.preferredStereoPair = std::array<UInt32, 2>{3, 4};
    auto readOnly = device("readonly", {}, {2});
    // Nothing in this description refuses a write. Each test that needs the refusal injects a
    // write failure for this device.
    readOnly.output.volumes = {{0, 0.4f}};
    readOnly.output.preferredStereoPair = std::array<UInt32, 2>{1, 2};
    auto plain = device("plain", {}, {2});
    HardwareConfiguration c;
    c.devices = {main, channels, readOnly, plain};
    return c;
}

// Reads the simulated device directly, past the helpers under test and any injected failure. The
// uid must name a device that is still present, since the result is dereferenced at once.
std::map<AudioObjectPropertyElement, Float32> volumes(ScopedSimulatedAudioServer& sim, const std::string& uid) {
    return sim.hardware().device(uid)->description().output.volumes;
}

}  // namespace

TEST(OutputVolume, ReadProbeAndMute) {
    ScopedSimulatedAudioServer sim(volumeWorld());
    // Only writes fail, so the stored 0.4 could still be read. The case below nevertheless expects
    // no volume, because a volume that cannot be written back counts as none.
    sim.server().injectFailure(kAudioDevicePropertyVolumeScalar, kAudioHardwareIllegalOperationError,
                               AudioServer::Write, deviceIDForUID("readonly"));
    struct Case {
        const char* uid;
        std::optional<Float32> volume;
        bool writable;
        UInt32 mute;
    };
    const Case cases[] = {
        {"main", 0.5f, true, 1},
        {"channels", 0.25f, true, 1},  // the left channel of the preferred pair
        {"readonly", std::nullopt, false, 0},
        {"plain", std::nullopt, false, 0},
        {"absent", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        const AudioObjectID id = deviceIDForUID(c.uid);
        EXPECT_EQ(readOutputVolume(id), c.volume) << c.uid;
        EXPECT_EQ(outputVolumeIsWritable(id), c.writable) << c.uid;
        EXPECT_EQ(readOutputMute(id), c.mute) << c.uid;
    }
    // Probing writes the value back unchanged.
    EXPECT_EQ(volumes(sim, "main"), (std::map<AudioObjectPropertyElement, Float32>{{0, 0.5f}}));
    // All four channels are compared, so a probe that touched a channel outside the pair, or
    // copied 0.25 from the left to the right, would show.
    EXPECT_EQ(volumes(sim, "channels"),
              (std::map<AudioObjectPropertyElement, Float32>{{1, 0.1f}, {2, 0.2f}, {3, 0.25f}, {4, 0.75f}}));
}

TEST(OutputVolume, SetOnTheMainElementOrBothPreferredChannels) {
    ScopedSimulatedAudioServer sim(volumeWorld());
    sim.server().injectFailure(kAudioDevicePropertyVolumeScalar, kAudioHardwareIllegalOperationError,
                               AudioServer::Write, deviceIDForUID("readonly"));
    for (const char* uid : {"main", "channels", "readonly", "plain"}) setOutputVolume(deviceIDForUID(uid), 0.3f);
    // Object 0 is Core Audio's unknown object; the call must leave every device below as it was.
    setOutputVolume(0, 0.3f);
    using Volumes = std::map<AudioObjectPropertyElement, Float32>;
    EXPECT_EQ(volumes(sim, "main"), (Volumes{{0, 0.3f}}));
    // Both channels of the pair take the same value, so their earlier difference of 0.25 and 0.75
    // is gone, while channels 1 and 2 keep theirs.
    EXPECT_EQ(volumes(sim, "channels"), (Volumes{{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.3f}}));
    EXPECT_EQ(volumes(sim, "readonly"), (Volumes{{0, 0.4f}}));
    EXPECT_EQ(volumes(sim, "plain"), Volumes{});
}

TEST(EngineDeviceProperties, ChannelCountAndVolumeCurveGoToTheEngineDevice) {
    auto engine = device(std::string(kEngineDeviceUID), {2}, {2});
    engine.customProperties = {{kVoxtrelDevicePropertyChannelCount, fnd::Value(2)},
                               {kVoxtrelDevicePropertyVolumeCurve, fnd::Value(fnd::Array{})}};
    auto other = device("other", {}, {2});
    // The other device has the same properties and comes first in the list, so picking the first
    // device, or the first one with the property, would change it and fail the test.
    other.customProperties = engine.customProperties;
    HardwareConfiguration c;
    c.devices = {other, engine};
    ScopedSimulatedAudioServer sim(c);

    setEngineDeviceVxcc(6);
    EXPECT_TRUE(setEngineDeviceVolumeCurve({0.0f, 0.5f, 1.0f}));
    const auto stored = sim.hardware().device(std::string(kEngineDeviceUID))->description().customProperties;
    EXPECT_EQ(stored.at(kVoxtrelDevicePropertyChannelCount), fnd::Value(6u));
    // 0, 0.5 and 1 have exact binary forms, so the floats passed in equal these doubles without
    // rounding.
    EXPECT_EQ(stored.at(kVoxtrelDevicePropertyVolumeCurve), fnd::Value(fnd::Array{0.0, 0.5, 1.0}));
    EXPECT_EQ(sim.hardware().device("other")->description().customProperties, other.customProperties);

    // Without the engine device nothing is written anywhere.
    sim.hardware().removeDevice(std::string(kEngineDeviceUID));
    setEngineDeviceVxcc(8);
    EXPECT_FALSE(setEngineDeviceVolumeCurve({0.5f}));
    // The channel count setter returns nothing, so an untouched neighbour is the evidence that it
    // wrote nowhere.
    EXPECT_EQ(sim.hardware().device("other")->description().customProperties, other.customProperties);
}

TEST(EngineDeviceProperties, StoredCustomVolumeCurve) {
    devicetest::ScopedDataFolder data;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    const auto& linear = defaultVolumeCurve();
    // The 17 points are 1/16 apart: index 1 is 0.0625 and index 16 is 1. The size is asserted
    // because index 16 is read next.
    ASSERT_EQ(linear.size(), 17u);
    EXPECT_EQ(linear[0], 0.0f);
    EXPECT_EQ(linear[1], 0.0625f);
    EXPECT_EQ(linear[16], 1.0f);

    auto settingsWith = [](const fnd::Value& driverEntry) {
        return *fnd::writeXMLPropertyList(fnd::Dictionary{{"Other", 1}, {kDriverSettingsKey, driverEntry}});
    };
    auto curveEntry = [](const fnd::Value& curve) { return fnd::Value(fnd::Dictionary{{kCustomVolumeCurveKey, curve}}); };
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file
        std::vector<Float32> expected;
    };
    // One bad element rejects the whole curve: 0, "half", 1 gives the 17 default points, not the
    // two usable numbers. 1e300 is rejected because a float ends near 3.4e38. The integer 1 is
    // accepted as 1.0, and an empty array counts as a stored curve, so it gives an empty result
    // and not the default.
    const Case cases[] = {
        {"no file", std::nullopt, linear},
        {"not a property list", std::string("garbage"), linear},
        {"no entry for the plug-in", *fnd::writeXMLPropertyList(fnd::Dictionary{{"Other", 1}}), linear},
        {"an entry of another type", settingsWith(fnd::Value("curve")), linear},
        {"no stored curve", settingsWith(fnd::Dictionary{{"channels", 2}}), linear},
        {"a curve of another type", settingsWith(curveEntry(fnd::Value(0.5))), linear},
        {"a curve holding text", settingsWith(curveEntry(fnd::Array{0.0, "half", 1.0})), linear},
        {"a curve beyond a float", settingsWith(curveEntry(fnd::Array{0.0, 1e300})), linear},
        {"a stored curve", settingsWith(curveEntry(fnd::Array{0.0, 0.25, 1})), {0.0f, 0.25f, 1.0f}},
        {"an empty stored curve", settingsWith(curveEntry(fnd::Array{})), {}},
    };
    const auto path = audioServerSettingsPath();
    for (const auto& c : cases) {
        // Each case starts without the previous one's file; removing a path that does not exist is
        // no error.
        std::filesystem::remove(path);
        if (c.file) {
            fnd::createDirectories(path.parent_path());
            fnd::writeFileAtomically(path, *c.file);
        }
        EXPECT_EQ(storedCustomVolumeCurve(), c.expected) << c.what;
    }
}

TEST(EngineDeviceProperties, SendKeyboardVolumeToHardwareIsOnUnlessFalse) {
    devicetest::ScopedDataFolder data;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    EXPECT_TRUE(sendKeyboardVolumeToHardware());
    // The setting is on while unset. Of these values only the boolean false turns it off: the
    // number 0 and the text "NO" leave it on.
    const std::pair<fnd::Value, bool> cases[] = {
        {fnd::Value(false), false}, {fnd::Value(true), true}, {fnd::Value(0), true}, {fnd::Value("NO"), true}};
    for (const auto& [value, expected] : cases) {
        sharedDefaults().set("Send Keyboard Volume To Hardware", value, false);
        EXPECT_EQ(sendKeyboardVolumeToHardware(), expected);
    }
}

TEST(Debounce, OnlyTheLastCallOfABurstRunsAfterItsDelay) {
    fnd::ScopedTestMainQueue main;
    std::vector<std::string> ran;
    // The three calls under this name come at 0, 0.1 and 0.2 seconds, so their runs fall due at
    // 0.3, 0.4 and 0.5. A new call does not cancel an earlier run; it raises the count, and only
    // the run that brings the count to zero calls its action.
    debounce("Volume Curve", [&] { ran.push_back("first"); }, 0.3);
    main.advance(0.1);
    debounce("Volume Curve", [&] { ran.push_back("second"); }, 0.3);
    main.advance(0.1);
    debounce("Volume Curve", [&] { ran.push_back("third"); }, 0.3);
    debounce("Other", [&] { ran.push_back("other"); }, 0.05);

    main.advance(0.29);  // the first two runs have fired and only counted down
    EXPECT_EQ(ran, std::vector<std::string>{"other"});
    // At 0.49 the count has gone from 3 to 1. "Other" ran at 0.25 and its entry was removed, so
    // names do not hold each other up.
    EXPECT_EQ(debounceCounts(), (std::map<std::string, int>{{"Volume Curve", 1}}));
    main.advance(0.02);
    EXPECT_EQ(ran, (std::vector<std::string>{"other", "third"}));
    EXPECT_TRUE(debounceCounts().empty());
}

TEST(Debounce, CallsFromOtherThreadsMoveToTheMainQueue) {
    fnd::ScopedTestMainQueue main;
    int runs = 0;
    // The thread is joined before the main queue is pumped, so the call has to hand its work over
    // without waiting; waiting for the main queue here would deadlock.
    std::thread([&] { debounce("Volume Curve", [&] { ++runs; }, 0.3); }).join();
    EXPECT_TRUE(debounceCounts().empty());  // not counted until the main queue takes it
    main.pump();
    EXPECT_EQ(debounceCounts().at("Volume Curve"), 1);
    // The delay starts when the main queue takes the call, not when the thread made it. Advancing
    // by exactly 0.3 is enough for the run.
    main.advance(0.3);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(debounceCounts().empty());
}
