// The application's device calls reaching the plug-in's device through the simulated server:
// the sample rate as the application writes it, and the channel count the plug-in keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "devices/EngineDeviceProperties.h"
#include "devices/SampleRate.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/integration/IntegrationSupport.h"

using namespace ca;

namespace {

// Runs each test against the built plug-in, loaded by a simulated server from a folder of the
// test's own.
class EngineDeviceTest : public ::testing::Test {
protected:
    EngineDeviceTest() {
        // The folders and the queue are members, so they exist before this body runs. The plug-in
        // has to be in its folder before the server below starts and loads from there.
        integration::installBuiltPlugIn();
        HardwareConfiguration world;
        world.devices = {devicetest::builtInSpeaker()};
        server_.emplace(world, ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder);
    }

    // Waits for a notification of one property of a device.
    class Notified {
    public:
        // Listens from construction on, so it has to be made before the change it waits for. The
        // semaphore keeps a signal that comes before wait(). The block holds this object's
        // address, so the object must stay where it is.
        Notified(AudioObjectID device, AudioObjectPropertyAddress address) : device_(device), address_(address) {
            block_ = makePropertyListenerBlock([this](UInt32, const AudioObjectPropertyAddress*) { heard_.signal(); });
            EXPECT_EQ(AudioObjectAddPropertyListenerBlock(device_, address_, nullptr, block_), kAudioHardwareNoError);
        }
        // Removal names the same device, address and block as the registration, which is why all
        // three are kept.
        ~Notified() { AudioObjectRemovePropertyListenerBlock(device_, address_, nullptr, block_); }
        bool wait() { return heard_.wait(30.0); }

    private:
        AudioObjectID device_;
        AudioObjectPropertyAddress address_;
        AudioObjectPropertyListenerBlock block_;
        fnd::Semaphore heard_;
    };

    devicetest::ScopedDataFolder data_;
    integration::ScopedRuntimeFolder runtime_;
    fnd::ScopedTestMainQueue queue_;
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
    // Optional so that it can start after the plug-in is installed, and declared last so that it
    // ends before the folders it uses.
    std::optional<ScopedSimulatedAudioServer> server_;
};

TEST_F(EngineDeviceTest, SampleRateChangeReachesThePlugInAndIsReportedBack) {
    const AudioObjectID engine = engineDevice().id;
    ASSERT_NE(engine, kAudioObjectUnknown);
    EXPECT_EQ(nominalSampleRate(engine), 44100);

    devicetest::LogCapture log;
    fnd::Semaphore done;
    setSampleRate(engine, 48000, false, [&] { done.signal(); });
    // Blocks without pumping the main queue, so the completion must not depend on that queue.
    ASSERT_TRUE(done.wait(30.0));
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "setSampleRate: Sample Rate Change OK"), lines.end());
    EXPECT_EQ(nominalSampleRate(engine), 48000);

    // A rate the device does not list is refused with the plug-in's status and changes nothing.
    EXPECT_EQ(setNominalSampleRate(engine, 12345), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(nominalSampleRate(engine), 48000);
}

TEST_F(EngineDeviceTest, ChannelCountIsKeptByThePlugInThroughARestart) {
    const AudioObjectID engine = engineDevice().id;
    ASSERT_NE(engine, kAudioObjectUnknown);
    EXPECT_EQ(AudioDevice(engine, false).channelCount(), 2);
    {
        // The inner scope ends the listener before the restart below, after which the device has
        // another id.
        Notified streams(engine, {kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput,
                                  kAudioObjectPropertyElementMain});
        setEngineDeviceVxcc(8);
        ASSERT_TRUE(streams.wait());
    }
    // More than six channels are six.
    EXPECT_EQ(AudioDevice(engine, false).channelCount(), 6);
    EXPECT_EQ(AudioDevice(engine, true).channelCount(), 6);
    // Reads the server's settings file itself, to show that the plug-in stored the limited 6 and
    // not the 8 it was asked for.
    const auto settings = fnd::readPropertyListFile(audioServerSettingsPath());
    ASSERT_TRUE(settings);
    const fnd::Value* driver = settings->find(kDriverSettingsKey);
    // The driver's entry may be absent, so it is checked before the lookup inside it.
    const fnd::Value* channels = driver != nullptr ? driver->find("channels") : nullptr;
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->exactInt32(), 6);

    server_->server().restart();
    const AudioObjectID again = engineDevice().id;
    ASSERT_NE(again, kAudioObjectUnknown);
    // A new id shows that the device was made afresh, so its six channels come from what was
    // stored and not from the old object.
    EXPECT_NE(again, engine);
    EXPECT_EQ(AudioDevice(again, false).channelCount(), 6);
}

}  // namespace
