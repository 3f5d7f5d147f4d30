/*
 * Checks that edits to the hardware file reach a running simulated audio server, with the right
 * devices kept, replaced, added or removed and listeners called the expected number of times. A
 * fixture loads a file, builds the server from it and hands the same hardware and configuration to
 * a watcher. Tests then rewrite the file, give notice, advance a test queue past the settling time
 * and flush notifications before looking at results; that order matters, because a change is
 * applied only after settling. The last test gives no notice by hand and relies on the folder
 * being watched.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/DefaultAudioServer.h"
#include "platform/coreaudio/HardwareFileWatcher.h"
#include "platform/coreaudio/SimulatedHardware.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "tests/platform/coreaudio/CoreAudioTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace ca;
using catest::address;

namespace {

// The output has a single two-channel stream, so entries made here differ in UID and name alone.
// Tests that need another kind of difference write the entry out by hand.
std::string deviceEntry(const std::string& uid, const std::string& name) {
    return "<dict><key>UID</key><string>" + uid + "</string><key>Name</key><string>" + name +
           "</string><key>Output</key><dict><key>Channels</key><integer>2</integer></dict></dict>";
}

std::string hardwareFile(const std::vector<std::string>& entries) {
    std::string body;
    for (const auto& e : entries) body += e;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Devices</key><array>" + body +
           "</array></dict></plist>";
}

const std::string kSpeakers = deviceEntry("Speakers", "Desk Speakers");
const std::string kHeadset = deviceEntry("Headset", "USB Headset");
const std::string kDock = deviceEntry("Dock", "Dock Audio");

// Counts listener calls. The listener is a plain function pointer, so the object travels as the
// client data pointer, and removing a listener needs the same function and pointer that were
// registered. The atomic count keeps reads and increments free of data races whichever thread
// delivers the call.
struct Counter {
    std::atomic<int> calls{0};
    static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* self) {
        ++static_cast<Counter*>(self)->calls;
        return 0;
    }
};

// Returning a set makes comparisons independent of the order in which devices are published.
std::set<std::string> publishedUIDs() {
    std::set<std::string> uids;
    for (UInt32 id : catest::deviceIDs()) {
        std::string uid;
        EXPECT_EQ(AudioObjectGetPropertyData(id, address(kAudioDevicePropertyDeviceUID), nullptr, uid), kAudioHardwareNoError);
        uids.insert(uid);
    }
    return uids;
}

std::string deviceName(const std::string& uid) {
    std::string name;
    EXPECT_EQ(AudioObjectGetPropertyData(catest::idForUID(uid), address(kAudioObjectPropertyName), nullptr, name),
              kAudioHardwareNoError);
    return name;
}

// Counts occurrences of the message prefix rather than line breaks, so other output on the error
// stream doesn't disturb the number.
int logLines(const std::string& log) {
    int n = 0;
    for (auto at = log.find("Simulated audio hardware:"); at != std::string::npos;
         at = log.find("Simulated audio hardware:", at + 1)) {
        ++n;
    }
    return n;
}

// Speakers and a headset, made from the file as a launch would, with the device list and the
// headset's name listened to.
class HardwareFileWatcherTest : public testing::Test {
protected:
    // The order of steps matters. The file must exist before it is loaded,
    // makeSimulatedAudioServer fills hardware_ for the watcher to use, and the server must be in
    // scope before the listener call, which names no server. The watcher gets the configuration
    // the server was built from, as the state to compare later files with.
    HardwareFileWatcherTest() {
        write(hardwareFile({kSpeakers, kHeadset}));
        auto configuration = HardwareConfiguration::load(file_);
        server_ = makeSimulatedAudioServer(configuration, hardware_);
        scope_ = std::make_unique<ScopedAudioServer>(server_);
        watcher_ = std::make_shared<HardwareFileWatcher>(file_, hardware_, configuration);
        AudioObjectAddPropertyListener(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), Counter::proc,
                                       &deviceList_);
    }

    // An empty result from the write means success. A failed assertion returns from this helper
    // alone, and having it in a void function is what lets the constructor use it, since a
    // constructor can't contain such an assertion directly.
    void write(const std::string& text) { ASSERT_FALSE(fnd::writeFileAtomically(file_, text).has_value()); }

    // Members are built in this order and destroyed in reverse: the queue outlives the server and
    // watcher, and folder_ must come before file_, whose path is made from it.
    fnd::ScopedTestMainQueue queue_;
    vxtest::TempFolder folder_{"vx-hardware-watch"};
    std::filesystem::path file_ = folder_.path() / "Simulated Audio Hardware.plist";
    std::shared_ptr<SimulatedHardware> hardware_;
    std::shared_ptr<AudioServer> server_;
    std::unique_ptr<ScopedAudioServer> scope_;
    std::shared_ptr<HardwareFileWatcher> watcher_;
    Counter deviceList_;
    Counter headsetName_;
};

// One edit of the file and what must be seen afterwards. The notification and log counts cover
// this edit alone, as the loop resets to the starting file and clears the counters before each
// row.
struct Change {
    const char* what;
    std::vector<std::string> writes;  // each followed by a change notice, half the settling time apart
    std::set<std::string> devices;
    int deviceListNotifications;
    std::string headsetName;  // empty: the headset is gone
    int headsetNameNotifications;
    int logLines;
};

TEST_F(HardwareFileWatcherTest, FollowsEachChangeOfTheFileOnceItSettles) {
    // A well-formed property list whose device has no UID, so it gets past the parser and is
    // refused as a configuration.
    const std::string mistake = hardwareFile({"<dict><key>Name</key><string>No UID</string></dict>"});
    // A rename must reach the listener on the existing headset without touching the device list,
    // which shows that the object is kept. The two bad files must change nothing and log once. In
    // the last row the first text lacks the headset, but it is replaced after half the settling
    // time, so one device list notification is expected and the headset must survive.
    const std::vector<Change> changes = {
        {"added", {hardwareFile({kSpeakers, kHeadset, kDock})}, {"Speakers", "Headset", "Dock"}, 1, "USB Headset", 0, 0},
        {"removed", {hardwareFile({kSpeakers})}, {"Speakers"}, 1, "", 0, 0},
        {"renamed", {hardwareFile({kSpeakers, deviceEntry("Headset", "Gaming Headset")})}, {"Speakers", "Headset"}, 0,
         "Gaming Headset", 1, 0},
        {"unreadable", {"not a property list"}, {"Speakers", "Headset"}, 0, "USB Headset", 0, 1},
        {"wrong", {mistake}, {"Speakers", "Headset"}, 0, "USB Headset", 0, 1},
        {"rewritten twice quickly",
         {hardwareFile({kSpeakers, kDock}), hardwareFile({kSpeakers, kHeadset, kDock})},
         {"Speakers", "Headset", "Dock"}, 1, "USB Headset", 0, 0},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Each change starts from the launch's file.
        write(hardwareFile({kSpeakers, kHeadset}));
        watcher_->fileChanged();
        queue_.advance(HardwareFileWatcher::kSettleSeconds);
        server_->flushNotifications();
        // Asserted because the headset's id is needed next.
        ASSERT_EQ(publishedUIDs(), (std::set<std::string>{"Speakers", "Headset"}));
        // Looked up afresh in each pass, because the "removed" row unplugs the headset and a
        // device that comes back need not have its former id.
        const UInt32 headset = catest::idForUID("Headset");
        AudioObjectAddPropertyListener(headset, address(kAudioObjectPropertyName), Counter::proc, &headsetName_);
        // Notifications still pending from the reset are delivered before the counters are
        // cleared; otherwise they would be counted against the change under test.
        server_->flushNotifications();
        deviceList_.calls = 0;
        headsetName_.calls = 0;

        // Capturing starts after the reset, so the log holds messages from this change alone. Each
        // capture must be ended before the next begins, which the matching call below does.
        testing::internal::CaptureStderr();
        for (const auto& text : change.writes) {
            write(text);
            watcher_->fileChanged();
            queue_.advance(HardwareFileWatcher::kSettleSeconds / 2);
        }
        // Half the settling time has passed since the last notice, so that edit may still be
        // waiting. A full period more puts the clock at one and a half periods after it.
        queue_.advance(HardwareFileWatcher::kSettleSeconds);
        server_->flushNotifications();
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(publishedUIDs(), change.devices);
        EXPECT_EQ(deviceList_.calls, change.deviceListNotifications);
        if (!change.headsetName.empty()) {
            EXPECT_EQ(deviceName("Headset"), change.headsetName);
        }
        EXPECT_EQ(headsetName_.calls, change.headsetNameNotifications);
        EXPECT_EQ(logLines(log), change.logLines) << log;
        if (change.logLines > 0) {
            EXPECT_NE(log.find("the devices stay as they are"), std::string::npos) << log;
        }
        // Without this, listeners from earlier passes could stay registered on a headset that is
        // kept and raise later counts.
        AudioObjectRemovePropertyListener(headset, address(kAudioObjectPropertyName), Counter::proc, &headsetName_);
    }
}

// The new entry differs from the old one in its channel count, 6 in place of 2. Unlike a rename,
// this must end with a new object id under the same UID.
TEST_F(HardwareFileWatcherTest, ADeviceChangedOtherwiseIsPluggedInAgain) {
    const UInt32 before = catest::idForUID("Headset");
    write(hardwareFile({kSpeakers, "<dict><key>UID</key><string>Headset</string><key>Name</key><string>USB Headset</string>"
                                   "<key>Output</key><dict><key>Channels</key><integer>6</integer></dict></dict>"}));
    watcher_->fileChanged();
    queue_.advance(HardwareFileWatcher::kSettleSeconds);
    server_->flushNotifications();
    EXPECT_NE(catest::idForUID("Headset"), before);
    EXPECT_EQ(hardware_->device("Headset")->description().output.channelCount(), 6u);
    EXPECT_EQ(deviceList_.calls, 2);  // unplugged, then plugged in
}

// At the scale of a large studio each change is still found: the one device removed, renamed,
// changed otherwise and added among thousands, and only those.
TEST_F(HardwareFileWatcherTest, FindsTheChangedDevicesAmongThousands) {
    constexpr int kDevices = 3000;
    // Builds a file of 3000 entries by calling entry with 0 to 2999, so both versions share their
    // numbering and differ just where the callback says.
    const auto many = [](const std::function<std::string(int)>& entry) {
        std::vector<std::string> entries;
        for (int d = 0; d < kDevices; ++d) entries.push_back(entry(d));
        return hardwareFile(entries);
    };
    const auto plain = [](int d) { return deviceEntry("Device" + std::to_string(d), "Device " + std::to_string(d)); };
    const auto settle = [&] {
        watcher_->fileChanged();
        queue_.advance(HardwareFileWatcher::kSettleSeconds);
        server_->flushNotifications();
    };
    write(many(plain));
    settle();
    // Confirms that the large starting set was applied before its ids are taken for comparison.
    ASSERT_EQ(publishedUIDs().size(), static_cast<std::size_t>(kDevices));
    const UInt32 untouched = catest::idForUID("Device1500");
    const UInt32 changed = catest::idForUID("Device2999");

    // The total stays at 3000: Device0 gives its place to the new device, while Device1234 and
    // Device2999 keep their UIDs.
    write(many([&](int d) {
        if (d == 0) return deviceEntry("Arrived", "New Interface");          // Device0 removed, one added
        if (d == 1234) return deviceEntry("Device1234", "Renamed Device");  // renamed
        if (d == 2999) {                                                    // changed otherwise
            return std::string("<dict><key>UID</key><string>Device2999</string><key>Name</key><string>Device 2999"
                               "</string><key>Output</key><dict><key>Channels</key><integer>8</integer></dict></dict>");
        }
        return plain(d);
    }));
    // Clears what replacing the fixture's two devices with the large set has added to the count.
    deviceList_.calls = 0;
    settle();

    const auto uids = publishedUIDs();
    EXPECT_EQ(uids.size(), static_cast<std::size_t>(kDevices));
    EXPECT_EQ(uids.count("Device0"), 0u);
    EXPECT_EQ(uids.count("Arrived"), 1u);
    EXPECT_EQ(hardware_->device("Device0"), nullptr);
    EXPECT_EQ(deviceName("Device1234"), "Renamed Device");
    // An unchanged entry must keep its object id, whereas Device2999 must get a new one.
    EXPECT_EQ(catest::idForUID("Device1500"), untouched);
    EXPECT_NE(catest::idForUID("Device2999"), changed);
    EXPECT_EQ(hardware_->device("Device2999")->description().output.channelCount(), 8u);
    EXPECT_EQ(deviceList_.calls, 2);  // the removals at once, then the arrivals at once
}

// The file's folder is watched: a replaced file and one edited in place are both seen.
TEST_F(HardwareFileWatcherTest, SeesTheFileReplacedAndEditedInPlace) {
    // From here the watcher has to notice edits itself, as this test never calls fileChanged.
    server_->addProvider(watcher_);
    // Two clocks are at work. File events arrive in real time, so the limit is ten real seconds,
    // while settling runs on the test queue, which each turn moves on by a full period. The
    // condition is checked once more at the end, so success right at the deadline still counts.
    const auto waitFor = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            queue_.advance(HardwareFileWatcher::kSettleSeconds);
            std::this_thread::yield();
        }
        return done();
    };
    write(hardwareFile({kSpeakers, kHeadset, kDock}));
    EXPECT_TRUE(waitFor([&] { return hardware_->device("Dock") != nullptr; }));
    {
        // Truncating and writing the existing file is the in-place case, in contrast to the atomic
        // write above. The inner scope closes the stream, so the full text is on disk before
        // waiting starts.
        std::ofstream out(file_, std::ios::trunc);
        out << hardwareFile({kSpeakers, kDock});
    }
    EXPECT_TRUE(waitFor([&] { return hardware_->device("Headset") == nullptr; }));
    server_->flushNotifications();
    // The dock must still be there, which shows that the second edit removed the headset without
    // losing the device the first one added.
    EXPECT_EQ(publishedUIDs(), (std::set<std::string>{"Speakers", "Dock"}));
}

}  // namespace
