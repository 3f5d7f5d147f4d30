// The device monitor on the simulated audio server: which preset a new or vanished output
// loads, the offer to switch to an unknown output, the quiet during a recording, and the
// built-in output's jack listener.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/DeviceLookups.h"
#include "tests/devices/monitor/MonitorTestSupport.h"

namespace {

using namespace monitortest;


constexpr ca::UInt32 kSpeaker = ca::fourCC("ispk");
constexpr ca::UInt32 kHeadphones = ca::fourCC("hdpn");
constexpr ca::AudioObjectPropertyAddress kDevicesAddress{ca::kAudioHardwarePropertyDevices, ca::kAudioObjectPropertyScopeGlobal,
                                                         ca::kAudioObjectPropertyElementMain};

// Only the built-in output gets a data source; usb has none, which the jack listener test relies
// on. The engine's own device is listed too: the set-up's refreshed list leaves it out, while the
// list kept after a handled change holds it.
ca::HardwareConfiguration machine() {
    ca::HardwareConfiguration hardware;
    auto builtIn = devicetest::builtInSpeaker();
    builtIn.output.dataSource = kSpeaker;
    hardware.devices = {builtIn, output("usb"), output(std::string(kEngineDeviceUID))};
    return hardware;
}

// Keeps the order of the list, so comparisons with it check the order of the devices as well as
// which ones are there.
std::vector<std::string> uids(const AudioDeviceList& list) {
    std::vector<std::string> result;
    for (const auto& device : list.devices) result.push_back(device.uid);
    return result;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Adds the system's device-list listener to the shared fixture. The base constructor has already
// read the known outputs by then, so the starting devices do not count as new.
class DeviceMonitor : public MonitorTest {
protected:
    DeviceMonitor() : MonitorTest(machine()) {
        ca::AudioObjectAddPropertyListener(ca::kAudioObjectSystemObject, kDevicesAddress, outputDeviceMonitorCallback, nullptr);
    }
    // This destructor runs before the base one, so the listener is gone before the base flushes
    // the last notifications and pumps the main queue.
    ~DeviceMonitor() override {
        ca::AudioObjectRemovePropertyListener(ca::kAudioObjectSystemObject, kDevicesAddress, outputDeviceMonitorCallback,
                                              nullptr);
    }

    // Back to the machine as it started, with no presets and nothing recorded.
    void reset() {
        globalPresets().clear();
        recentPresetIDs().clear();
        currentPreset() = placeholderPreset();
        // The loop runs over a copied list of names, so removing devices cannot disturb it. It
        // finds only devices already in the known list, so a case has to settle after adding one.
        for (const auto& uid : uids(knownOutputDevices())) {
            if (uid != "builtin" && uid != "usb" && uid != kEngineDeviceUID) audio.hardware().removeDevice(uid);
        }
        if (!audio.hardware().device("usb")) audio.hardware().addDevice(output("usb"));
        // Putting a device back is itself a change for the monitor: with no presets left, a
        // returning usb can be offered like an unknown output. So the changes are settled first
        // and the records cleared after; the other way round, leftovers would count towards the
        // next case.
        settle();
        switches.clear();
        notifications->offers.clear();
    }
};

TEST_F(DeviceMonitor, TheListenerOnlyQueuesTheWorkAndTheMainQueueLogsAndHandlesIt) {
    const auto current = bound("current", "usb");
    currentPreset() = current;
    bound("user", "dock");
    recentPresetIDs() = {"user"};
    devicetest::LogCapture log;
    audio.hardware().addDevice(output("dock"));
    // Flushing delivers the listener call but leaves the main queue unrun. The known list must
    // still be the old one at that point, since the later comparison against it is what shows dock
    // as new.
    audio.server().flushNotifications();
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(uids(knownOutputDevices()), (std::vector<std::string>{"builtin", "usb"}));

    main.pump();
    EXPECT_EQ(switches, (std::vector<Switch>{{"user", true, true}}));
    // The window is rebuilt and the shared device menu brought up to date, once.
    const auto& calls = neighbours.calls;
    const auto refreshed = std::find(calls.begin(), calls.end(), "refresh force");
    ASSERT_NE(refreshed, calls.end());
    ASSERT_NE(refreshed + 1, calls.end());
    EXPECT_EQ(*(refreshed + 1), "device menu");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "device menu"), 1);
    const auto lines = log.lines();
    EXPECT_TRUE(contains(lines, "OutputDeviceMonitor: updated usb"));
    EXPECT_TRUE(contains(lines, "outputDevicesUpdated: dock added"));
    EXPECT_TRUE(contains(lines, "Auto Loading user"));
}

TEST_F(DeviceMonitor, ADeviceAddedDuringARecordingIsHandledOnlyWithTheNextChangeAfterIt) {
    sharedEngineConnection()->setNumberOfRecorders(1);
    audio.hardware().addDevice(output("phones"));
    settle();
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(std::count(neighbours.calls.begin(), neighbours.calls.end(), "device menu"), 0);
    EXPECT_TRUE(notifications->offers.empty());
    // Leaving the known list untouched is what lets phones count as new later. Had it been
    // refreshed during the recording, the next change would show only dock as added.
    EXPECT_EQ(uids(knownOutputDevices()), (std::vector<std::string>{"builtin", "usb"}));

    sharedEngineConnection()->setNumberOfRecorders(0);
    audio.hardware().addDevice(output("dock"));
    settle();
    // Both devices are new against the snapshot from before the recording; one is handled.
    ASSERT_EQ(notifications->offers.size(), 1u);
    // Phones stands before dock in the device list, so it is the one offered; dock gets neither an
    // offer nor a switch although it caused the notification.
    EXPECT_EQ(notifications->offers[0].deviceUID, "phones");
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(uids(knownOutputDevices()),
              (std::vector<std::string>{"builtin", "usb", std::string(kEngineDeviceUID), "phones", "dock"}));
}

TEST_F(DeviceMonitor, AnAddedDeviceLoadsItsBoundPresetOrItsMostRecentUserOrIsOffered) {
    struct Case {
        const char* what;
        std::function<void()> presets;
        std::string added;
        std::vector<Switch> switches;
        bool offered;
    };
    // Recent presets run from oldest to newest. In the second case other is the newest but bound
    // to usb, so user, the newest one bound to dock, is taken. In the third, auto-load on a usb
    // preset does not count for dock, which leaves the offer. An aggregate device gets neither.
    const std::vector<Case> cases = {
        {"bound auto-load preset that is also the newest recent one",
         [this] {
             bound("auto", "dock", true);
             bound("user", "dock");
             recentPresetIDs() = {"user", "auto"};
         },
         "dock", {{"auto", true, true}}, false},
        {"the newest recent preset on the device, without auto-load",
         [this] {
             bound("speaker", "builtin");
             bound("user", "dock");
             bound("other", "usb");
             recentPresetIDs() = {"speaker", "user", "other"};
         },
         "dock", {{"user", true, true}}, false},
        {"a device no preset uses",
         [this] {
             bound("speaker", "builtin");
             bound("other", "usb", true);
             recentPresetIDs() = {"other"};
         },
         "dock", {}, true},
        {"one of the application's aggregate devices",
         [this] {
             bound("speaker", "builtin");
             bound("other", "usb");
         },
         std::string(kAggregateDeviceUIDPrefix) + ".instantOn", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.presets();
        audio.hardware().addDevice(output(c.added));
        settle();
        EXPECT_EQ(switches, c.switches);
        ASSERT_EQ(notifications->offers.size(), c.offered ? 1u : 0u);
        if (!c.offered) continue;
        const auto& offer = notifications->offers[0];
        EXPECT_EQ(offer.deviceUID, c.added);
        // The test devices are named after their UID, so dock gives the title "dock name Detected"
        // and the text "New Audio Output dock name Detected".
        UserNotification expected;
        expected.title = c.added + " name Detected";
        expected.informativeText = "New Audio Output " + c.added + " name Detected";
        expected.actionButtonTitle = "Switch";
        expected.hasActionButton = true;
        expected.privateValues.emplace("_showsButtons", true);
        EXPECT_EQ(offer.notification, expected);
    }
}

TEST_F(DeviceMonitor, TheCurrentOutputVanishingLoadsTheDisconnectPresetOrTheNewestRecentOneOnAPresentDevice) {
    struct Case {
        const char* what;
        std::string currentOutput;
        std::string disconnectPreset;
        std::vector<std::string> recent;  // oldest first
        std::vector<Switch> switches;
    };
    // In the first case the disconnect preset wins although speaker is recent and its device
    // present. In the third the current preset is on the built-in output, so losing usb loads
    // nothing, even though a disconnect preset is set.
    const std::vector<Case> cases = {
        {"the disconnect preset", "usb", "fallback", {"speaker"}, {{"fallback", true, true}}},
        // The disconnect preset was deleted: the newest recent preset wins that is neither on the
        // vanished device nor on an absent one.
        {"the recents after a deleted disconnect preset", "usb", "deleted", {"speaker", "absent", "sameDevice"},
         {{"speaker", true, true}}},
        {"a vanished device the current preset does not use", "builtin", "fallback", {"speaker"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const auto current = bound("current", c.currentOutput);
        current->presetToLoadOnDeviceDisconnect = c.disconnectPreset;
        currentPreset() = current;
        bound("speaker", "builtin");
        bound("absent", "ghost");
        bound("sameDevice", "usb");
        bound("fallback", "builtin");
        recentPresetIDs() = c.recent;
        audio.hardware().removeDevice("usb");
        settle();
        EXPECT_EQ(switches, c.switches);
        EXPECT_TRUE(notifications->offers.empty());
    }
}

TEST_F(DeviceMonitor, OneDeviceSwappedForAnotherBetweenTwoNotificationsIsHandledAsARemoval) {
    currentPreset() = bound("current", "usb");
    bound("speaker", "builtin");
    bound("dockPreset", "dock", true);
    recentPresetIDs() = {"speaker", "current"};
    // Both changes are made before the main queue runs, so the handler meets one list without usb
    // and with dock. The removal takes precedence: dockPreset is not loaded despite its auto-load,
    // and of the recents current is passed over because its own device is gone, which leaves
    // speaker.
    audio.hardware().removeDevice("usb");
    audio.hardware().addDevice(output("dock"));
    settle();
    EXPECT_EQ(switches, (std::vector<Switch>{{"speaker", true, true}}));
    EXPECT_TRUE(notifications->offers.empty());
}

TEST_F(DeviceMonitor, AJackChangeLoadsTheAutoLoadPresetOfTheBuiltInOutputWithTheNewSource) {
    const auto builtIn = deviceIDForUID("builtin");
    installJackConnectListener(builtIn);
    const auto speaker = bound("speaker", "builtin");
    speaker->dataSource = kSpeaker;
    bound("manual", "builtin")->dataSource = kHeadphones;                 // no auto-load
    bound("usbPhones", "usb", true)->dataSource = kHeadphones;            // another output
    const auto phones = bound("phones", "builtin", true);
    phones->dataSource = kHeadphones;

    currentPreset() = phones;  // already on the headphones' preset
    audio.hardware().setDataSource("builtin", kHeadphones);
    settle();
    EXPECT_TRUE(switches.empty());

    // The source has to go back to the speaker first, or setting it to the headphones again would
    // be no change. The speaker preset has no auto-load, so this way back loads nothing. The
    // recorder does not alter currentPreset(), which is why the test sets it by hand.
    audio.hardware().setDataSource("builtin", kSpeaker);
    settle();
    currentPreset() = speaker;
    audio.hardware().setDataSource("builtin", kHeadphones);
    settle();
    EXPECT_EQ(switches, (std::vector<Switch>{{"phones", true, true}}));
}

TEST_F(DeviceMonitor, TheJackListenerWatchesOneDeviceAndNeedsAReadableSource) {
    const auto builtIn = deviceIDForUID("builtin");
    const auto usb = deviceIDForUID("usb");  // tells no data source
    const auto before = audio.server().listenerCount(builtIn);
    installJackConnectListener(usb);
    EXPECT_EQ(audio.server().listenerCount(usb), 0u);
    installJackConnectListener(builtIn);
    // The second install for the same device adds nothing, so one listener is left for the two
    // calls.
    installJackConnectListener(builtIn);
    EXPECT_EQ(audio.server().listenerCount(builtIn), before + 1);
}

// Uses the same machine without registering the device-list listener, so the snapshot functions
// are tested with no monitor reacting to the plugging.
class FirstSnapshot : public MonitorTest {
protected:
    FirstSnapshot() : MonitorTest(machine()) {}
};

TEST_F(FirstSnapshot, IsTheListOfferedInTheSameTurnElseAFreshRead) {
    AudioDeviceList outputs(false);
    outputs.refreshDevices(true);
    ASSERT_EQ(uids(outputs), (std::vector<std::string>{"builtin", "usb"}));

    // Offered in this turn: taken as it is, without a device read.
    offerOutputSnapshot(outputs);
    audio.server().resetCallCounts();
    EXPECT_EQ(uids(firstOutputSnapshot()), uids(outputs));
    EXPECT_EQ(audio.server().totalCallCount(), 0u);
    main.pump();

    // A device plugged in once the main queue has run again, after an offer or with none: the
    // snapshot is read afresh and holds it.
    for (const bool offered : {true, false}) {
        // The offered list still holds just builtin and usb. settle() runs the main queue, which
        // ends the turn of the offer, so dock can appear only through a new read; an outdated
        // offer would lack it.
        SCOPED_TRACE(offered ? "offered a turn before" : "nothing offered");
        if (offered) offerOutputSnapshot(outputs);
        audio.hardware().addDevice(output("dock"));
        settle();
        EXPECT_EQ(uids(firstOutputSnapshot()), (std::vector<std::string>{"builtin", "usb", "dock"}));
        audio.hardware().removeDevice("dock");
        settle();
    }
}

}  // namespace
