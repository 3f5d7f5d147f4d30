/*
 * Checks device lists, single device objects and the look-ups by UID against a simulated audio
 * server. Most tests start from one shared set of devices, then remove hardware or inject read
 * failures and compare the answers before and after. Numeric ids are obtained from the server
 * through the UID, with 0 standing for no device. Call counts, reset just before the measured
 * step, show how many properties an operation reads. Look-ups are also compared with a freshly
 * read list, which they have to agree with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "devices/AudioDevice.h"
#include "devices/AudioDeviceList.h"
#include "devices/DeviceLookups.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"

using namespace ca;
using devicetest::builtInSpeaker;
using devicetest::device;
using devicetest::kAggregate;

namespace {

// Devices of every shape, the application's own among them.
HardwareConfiguration world() {
    // Input only: one stream with one channel and no output streams, so it must be absent from
    // every output list.
    auto mic = device("mic", {1}, {});
    mic.input.safetyOffset = 11;
    mic.output.latency = 22;  // read in the output scope even for an input record
    mic.bufferFrameSize = 256;
    // Its two output streams of one channel each make a channel count of 2, which tells summing
    // over streams apart from counting or reading just the first.
    auto duplex = device("duplex", {2}, {1, 1});
    duplex.nominalSampleRate = 0;  // some devices report no rate
    duplex.output.dataSource = fourCC("hdpn");
    HardwareConfiguration c;
    // The order matters. Expected lists follow it, and another test edits the engine device by its
    // index, 4. The device without streams must appear in neither direction.
    c.devices = {builtInSpeaker(), mic,  duplex, device("silent", {}, {}), device(std::string(kEngineDeviceUID), {2}, {2}),
                 device(kAggregate, {}, {2})};
    return c;
}

// Returns the listed UIDs in order and, along the way, checks that each entry's id and name belong
// to the same device as its UID.
std::vector<std::string> uids(bool inputs, bool excludeOwn) {
    AudioDeviceList list(inputs);
    list.refreshDevices(excludeOwn);
    std::vector<std::string> result;
    for (const auto& d : list.devices) {
        EXPECT_EQ(d.id, deviceIDForUID(d.uid));
        EXPECT_EQ(d.name, d.uid == "builtin" ? "Built-in Output" : d.uid + " name");
        result.push_back(d.uid);
    }
    return result;
}

}  // namespace

TEST(AudioDeviceList, ListsDevicesWithChannelsInItsDirection) {
    ScopedSimulatedAudioServer sim(world());
    const std::string engine(kEngineDeviceUID);
    // The aggregate has output channels only, so the engine is the one device of the application
    // among the inputs. Leaving out the application's own devices removes both from the outputs.
    EXPECT_EQ(uids(true, false), (std::vector<std::string>{"mic", "duplex", engine}));
    EXPECT_EQ(uids(true, true), (std::vector<std::string>{"mic", "duplex"}));
    EXPECT_EQ(uids(false, false), (std::vector<std::string>{"builtin", "duplex", engine, kAggregate}));
    EXPECT_EQ(uids(false, true), (std::vector<std::string>{"builtin", "duplex"}));

    // A snapshot: it does not follow the devices until refreshed.
    AudioDeviceList outputs(false);
    outputs.refreshDevices(true);
    sim.hardware().removeDevice("duplex");
    // The removed device is still listed, so the size stays 2 until the next refresh leaves only
    // the built-in output.
    EXPECT_EQ(outputs.devices.size(), 2u);
    outputs.refreshDevices(true);
    EXPECT_EQ(outputs.devices.size(), 1u);

    // Without a readable device list, the list is empty.
    sim.server().injectFailure(kAudioHardwarePropertyDevices, kAudioHardwareNotRunningError);
    outputs.refreshDevices(false);
    // The list held one entry before the failed read, so this shows that a failure clears old
    // entries instead of keeping them.
    EXPECT_TRUE(outputs.devices.empty());
}

// A list reads a fixed few properties of each device, so its cost grows with the number of
// devices and no faster: the device list, each device's channels, and UID and name of those
// listed.
TEST(AudioDeviceList, ReadsOnlyWhatItsEntriesHold) {
    ScopedSimulatedAudioServer sim(world());
    for (const bool inputs : {false, true}) {
        AudioDeviceList list(inputs);
        list.refreshDevices(false);
        // This count queries the server too, so it has to come before the reset.
        const std::size_t devices = allDeviceIDs().size();
        sim.server().resetCallCounts();
        list.refreshDevices(false);
        EXPECT_EQ(sim.server().callCount(kAudioDevicePropertyStreamConfiguration), 2 * devices);
        EXPECT_EQ(sim.server().callCount(kAudioDevicePropertyDeviceUID), list.devices.size());
        EXPECT_EQ(sim.server().callCount(kAudioDevicePropertyDeviceName), list.devices.size());
        // For the six devices here, four of them listed as outputs, the total is 2 + 12 + 8 = 22
        // calls; with three inputs it is 2 + 12 + 6 = 20. A further property read for each device
        // or entry would break the equality.
        EXPECT_EQ(sim.server().totalCallCount(), 2 + 2 * devices + 2 * list.devices.size()) << "inputs " << inputs;
    }
}

TEST(AudioDevice, ReadsItsValuesWhenMade) {
    ScopedSimulatedAudioServer sim(world());
    // The flag selects the direction: the same microphone has one channel as an input and, further
    // down, none as an output.
    const AudioDevice mic(deviceIDForUID("mic"), true);
    EXPECT_EQ(mic.UID, "mic");
    EXPECT_EQ(mic.safetyOffset, 11u);
    EXPECT_EQ(mic.latency, 22u);
    EXPECT_EQ(mic.bufferSizeFrames, 256u);
    EXPECT_EQ(mic.channelCount(), 1);
    EXPECT_EQ(mic.deviceName(), "mic name");
    EXPECT_EQ(mic.routing->routing, ChannelRouting::defaultRouting());
    EXPECT_EQ(AudioDevice(deviceIDForUID("mic"), false).channelCount(), 0);
    EXPECT_EQ(AudioDevice(deviceIDForUID("duplex"), false).channelCount(), 2);  // summed over streams

    // Neither id 0 nor an id that no device has is an error. Both give a usable object with an
    // empty UID, and id 0 still gets the default routing.
    const AudioDevice none(0, false);
    EXPECT_EQ(none.UID, "");
    EXPECT_EQ(none.deviceName(), "");
    EXPECT_EQ(none.channelCount(), 0);
    EXPECT_EQ(none.routing->routing, ChannelRouting::defaultRouting());
    const AudioDevice unknown(4242, false);
    EXPECT_EQ(unknown.UID, "");
    EXPECT_EQ(unknown.safetyOffset, 0u);
}

TEST(AudioDevice, KeepsItsUIDOnceReadAndComparesByIDAndUID) {
    ScopedSimulatedAudioServer sim(world());
    AudioDevice none(0, false);
    EXPECT_EQ(none.getUID(), "");
    // An empty answer is not stored, so the cache stays unset and a later call can ask again.
    EXPECT_FALSE(none._uid.has_value());

    const AudioObjectID id = deviceIDForUID("duplex");
    AudioDevice early(id, false);
    // Construction has already filled the cache, before getUID is called. That is why this object
    // can still tell its UID after the device is removed.
    EXPECT_EQ(early._uid, "duplex");
    const AudioDevice later(id, false);
    EXPECT_EQ(early, later);
    EXPECT_FALSE(early == AudioDevice(deviceIDForUID("builtin"), false));

    sim.hardware().removeDevice("duplex");
    EXPECT_EQ(early.getUID(), "duplex");  // cached
    EXPECT_EQ(early.id, id);
    EXPECT_EQ(early, later);
    // Made with the same id after the removal, so its UID can no longer be read. It differs from
    // the earlier object although the ids are equal, which shows that equality also needs the UID.
    AudioDevice gone(id, false);
    EXPECT_EQ(gone.getUID(), "");
    EXPECT_FALSE(gone._uid.has_value());  // asked again next time
    EXPECT_FALSE(gone == early);
}

TEST(AudioDevice, NameEndsAtItsFirstNul) {
    auto d = device("odd", {}, {2});
    // The explicit length of 10 counts 4 letters, the NUL and 5 letters. Without it the string
    // would already end at "Left" and the test would prove nothing.
    d.name = std::string("Left\0Right", 10);
    HardwareConfiguration c;
    c.devices = {d};
    ScopedSimulatedAudioServer sim(c);
    EXPECT_EQ(AudioDevice(deviceIDForUID("odd"), false).deviceName(), "Left");
}

TEST(DeviceLookups, UIDsAndNames) {
    ScopedSimulatedAudioServer sim(world());
    const AudioObjectID mic = deviceIDForUID("mic");
    EXPECT_NE(mic, 0u);
    EXPECT_EQ(uidForDeviceID(mic), "mic");
    EXPECT_EQ(uidForDeviceID(0), "");
    EXPECT_EQ(uidForDeviceID(4242), "");
    EXPECT_EQ(deviceNameForUID("mic"), "mic name");
    EXPECT_EQ(deviceNameForUID(""), "");
    // The error text is for a UID that the system looked up without finding a device. An empty UID
    // gives an empty name instead.
    EXPECT_EQ(deviceNameForUID("nobody"), "Error Getting Device Name");

    // An unknown UID finds nothing and adds nothing.
    const std::size_t before = allDeviceIDs().size();
    EXPECT_EQ(deviceIDForUID("nobody"), 0u);
    EXPECT_EQ(allDeviceIDs().size(), before);

    // The empty UID never reaches the audio system.
    sim.server().resetCallCounts();
    EXPECT_EQ(deviceIDForUID(""), 0u);
    EXPECT_EQ(sim.server().totalCallCount(), 0u);

    sim.server().injectFailure(kAudioObjectPropertyName, kAudioHardwareUnspecifiedError);
    // A device that is found but whose name cannot be read gives an empty name, not the error
    // text.
    EXPECT_EQ(deviceNameForUID("mic"), "");
    sim.server().injectFailure(kAudioHardwarePropertyTranslateUIDToDevice, kAudioHardwareUnspecifiedError);
    // The same unknown UID now gives an empty name, because the translation itself failed and so
    // never said that the device is missing.
    EXPECT_EQ(deviceNameForUID("nobody"), "");
    EXPECT_EQ(deviceIDForUID("mic"), 0u);
}

TEST(DeviceLookups, EngineDeviceIsFoundAmongTheInputsAndReturnedAsAnOutput) {
    auto c = world();
    // Index 4 relies on the order in world(). Without output channels the engine would be missing
    // from an output list, so finding it proves that the inputs are searched.
    c.devices[4].output.streams.clear();  // the engine device with input channels only
    ScopedSimulatedAudioServer sim(c);
    const AudioDevice engine = engineDevice();
    EXPECT_EQ(engine.id, deviceIDForUID(std::string(kEngineDeviceUID)));
    EXPECT_NE(engine.id, 0u);
    EXPECT_FALSE(engine.isInput);
    EXPECT_EQ(engine.UID, kEngineDeviceUID);

    sim.hardware().removeDevice(std::string(kEngineDeviceUID));
    EXPECT_EQ(engineDevice().id, 0u);
    // The result for a missing engine is still marked as an output, so callers get the same
    // direction either way.
    EXPECT_FALSE(engineDevice().isInput);
}

// A look-up by UID finds what the fresh list would list first, reading only the match.
TEST(DeviceLookups, ListedDeviceIDAnswersAsTheListDoes) {
    auto c = world();
    // Placed last, so a look-up that walked the devices in order would have to read all the others
    // before reaching it.
    c.devices.push_back(device("late", {}, {2}));
    ScopedSimulatedAudioServer sim(c);
    const std::vector<std::string> asked{"builtin", "mic",  "duplex", "silent", "late", "nobody",
                                         "",        std::string(kEngineDeviceUID), kAggregate};
    for (const bool inputs : {false, true}) {
        for (const bool excludeOwn : {false, true}) {
            AudioDeviceList list(inputs);
            list.refreshDevices(excludeOwn);
            for (const auto& uid : asked) {
                // Works out the expected answer by hand: the id of the first entry with this UID,
                // or 0 if the list has none. Unknown, empty and channelless cases therefore expect
                // 0.
                AudioObjectID listed = 0;
                for (const auto& d : list.devices) {
                    if (d.uid == uid) {
                        listed = d.id;
                        break;
                    }
                }
                EXPECT_EQ(listedDeviceID(inputs, excludeOwn, uid), listed)
                    << uid << " inputs " << inputs << " excludeOwn " << excludeOwn;
            }
        }
    }
    sim.server().resetCallCounts();
    EXPECT_NE(listedDeviceID(false, false, "late"), 0u);
    // One UID read and two stream configuration reads are the cost of a single device, though
    // seven exist.
    EXPECT_EQ(sim.server().callCount(kAudioDevicePropertyDeviceUID), 1u);
    EXPECT_EQ(sim.server().callCount(kAudioDevicePropertyStreamConfiguration), 2u);
}

// Among many devices the look-up reads the one the audio system finds for the UID, never the
// device list: wherever the device is, it is found; one missing, or without channels in the
// direction, or the application's own when left out, is id 0.
TEST(DeviceLookups, ListedDeviceIDAmongManyDevicesReadsOnlyTheMatch) {
    HardwareConfiguration c;
    // For example, 601 % 3 is 1, so "dev601" has inputs only: it is found among the inputs and
    // gives 0 among the outputs. 1197 % 3 is 0, so "dev1197" has outputs only and gives 0 among
    // the inputs.
    for (int d = 0; d < 1200; ++d) {
        // Outputs and inputs in turn: "devN" has inputs unless N % 3 == 0, outputs unless N % 3 == 1.
        const auto inputs = d % 3 == 0 ? std::vector<UInt32>{} : std::vector<UInt32>{1};
        const auto outputs = d % 3 == 1 ? std::vector<UInt32>{} : std::vector<UInt32>{2};
        c.devices.push_back(device("dev" + std::to_string(d), inputs, outputs));
    }
    c.devices.push_back(device(std::string(kEngineDeviceUID), {2}, {2}));
    ScopedSimulatedAudioServer sim(c);
    struct Case {
        const char* what;
        std::string uid;
        bool inputs, excludeOwn;
        std::string expected;  // empty: id 0
    };
    const Case cases[] = {
        {"the first output", "dev0", false, true, "dev0"},
        {"an input in the middle", "dev601", true, true, "dev601"},
        {"the last output", "dev1199", false, false, "dev1199"},
        {"a device with both", "dev1198", true, false, "dev1198"},
        {"an output-only device among the inputs", "dev1197", true, false, ""},
        {"an input-only device among the outputs", "dev601", false, false, ""},
        {"a UID no device has", "dev1200", false, false, ""},
        {"the engine device", std::string(kEngineDeviceUID), true, false, std::string(kEngineDeviceUID)},
        {"the engine device left out", std::string(kEngineDeviceUID), true, true, ""},
    };
    // Kept for the last loop of this test, where deviceIDForUID can no longer supply the expected
    // ids because the translation it needs is made to fail.
    std::vector<AudioObjectID> expected;
    for (const auto& k : cases) {
        expected.push_back(deviceIDForUID(k.expected));
        // Makes sure that a case expecting a device really has one. A mistyped UID would otherwise
        // give 0 on both sides and pass.
        EXPECT_EQ(k.expected.empty(), expected.back() == 0u) << k.what;
        // Reset after the expected id was fetched, so that only the calls of listedDeviceID are
        // counted.
        sim.server().resetCallCounts();
        EXPECT_EQ(listedDeviceID(k.inputs, k.excludeOwn, k.uid), expected.back()) << k.what;
        EXPECT_EQ(sim.server().callCount(kAudioHardwarePropertyDevices), 0u) << k.what;
        // An upper bound, because a look-up that finds no device or rejects it early may read
        // less.
        EXPECT_LE(sim.server().callCount(kAudioDevicePropertyDeviceUID), 1u) << k.what;
        EXPECT_LE(sim.server().callCount(kAudioDevicePropertyStreamConfiguration), 2u) << k.what;
    }

    // A device whose UID cannot be read lists under the empty UID, which asks every device.
    const AudioObjectID unreadable = deviceIDForUID("dev2");
    sim.server().injectFailure(kAudioDevicePropertyDeviceUID, kAudioHardwareUnspecifiedError, AudioServer::Read,
                               unreadable);
    EXPECT_EQ(listedDeviceID(false, false, ""), unreadable);
    // The device cannot be matched by its real UID while that UID is unreadable, just as a list
    // would not show it under that name.
    EXPECT_EQ(listedDeviceID(false, false, "dev2"), 0u);
    // Cleared so that the next part runs with the translation as its only failure.
    sim.server().clearInjectedFailures();

    // When the system cannot look the UID up, every device is asked, with the same answers.
    sim.server().injectFailure(kAudioHardwarePropertyTranslateUIDToDevice, kAudioHardwareUnspecifiedError);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(listedDeviceID(cases[i].inputs, cases[i].excludeOwn, cases[i].uid), expected[i]) << cases[i].what;
    }
}

TEST(DeviceLookups, DefaultOutputAndDataSource) {
    ScopedSimulatedAudioServer sim(world());
    // world() names no default output, and the simulated server answers with the built-in one.
    EXPECT_EQ(defaultOutputDevice().UID, "builtin");
    EXPECT_FALSE(defaultOutputDevice().isInput);
    EXPECT_EQ(outputDataSource(deviceIDForUID("duplex")), fourCC("hdpn"));
    EXPECT_EQ(outputDataSource(deviceIDForUID("builtin")), 0u);  // tells no source
    EXPECT_EQ(outputDataSource(0), 0u);
    sim.server().injectFailure(kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwareUnspecifiedError);
    // An unreadable default gives the empty device with id 0, not the default seen before.
    EXPECT_EQ(defaultOutputDevice().id, 0u);
}

TEST(DeviceLookups, NominalRateOfZeroOrUnreadableIs44100) {
    ScopedSimulatedAudioServer sim(world());
    EXPECT_EQ(nominalSampleRate(deviceIDForUID("duplex")), 44100.0);
    const AudioObjectID builtin = deviceIDForUID("builtin");
    // Asserted because the next check means nothing unless the new rate was accepted. A rate other
    // than 44100 also proves that a real value is passed through.
    ASSERT_EQ(AudioObjectSetPropertyData(builtin,
                                         {kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0},
                                         nullptr, Float64{96000}),
              0);
    EXPECT_EQ(nominalSampleRate(builtin), 96000.0);
    EXPECT_EQ(nominalSampleRate(0), 44100.0);
    sim.server().injectFailure(kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnspecifiedError);
    // The device still runs at 96000, but a failed read gives the fallback and not the last known
    // rate.
    EXPECT_EQ(nominalSampleRate(builtin), 44100.0);
}

TEST(DeviceLookups, BuiltInOutputIsTheAppleBuiltInOutputWithOutputChannels) {
    struct Case {
        const char* what;
        std::vector<DeviceDescription> devices;
        const char* expected;  // UID, or empty for id 0
    };
    // Each variant changes one property of the matching device, so a failing case points to the
    // condition that was dropped: name, manufacturer or output channels.
    auto renamed = builtInSpeaker();
    renamed.name = "Speakers";
    auto otherMaker = builtInSpeaker();
    // A leading part of the expected manufacturer, which shows that the whole string has to match.
    otherMaker.manufacturer = "Apple";
    auto noChannels = builtInSpeaker();
    noChannels.output.streams.clear();
    auto second = builtInSpeaker();
    // Differs from the first only in its UID, so the order of the devices alone decides which is
    // returned.
    second.uid = "second";
    const Case cases[] = {
        {"present, not first", {device("usb", {}, {2}), builtInSpeaker()}, "builtin"},
        {"speakers of another name", {renamed}, ""},
        {"another manufacturer", {otherMaker}, ""},
        {"no output channels", {noChannels}, ""},
        {"the first of two", {builtInSpeaker(), second}, "builtin"},
        {"no devices", {}, ""},
    };
    for (const auto& c : cases) {
        HardwareConfiguration config;
        config.devices = c.devices;
        // Built anew in each pass and gone at its end, so no devices carry over from one case to
        // the next.
        ScopedSimulatedAudioServer sim(config);
        const AudioDevice found = builtInOutputDevice();
        EXPECT_EQ(found.UID, c.expected) << c.what;
        // For the cases without a match the expected UID is empty, which deviceIDForUID turns into
        // 0.
        EXPECT_EQ(found.id, deviceIDForUID(c.expected)) << c.what;
        EXPECT_FALSE(found.isInput) << c.what;
    }
    // A device whose manufacturer cannot be read is skipped, not taken.
    HardwareConfiguration config;
    config.devices = {builtInSpeaker()};
    ScopedSimulatedAudioServer sim(config);
    // The device would match in every other respect, so id 0 here comes from the unreadable
    // manufacturer alone.
    sim.server().injectFailure(kAudioObjectPropertyManufacturer, kAudioHardwareUnspecifiedError);
    EXPECT_EQ(builtInOutputDevice().id, 0u);
}
