// The simulated server hosting the built plug-in from its plug-in folder: the plug-in's device
// beside the hardware through the audio object API, its reports as notifications, restarts,
// and the client IO path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Files.h"
#include "tests/platform/coreaudio/CoreAudioTestSupport.h"

using namespace ca;
namespace fs = std::filesystem;

namespace {

using catest::address;
using catest::deviceIDs;
using catest::idForUID;
using catest::kGlobal;
using catest::kInput;
using catest::kOutput;
// Tests look the device up by this UID after every start or restart, because object IDs are handed
// out anew and an old one can't be carried over.
constexpr const char* kEngineUID = "VoxtrelEngine:0";

// The default hardware is a single device, so a second entry in the device list has to come from
// the plug-in folder.
HardwareConfiguration speakerOnly() {
    HardwareConfiguration c;
    c.devices = {catest::device("speaker", {}, {2})};
    return c;
}

// A Library and a runtime folder of the test's own; the built plug-in copied into the plug-in
// folder as an installation would put it.
class PlugInServerTest : public ::testing::Test {
protected:
    // Runs before a test calls install() or start(), so the folders those use are resolved against
    // the temporary root and not against the user's own.
    void SetUp() override {
        // mkdtemp() writes the unique name over the six X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vx-plugins-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        // Only variables that are set get an entry. A missing entry later tells TearDown() to
        // unset the variable again, which is different from setting it to an empty string.
        for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            if (const char* value = std::getenv(name)) saved_[name] = value;
        // Only the runtime folder is made here. The data folder is left to install() and to the
        // test that writes settings, which create the paths they need.
        fs::create_directories(root_ / "run");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        // The server goes first, while the variables and folders it was started with are still in
        // place.
        server_.reset();
        for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            if (saved_.contains(name))
                ::setenv(name, saved_[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
        fs::remove_all(root_);
    }

    fs::path installedBundle() const { return audioServerPlugInFolder() / "Voxtrel Driver.driver"; }
    // Has to run before start(), or before a later restart(), because the folder's content is
    // taken up when the server starts.
    void install() {
        // A recursive copy creates the bundle's own directory but not missing parents, so the
        // plug-in folder has to exist first.
        fs::create_directories(audioServerPlugInFolder());
        fs::copy(VX_DRIVER_BUNDLE, installedBundle(), fs::copy_options::recursive);
    }
    // Calling this again destroys the earlier server before the new one is built, so references
    // from the earlier call no longer hold. The returned reference lasts until then or until
    // TearDown().
    AudioServer& start(HardwareConfiguration configuration = speakerOnly()) {
        server_.emplace(configuration, ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder);
        return server_->server();
    }

    fs::path root_;
    // Holds the original value of each variable that was set. No entry means it was unset.
    std::map<std::string, std::string> saved_;
    std::optional<ScopedSimulatedAudioServer> server_;
};

// Collects the addresses that listener calls on one device carry, and waits for one.
class Heard {
public:
    // The listener block captures this, so the object must stay where it is while registered. The
    // mutex member already rules out copying and moving.
    Heard(AudioObjectID device, std::vector<AudioObjectPropertyAddress> addresses) : device_(device) {
        // One call can carry several addresses. They are copied out under the lock, so that a
        // report delivered on another thread can't collide with the search in waitFor().
        block_ = makePropertyListenerBlock([this](UInt32 count, const AudioObjectPropertyAddress* a) {
            std::lock_guard lock(m_);
            heard_.insert(heard_.end(), a, a + count);
            cv_.notify_all();
        });
        for (const auto& a : addresses) {
            // A refused registration fails here by itself, instead of showing up only as a wait
            // that runs out. ASSERT can't be used in a constructor, because it returns a
            // value-less statement from the function.
            EXPECT_EQ(AudioObjectAddPropertyListenerBlock(device, a, nullptr, block_), kAudioHardwareNoError);
            added_.push_back(a);
        }
    }
    // Unregisters with the same addresses and the same block before the mutex and the list that
    // the block uses are destroyed.
    ~Heard() {
        for (const auto& a : added_) AudioObjectRemovePropertyListenerBlock(device_, a, nullptr, block_);
    }
    // Searches everything heard since construction and removes nothing. A report that came before
    // the call therefore counts, and a second wait for the same address returns true at once, even
    // without a new report. False means that 30 seconds passed.
    bool waitFor(const AudioObjectPropertyAddress& a) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30),
                            [&] { return std::find(heard_.begin(), heard_.end(), a) != heard_.end(); });
    }

private:
    AudioObjectID device_;
    // Kept because removal has to pass the very block that was added.
    AudioObjectPropertyListenerBlock block_;
    std::vector<AudioObjectPropertyAddress> added_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<AudioObjectPropertyAddress> heard_;
};

TEST_F(PlugInServerTest, PlugInDeviceStandsBesideTheHardware) {
    install();
    start();
    // Separates a bundle that failed to load from one that loaded but published no device.
    EXPECT_TRUE(server_->plugIns()->loadErrors().empty());
    const UInt32 speaker = idForUID("speaker");
    const UInt32 engine = idForUID(kEngineUID);
    ASSERT_NE(engine, kAudioObjectUnknown);
    // The order is part of the check: the hardware device comes first and the plug-in's device
    // after it.
    EXPECT_EQ(deviceIDs(), (std::vector<UInt32>{speaker, engine}));

    // One buffer of two channels, meaning one interleaved stereo stream and not two mono ones.
    const AudioBufferList stereo{{AudioBuffer{2}}};
    // Each expected value is written in the type the property is answered in, for example Float64
    // for the sample rate but Float32 for the volume. A plain 44100 or 1 would be an int.
    const std::vector<std::pair<AudioObjectPropertyAddress, PropertyValue>> answers = {
        {address(kAudioObjectPropertyName), std::string("Voxtrel")},
        {address(kAudioObjectPropertyManufacturer), std::string("Quillmere LTD.")},
        {address(kAudioDevicePropertyDeviceName, kOutput), std::string("Voxtrel")},
        {address(kAudioDevicePropertyDeviceUID, kOutput), std::string(kEngineUID)},
        {address(kAudioDevicePropertyStreamConfiguration, kInput), stereo},
        {address(kAudioDevicePropertyStreamConfiguration, kOutput), stereo},
        {address(kAudioDevicePropertyNominalSampleRate), Float64{44100}},
        {address(kAudioDevicePropertyAvailableNominalSampleRates),
         std::vector<AudioValueRange>{{44100, 44100}, {48000, 48000}, {88200, 88200}, {96000, 96000},
                                      {176400, 176400}, {192000, 192000}}},
        {address(kAudioDevicePropertySafetyOffset, kOutput), UInt32{0}},
        {address(kAudioDevicePropertyLatency, kOutput), UInt32{0}},
        {address(kAudioDevicePropertyBufferFrameSize, kOutput), UInt32{512}},
        {address(kAudioDevicePropertyPreferredChannelsForStereo, kOutput, kAudioObjectPropertyElementWildcard),
         std::vector<UInt32>{1, 2}},
        {address(kAudioDevicePropertyVolumeScalar, kOutput), Float32{1}},
        {address(kAudioDevicePropertyMute, kOutput), UInt32{0}},
        {address(kAudioDevicePropertyDataSource, kOutput), UInt32{0}},
    };
    for (const auto& [a, expected] : answers) {
        // Names the selector and scope in a failure message, since all the answers share the same
        // few assertions.
        SCOPED_TRACE(fourCCText(a.mSelector) + " " + fourCCText(a.mScope));
        EXPECT_TRUE(AudioObjectHasProperty(engine, a));
        PropertyValue value;
        ASSERT_EQ(AudioObjectGetPropertyData(engine, a, nullptr, value), kAudioHardwareNoError);
        EXPECT_EQ(value, expected);
    }

    // What the device does not have, or cannot be written.
    PropertyValue value;
    // The first two selectors are answered above in other scopes: the stream configuration for
    // input and output, the volume for output. Their refusal here shows that the scope counts as
    // well as the selector. The third selector is unknown in itself.
    for (const auto& a : {address(kAudioDevicePropertyStreamConfiguration), address(kAudioDevicePropertyVolumeScalar, kInput),
                          address(fourCC("zzzz"))}) {
        SCOPED_TRACE(fourCCText(a.mSelector));
        EXPECT_FALSE(AudioObjectHasProperty(engine, a));
        EXPECT_EQ(AudioObjectGetPropertyData(engine, a, nullptr, value), kAudioHardwareUnknownPropertyError);
    }
    // Starts as true so that the first query has to write false. The second query then has to turn
    // that false back into true, so neither check can pass on a value left untouched.
    bool settable = true;
    EXPECT_EQ(AudioObjectIsPropertySettable(engine, address(kAudioDevicePropertyStreamConfiguration, kOutput), settable),
              kAudioHardwareNoError);
    EXPECT_FALSE(settable);
    EXPECT_EQ(AudioObjectIsPropertySettable(engine, address(kAudioDevicePropertyNominalSampleRate), settable),
              kAudioHardwareNoError);
    EXPECT_TRUE(settable);
    // The hardware keeps the default output.
    UInt32 output = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice),
                                         nullptr, output),
              kAudioHardwareNoError);
    EXPECT_EQ(output, speaker);
}

// The plug-in does not answer the volume curve; the server keeps it in the plug-in's entry of
// its settings file, and keeps nothing that is not a curve of 32-bit floats.
TEST_F(PlugInServerTest, TheServerKeepsTheVirtualDevicesVolumeCurve) {
    install();
    // What the server and the plug-in kept before stays beside the curve.
    fs::create_directories(audioServerSettingsPath().parent_path());
    // A false result means the file was written. It is in place before start(), so the server
    // begins with a foreign key and a plug-in entry that already holds a channel count.
    ASSERT_FALSE(fnd::writeFileAtomically(
        audioServerSettingsPath(),
        *fnd::writeXMLPropertyList(fnd::Dictionary{
            {"Other", 1}, {"Plug-In.com.quillmere.voxtrel.driver", fnd::Dictionary{{"channels", 4}}}})));
    start();
    const UInt32 engine = idForUID(kEngineUID);
    ASSERT_NE(engine, kAudioObjectUnknown);
    const auto curveAddress = address(kVoxtrelDevicePropertyVolumeCurve);
    // Reads the file afresh on each call and gives nullopt if the file, the plug-in's entry or the
    // curve is absent. It is called right after a write without waiting, so the curve must be on
    // disk by the time the set call returns.
    auto stored = [] {
        const auto settings = fnd::readPropertyListFile(audioServerSettingsPath());
        const fnd::Value* entry = settings ? settings->find("Plug-In.com.quillmere.voxtrel.driver") : nullptr;
        const fnd::Value* curve = entry != nullptr ? entry->find("Custom Volume Curve") : nullptr;
        return curve != nullptr ? std::optional<fnd::Value>(*curve) : std::nullopt;
    };
    // The last point is an integer beside two floating-point numbers, so a curve may mix both
    // kinds.
    const fnd::Array curve{0.0, 0.25, 1};
    ASSERT_EQ(AudioObjectSetPropertyData(engine, curveAddress, nullptr, PropertyListValue{curve}), kAudioHardwareNoError);
    EXPECT_EQ(stored(), fnd::Value(curve));

    // Each case breaks a different condition: not a property list, a property list that is a bare
    // number, an array with a non-number in it, and a number that is finite as a double but far
    // above the Float32 maximum of about 3.4e38.
    const std::pair<const char*, PropertyValue> refused[] = {
        {"a number", Float32{0.5f}},
        {"no array", PropertyListValue{fnd::Value(0.5)}},
        {"text in the curve", PropertyListValue{fnd::Array{0.0, "half"}}},
        {"beyond a float", PropertyListValue{fnd::Array{0.0, 1e300}}},
    };
    for (const auto& [what, value] : refused) {
        EXPECT_EQ(AudioObjectSetPropertyData(engine, curveAddress, nullptr, value), kAudioHardwareBadPropertySizeError)
            << what;
        // A refused write must leave the earlier curve whole, neither erased nor replaced in part.
        EXPECT_EQ(stored(), fnd::Value(curve)) << what;
    }
    // Both keys written before the start are looked up again, one outside the plug-in's entry and
    // one inside it, so storing the curve must merge at both levels and not replace either
    // dictionary.
    const auto settings = fnd::readPropertyListFile(audioServerSettingsPath());
    ASSERT_TRUE(settings && settings->find("Plug-In.com.quillmere.voxtrel.driver"));
    EXPECT_EQ(*settings->find("Other"), fnd::Value(1));
    EXPECT_EQ(*settings->find("Plug-In.com.quillmere.voxtrel.driver")->find("channels"), fnd::Value(4));
}

TEST_F(PlugInServerTest, WritesReachThePlugInAndItsReportsComeBack) {
    install();
    start();
    const UInt32 engine = idForUID(kEngineUID);
    ASSERT_NE(engine, kAudioObjectUnknown);
    const auto volume = address(kAudioDevicePropertyVolumeScalar, kOutput);
    const auto mute = address(kAudioDevicePropertyMute, kOutput);
    const auto rate = address(kAudioDevicePropertyNominalSampleRate);
    // Registered before the first write so that no report is missed. As a local it is destroyed
    // before TearDown(), so the listeners are removed while the server still exists.
    Heard heard(engine, {volume, mute, rate});

    ASSERT_EQ(AudioObjectSetPropertyData(engine, volume, nullptr, Float32{0.5f}), kAudioHardwareNoError);
    EXPECT_TRUE(heard.waitFor(volume));
    Float32 readVolume = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(engine, volume, nullptr, readVolume), kAudioHardwareNoError);
    // The volume may come back with a small rounding difference, while mute and rate below are
    // compared exactly.
    EXPECT_NEAR(readVolume, 0.5f, 1e-5);

    ASSERT_EQ(AudioObjectSetPropertyData(engine, mute, nullptr, UInt32{1}), kAudioHardwareNoError);
    EXPECT_TRUE(heard.waitFor(mute));
    UInt32 muted = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(engine, mute, nullptr, muted), kAudioHardwareNoError);
    EXPECT_EQ(muted, 1u);

    // The application writes the rate as a 16-byte range; the plug-in takes it as the rate,
    // changes its configuration later, and the change is reported.
    ASSERT_EQ(AudioObjectSetPropertyData(engine, rate, nullptr, AudioValueRange{48000, 48000}), kAudioHardwareNoError);
    // The set call can return before the new rate is in force, so reading without this wait could
    // still give 44100.
    ASSERT_TRUE(heard.waitFor(rate));
    Float64 readRate = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(engine, rate, nullptr, readRate), kAudioHardwareNoError);
    EXPECT_EQ(readRate, 48000);

    // Refused writes change nothing.
    EXPECT_EQ(AudioObjectSetPropertyData(engine, rate, nullptr, AudioValueRange{12345, 12345}),
              kAudioHardwareIllegalOperationError);
    // The range above has an accepted form but names a rate the device doesn't offer, hence a
    // different status from these two, whose type is wrong. A UInt32 is as wide as the Float32
    // volume and is still refused, so matching the byte count is not enough.
    EXPECT_EQ(AudioObjectSetPropertyData(engine, rate, nullptr, std::string("48000")), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(AudioObjectSetPropertyData(engine, volume, nullptr, UInt32{1}), kAudioHardwareBadPropertySizeError);
    ASSERT_EQ(AudioObjectGetPropertyData(engine, rate, nullptr, readRate), kAudioHardwareNoError);
    EXPECT_EQ(readRate, 48000);
}

TEST_F(PlugInServerTest, RestartLoadsWhatThePlugInFolderHoldsThen) {
    install();
    AudioServer& server = start();
    const UInt32 first = idForUID(kEngineUID);
    ASSERT_NE(first, kAudioObjectUnknown);

    // The server object stays the same, so the reference remains usable, but the plug-in's device
    // returns under a new ID.
    server.restart();
    const UInt32 second = idForUID(kEngineUID);
    EXPECT_NE(second, kAudioObjectUnknown);
    EXPECT_NE(second, first);
    std::string name;
    EXPECT_EQ(AudioObjectGetPropertyData(second, address(kAudioObjectPropertyName), nullptr, name), kAudioHardwareNoError);
    EXPECT_EQ(name, "Voxtrel");

    // Bundles that cannot be loaded are left out, each with its reason; other entries are not
    // plug-ins at all.
    fs::remove_all(installedBundle());
    const fs::path folder = audioServerPlugInFolder();
    // Of the four entries made here, two are reported: this one, which has an identifier but no
    // executable, and the next, which has no Info.plist. A plain file with the .driver suffix and
    // a folder with another suffix are passed over without an error.
    fs::create_directories(folder / "No Executable.driver/Contents");
    std::ofstream(folder / "No Executable.driver/Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>CFBundleIdentifier</key><string>com.example.none</string></dict></plist>)";
    fs::create_directories(folder / "No Identifier.driver/Contents");
    std::ofstream(folder / "Not A Bundle.driver") << "text";
    fs::create_directories(folder / "Other.plugin");
    server.restart();
    EXPECT_EQ(idForUID(kEngineUID), kAudioObjectUnknown);
    EXPECT_NE(idForUID("speaker"), kAudioObjectUnknown);
    const auto errors = server_->plugIns()->loadErrors();
    // Stops the test on a wrong count, because the checks below index into the list.
    ASSERT_EQ(errors.size(), 2u);
    // rfind() with position 0 tests for a prefix. The bundle's name is fixed, while the wording of
    // the reason after it is left open.
    EXPECT_EQ(errors[0].rfind("No Executable.driver: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "No Identifier.driver: no CFBundleIdentifier in Contents/Info.plist");
}

TEST_F(PlugInServerTest, PlayerSignalReachesTheEngineUnchangedWithNoLatencyAdded) {
    install();
    AudioServer& server = start();
    const UInt32 engine = idForUID(kEngineUID);
    ASSERT_NE(engine, kAudioObjectUnknown);
    UInt32 engineClient = 0, playerClient = 0;
    // Both clients carry this process's pid, so the returned client numbers are what tells them
    // apart in the calls below.
    ASSERT_EQ(server.addClient(engine, ::getpid(), "com.quillmere.Voxtrel-Engine", engineClient), kAudioHardwareNoError);
    ASSERT_EQ(server.addClient(engine, ::getpid(), "com.example.player", playerClient), kAudioHardwareNoError);

    // The player plays its output sample time as the signal; the engine keeps what it reads
    // by input sample time.
    std::map<Float64, std::vector<float>> heard;
    // The two flags select input and output: this client only reads, the player only writes. Since
    // samples are stored by input time, a repeated time would overwrite an entry, and the later
    // count of 100 shows that every cycle had its own.
    ASSERT_EQ(server.startIO(engine, engineClient, true, false,
                             [&](const IOCycle& c) {
                                 ASSERT_EQ(c.channels, 2u);
                                 // Samples are interleaved, so a cycle of 512 frames holds 1024
                                 // floats. They are copied because the test looks at them only
                                 // after all the cycles.
                                 heard[c.inputSampleTime].assign(c.input, c.input + c.frames * c.channels);
                             }),
              kAudioHardwareNoError);
    ASSERT_EQ(server.startIO(engine, playerClient, false, true,
                             [](const IOCycle& c) {
                                 for (UInt32 i = 0; i < c.frames; ++i) {
                                     // The right channel is the negated left one, so swapped or
                                     // mixed channels would show up as well as shifted frames.
                                     c.output[2 * i] = static_cast<float>(c.outputSampleTime + i);
                                     c.output[2 * i + 1] = -static_cast<float>(c.outputSampleTime + i);
                                 }
                             }),
              kAudioHardwareNoError);
    // The test drives the cycles itself and reads the collected samples afterwards without a lock,
    // relying on the callbacks being finished when each call returns.
    for (int cycle = 0; cycle < 100; ++cycle) ASSERT_EQ(server.runIOCycle(engine), kAudioHardwareNoError);

    ASSERT_EQ(heard.size(), 100u);
    for (const auto& [time, samples] : heard) {
        ASSERT_EQ(samples.size(), 2u * 512);
        for (std::size_t i = 0; i < 512; ++i) {
            // Nothing was played for the first two cycles' input times; after that each frame
            // comes back at the very sample time it was played for.
            const float expected = time < 512 ? 0.0f : static_cast<float>(time + static_cast<double>(i));
            // For input time 512 and frame 3 the left sample must be 515 and the right -515. Exact
            // comparison works because a float holds whole numbers up to 16,777,216 without
            // rounding, and a hundred cycles of 512 frames span only 51,200.
            ASSERT_EQ(samples[2 * i], expected) << "input time " << time << " frame " << i;
            ASSERT_EQ(samples[2 * i + 1], -expected) << "input time " << time << " frame " << i;
        }
    }

    // The player is stopped before it is removed, and removing it twice is an error. The engine
    // client is removed while still started. That has to happen in this body, because its callback
    // refers to a local map and the server lives on until TearDown().
    EXPECT_EQ(server.stopIO(engine, playerClient), kAudioHardwareNoError);
    EXPECT_EQ(server.removeClient(engine, playerClient), kAudioHardwareNoError);
    EXPECT_EQ(server.removeClient(engine, playerClient), kAudioHardwareBadObjectError);
    EXPECT_EQ(server.removeClient(engine, engineClient), kAudioHardwareNoError);
    // Hardware carries no audio here; unknown devices are no devices.
    UInt32 client = 0;
    EXPECT_EQ(server.addClient(idForUID("speaker"), ::getpid(), "com.example.player", client),
              kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(server.runIOCycle(999), kAudioHardwareBadObjectError);
}

}  // namespace
