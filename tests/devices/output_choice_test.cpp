/*
 * Checks how an output device is picked, remembered and made the system's default, with the
 * settings store and a simulated audio server standing for the machine. getPriorityOutput() goes
 * through the stored history from its oldest entry, then a legacy setting, the built-in output and
 * the first foreign output; addToOutputHistory() writes the list that it reads. The choice depends
 * on the shared settings and is kept in lastPriorityOutput(), so the tests prepare this state
 * before they ask. The simulated server has to be in scope before a device is looked up, since ids
 * and UIDs are resolved through it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "devices/DeviceLookups.h"
#include "model/ChannelRouting.h"
#include "devices/OutputChoice.h"
#include "model/Defaults.h"
#include "model/SharedEngineGUI.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"

using namespace ca;
using devicetest::device;
using devicetest::kAggregate;
using devicetest::kEngine;

namespace {

// The levels take away one fallback at a time: without a built-in output the first foreign one has
// to serve, and with the application's own devices and a microphone alone there is no output to
// choose.
enum class Machine { full, noBuiltIn, ownDevicesOnly };

// The application's own devices and a microphone come first, so "first listed" must pass them.
HardwareConfiguration devicesOf(Machine machine = Machine::full) {
    HardwareConfiguration c;
    c.devices = {device(kEngine, {2}, {2}), device(kAggregate, {}, {2}), device("mic", {1}, {})};
    if (machine == Machine::ownDevicesOnly) return c;
    for (const char* uid : {"A", "B", "C"}) c.devices.push_back(device(uid, {}, {2}));
    if (machine == Machine::full) c.devices.push_back(devicetest::builtInSpeaker());
    c.defaultOutputUID = "builtin";
    c.alertOutputUID = "builtin";
    return c;
}

// The two routings differ in shape as well as in pairs, so the routing of the chosen device tells
// which history entry it came from.
const ChannelRouting::Routing kRoutingA{{"input", {{0, 0}, {1, 1}}}, {"output", {{2, 0}, {3, 1}}}};
const ChannelRouting::Routing kRoutingB{{"output", {{0, 1}, {1, 0}}}};

fnd::Value entry(const std::string& uid, std::optional<fnd::Value> layout = std::nullopt) {
    fnd::Dictionary d{{"Output Device", uid}};
    if (layout) d["Channel Layout"] = *layout;
    return d;
}

fnd::Array storedHistory() {
    auto history = sharedDefaults().value("Output History");
    return history && history->array() ? *history->array() : fnd::Array{};
}

class OutputChoice : public ::testing::Test {
protected:
    devicetest::ScopedDataFolder data_;
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
};

}  // namespace

TEST_F(OutputChoice, PriorityOrder) {
    struct Case {
        const char* what;
        Machine machine;
        fnd::Dictionary settings;
        std::string expectedUID;  // empty: id 0
        ChannelRouting::Routing expectedRouting;
        // True only where the legacy value is no text: such a value is ignored and stays, whereas
        // a text value is removed whether it was used, was empty or named an absent device.
        bool legacyKeyLeft;
    };
    const auto defaults = ChannelRouting::defaultRouting();
    // Each one fails at another depth: the layout itself is text, a pair holds text, a pair holds
    // a fraction, and the pairs are plain numbers. The entry still counts and its device is
    // chosen; just the routing falls back.
    const fnd::Value oddLayouts[] = {
        fnd::Value("wide"),
        fnd::Dictionary{{"output", fnd::Array{fnd::Array{0, "x"}}}},
        fnd::Dictionary{{"output", fnd::Array{fnd::Array{0, 1.5}}}},
        fnd::Dictionary{{"output", fnd::Array{1, 2}}},
    };
    // The first case has A, B and C all present, so age alone decides and index 0 wins. The legacy
    // device comes in once no history entry fits, and the built-in output after that.
    std::vector<Case> cases = {
        {"the oldest present entry wins, with its routing",
         Machine::full,
         {{"Output History", fnd::Array{entry("A", routingValue(kRoutingA)), entry("B", routingValue(kRoutingB)), entry("C")}}},
         "A", kRoutingA, false},
        {"an absent device is passed over",
         Machine::full,
         {{"Output History", fnd::Array{entry("gone", routingValue(kRoutingA)), entry("B", routingValue(kRoutingB))}}},
         "B", kRoutingB, false},
        {"entries of another shape are passed over",
         Machine::full,
         {{"Output History", fnd::Array{"A", entry(""), fnd::Dictionary{{"Output Device", 5}}, fnd::Dictionary{}, entry("C")}}},
         "C", defaults, false},
        {"a history of another type counts as none", Machine::full, {{"Output History", "A"}}, "builtin", defaults, false},
        {"absent history entries fall to the legacy device",
         Machine::full,
         {{"Output History", fnd::Array{entry("gone")}}, {"oldDefaultsPriorityDevice", "C"}},
         "C", defaults, false},
        {"an empty legacy device is dropped", Machine::full, {{"oldDefaultsPriorityDevice", ""}}, "builtin", defaults, false},
        {"an absent legacy device is dropped", Machine::full, {{"oldDefaultsPriorityDevice", "gone"}}, "builtin", defaults,
         false},
        {"a legacy value that is no text is not used", Machine::full, {{"oldDefaultsPriorityDevice", 7}}, "builtin",
         defaults, true},
        {"without a built-in output, the first listed output that is not our own", Machine::noBuiltIn, {}, "A", defaults,
         false},
        {"without any output", Machine::ownDevicesOnly, {{"oldDefaultsPriorityDevice", "gone"}}, "", defaults, false},
    };
    for (const auto& layout : oddLayouts) {
        cases.push_back({"a layout of another shape keeps the default routing", Machine::full,
                         {{"Output History", fnd::Array{entry("A", layout)}}}, "A", defaults, false});
    }

    for (const auto& c : cases) {
        ScopedSimulatedAudioServer sim(devicesOf(c.machine));
        sharedDefaults().defaults = c.settings;
        // The remembered choice outlives a call, so without the reset the comparison at the end of
        // the loop could be met by the case before.
        lastPriorityOutput().reset();
        const AudioDevice chosen = getPriorityOutput();
        EXPECT_EQ(chosen.UID, c.expectedUID) << c.what;
        EXPECT_EQ(chosen.id, deviceIDForUID(c.expectedUID)) << c.what;
        EXPECT_FALSE(chosen.isInput) << c.what;
        EXPECT_EQ(chosen.routing->routing, c.expectedRouting) << c.what;
        EXPECT_EQ(sharedDefaults().value("oldDefaultsPriorityDevice").has_value(), c.legacyKeyLeft) << c.what;
        if (!c.expectedUID.empty()) {
            EXPECT_EQ(lastPriorityOutput(), chosen) << c.what;
        }
    }
}

TEST_F(OutputChoice, LegacyDeviceIsTakenIntoTheHistoryOnce) {
    ScopedSimulatedAudioServer sim(devicesOf());
    // Gone is absent, so the search reaches the legacy key. C is then appended behind it with the
    // default routing, which makes two entries: gone, C.
    sharedDefaults().set("Output History", fnd::Value(fnd::Array{entry("gone")}), false);
    sharedDefaults().set("oldDefaultsPriorityDevice", fnd::Value("C"), false);
    EXPECT_EQ(getPriorityOutput().UID, "C");
    const fnd::Array expected{entry("gone"), entry("C", routingValue(ChannelRouting::defaultRouting()))};
    EXPECT_EQ(fnd::Value(storedHistory()), fnd::Value(expected));

    // The settings file written with the history no longer holds the legacy key.
    const auto file = readDefaultsFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->count("oldDefaultsPriorityDevice"), 0u);
    EXPECT_EQ(fnd::Value(file->at("Output History")), fnd::Value(expected));

    // From now on the history itself chooses C.
    EXPECT_EQ(getPriorityOutput().UID, "C");
    EXPECT_EQ(storedHistory().size(), 2u);

    // An empty or absent legacy device records nothing.
    for (const char* legacy : {"", "gone"}) {
        sharedDefaults().defaults = {{"oldDefaultsPriorityDevice", legacy}};
        EXPECT_EQ(getPriorityOutput().UID, "builtin") << legacy;
        EXPECT_FALSE(sharedDefaults().value("Output History").has_value()) << legacy;
    }
}

TEST_F(OutputChoice, PriorityChoiceIsLoggedOnlyWhenItChanges) {
    ScopedSimulatedAudioServer sim(devicesOf());
    sharedDefaults().set("Output History", fnd::Value(fnd::Array{entry("A"), entry("B")}), false);
    devicetest::LogCapture log;
    // Four calls, three lines: the second call chooses A again and stays silent. Unplugging A
    // moves the choice to B, and with the settings emptied it moves to the built-in output.
    getPriorityOutput();
    getPriorityOutput();
    sim.hardware().removeDevice("A");
    getPriorityOutput();
    sharedDefaults().defaults.clear();
    getPriorityOutput();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"getPriorityOutput: OK device-A", "getPriorityOutput: OK device-B",
                                                     "getPriorityOutput: OK device-Built-in Output"}));

    // This server takes over while the first is still in scope, so the built-in output chosen just
    // before is no longer found and the id is 0.
    ScopedSimulatedAudioServer nothing(devicesOf(Machine::ownDevicesOnly));
    devicetest::LogCapture failed;
    EXPECT_EQ(getPriorityOutput().id, 0u);
    EXPECT_EQ(failed.lines(), std::vector<std::string>{"getPriorityOutput: FAILED"});
}

TEST_F(OutputChoice, HistoryKeepsTheNewestTwentyAndNeverOurOwnOrAbsentDevices) {
    ScopedSimulatedAudioServer sim(devicesOf());
    AudioDevice a(deviceIDForUID("A"), false);
    a.routing = ChannelRouting::initWithRouting(kRoutingA);
    // The same device may be recorded repeatedly: 25 calls leave 20 equal entries. Recording B
    // then pushes out the oldest, so 19 of A and one of B remain.
    for (int i = 0; i < 25; ++i) addToOutputHistory(a);
    const fnd::Value entryA = entry("A", routingValue(kRoutingA));
    EXPECT_EQ(fnd::Value(storedHistory()), fnd::Value(fnd::Array(20, entryA)));

    addToOutputHistory(AudioDevice(deviceIDForUID("B"), false));
    fnd::Array expected(19, entryA);
    expected.push_back(entry("B", routingValue(ChannelRouting::defaultRouting())));
    EXPECT_EQ(fnd::Value(storedHistory()), fnd::Value(expected));

    // Both are refused without touching the list: the engine device because it is the
    // application's own, id 0 because it names no device.
    addToOutputHistory(engineDevice());
    addToOutputHistory(AudioDevice(0, false));
    EXPECT_EQ(fnd::Value(storedHistory()), fnd::Value(expected));

    // Each record is written to the settings file, and its routing comes back with the device.
    const auto file = readDefaultsFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(fnd::Value(file->at("Output History")), fnd::Value(expected));
    // A wins over the newer B because the choice starts with the oldest entry, and it comes with
    // the routing that was stored for it.
    EXPECT_EQ(getPriorityOutput().routing->routing, kRoutingA);
}

TEST_F(OutputChoice, CurrentSystemDevice) {
    struct Case {
        const char* what;
        Machine machine;
        std::optional<fnd::Value> outputDevice;
        std::string expectedUID;
    };
    // Anything but a present output that is not the application's own falls back to the built-in
    // one. The last case shows where that ends: with no built-in output the result is id 0
    // although A is there, so this lookup does not go on to the first listed output as
    // getPriorityOutput() does.
    const Case cases[] = {
        {"a listed output", Machine::full, fnd::Value("B"), "B"},
        {"the engine device", Machine::full, fnd::Value(kEngine), "builtin"},
        {"an aggregate device", Machine::full, fnd::Value(kAggregate), "builtin"},
        {"an input-only device", Machine::full, fnd::Value("mic"), "builtin"},
        {"an absent device", Machine::full, fnd::Value("gone"), "builtin"},
        {"no setting", Machine::full, std::nullopt, "builtin"},
        {"a setting that is no text", Machine::full, fnd::Value(3), "builtin"},
        {"the engine device on a machine without built-in output", Machine::noBuiltIn, fnd::Value(kEngine), ""},
    };
    for (const auto& c : cases) {
        ScopedSimulatedAudioServer sim(devicesOf(c.machine));
        sharedDefaults().defaults.clear();
        if (c.outputDevice) sharedDefaults().set("Output Device", *c.outputDevice, false);
        const AudioDevice current = getCurrentSystemDevice();
        EXPECT_EQ(current.UID, c.expectedUID) << c.what;
        EXPECT_EQ(current.id, deviceIDForUID(c.expectedUID)) << c.what;
        EXPECT_FALSE(current.isInput) << c.what;
    }
}

TEST_F(OutputChoice, SystemOutputAndAlertOutput) {
    ScopedSimulatedAudioServer sim(devicesOf());
    auto output = [](AudioObjectPropertySelector selector) {
        UInt32 id = 0;
        EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, {selector, kAudioObjectPropertyScopeGlobal, 0},
                                             nullptr, id),
                  kAudioHardwareNoError);
        return uidForDeviceID(id);
    };
    auto defaultOutput = [&] { return output(kAudioHardwarePropertyDefaultOutputDevice); };
    auto alertOutput = [&] { return output(kAudioHardwarePropertyDefaultSystemOutputDevice); };

    // Without the setting the alert output follows.
    EXPECT_EQ(setSystemOutput(deviceIDForUID("A")), kAudioHardwareNoError);
    EXPECT_EQ(defaultOutput(), "A");
    EXPECT_EQ(alertOutput(), "A");

    // With the setting off, only the default output moves; A stays as the alert output from the
    // call before.
    sharedDefaults().set("systemAlertsToOutput", fnd::Value(false), false);
    EXPECT_EQ(setSystemOutput(deviceIDForUID("B")), kAudioHardwareNoError);
    EXPECT_EQ(defaultOutput(), "B");
    EXPECT_EQ(alertOutput(), "A");

    // A device that already is the default output leaves a different alert output alone.
    sharedDefaults().set("systemAlertsToOutput", fnd::Value(true), false);
    // B is the default already, so the call ends before the alert output is written, even with the
    // setting on. C, set from outside, therefore stays.
    sim.server().setSystemOutputUID("C");
    {
        devicetest::LogCapture log;
        EXPECT_EQ(setSystemOutput(deviceIDForUID("B")), kAudioHardwareNoError);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"setSystemOutput: output already correct"});
    }
    EXPECT_EQ(alertOutput(), "C");

    // The first failing write's status comes back; nothing after it is written.
    EXPECT_NE(setSystemOutput(deviceIDForUID("mic")), kAudioHardwareNoError);
    EXPECT_EQ(defaultOutput(), "B");
    EXPECT_EQ(alertOutput(), "C");
    // The default output is written before the alert output. When the second write fails, its
    // status is returned and the first is not undone: the default is A, the alert output still C.
    // The setting must be on for this, or the second write would not happen.
    sim.server().injectFailure(kAudioHardwarePropertyDefaultSystemOutputDevice, kAudioHardwareIllegalOperationError,
                               AudioServer::Write);
    EXPECT_EQ(setSystemOutput(deviceIDForUID("A")), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(defaultOutput(), "A");
    EXPECT_EQ(alertOutput(), "C");
}
