// The driver check on a machine without the plug-in: it installs the one the built application
// bundle ships, restarts the simulated server, and the device it finds is our plug-in's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "devices/VXDriverManager.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/integration/IntegrationSupport.h"

namespace fs = std::filesystem;

// The scoped objects give the test its own data folder, runtime folder, main queue and application
// state, and they come before the server so that it starts and ends inside them.
TEST(DriverInstall, FromAnEmptyPlugInFolderToTheDeviceOfOurPlugIn) {
    devicetest::ScopedDataFolder data;
    integration::ScopedRuntimeFolder runtime;
    fnd::ScopedTestMainQueue queue;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    // The main bundle path is shared by the whole process, so it is kept here and put back at the
    // end.
    const fs::path previousBundle = fnd::Bundle::main().bundlePath();
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    ca::HardwareConfiguration world;
    world.devices = {devicetest::builtInSpeaker()};
    ca::ScopedSimulatedAudioServer server(world, ca::ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder);
    // These checks fix the starting point: no folder, no engine device and no version to read.
    // Without them an installed plug-in could pass for a fresh install.
    ASSERT_FALSE(fs::exists(ca::audioServerPlugInFolder()));
    ASSERT_EQ(engineDevice().id, ca::kAudioObjectUnknown);
    EXPECT_EQ(KextManager::shared().readDriverVersion(), "Couldn't get version");

    // A list instead of a flag, so that a handler called twice would show.
    std::vector<bool> results;
    VXDriverManager::shared().installDriverIfNeeded([&](bool found) { results.push_back(found); });
    ASSERT_TRUE(devicetest::eventually([&] {
        // The test's main queue runs only when pumped, so work the installer puts there would wait
        // forever without this.
        queue.pump();
        return !results.empty();
    }));
    EXPECT_EQ(results, std::vector<bool>{true});

    const ca::AudioObjectID engine = engineDevice().id;
    ASSERT_NE(engine, ca::kAudioObjectUnknown);
    std::string maker;
    EXPECT_EQ(ca::AudioObjectGetPropertyData(engine, {ca::kAudioObjectPropertyManufacturer, ca::kAudioObjectPropertyScopeGlobal, 0},
                                             nullptr, maker),
              ca::kAudioHardwareNoError);
    EXPECT_EQ(maker, "Quillmere LTD.");
    EXPECT_EQ(AudioDevice(engine, true).channelCount(), 2);
    EXPECT_TRUE(server.plugIns()->loadErrors().empty());
    // The expected version is read from the shipped bundle, so the test holds when the version is
    // raised.
    const auto shipped = fnd::Bundle(VX_DRIVER_BUNDLE).infoString("CFBundleVersion");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(KextManager::shared().readDriverVersion(), *shipped);

    // The next launch finds it all in place.
    results.clear();
    VXDriverManager::shared().installDriverIfNeeded([&](bool found) { results.push_back(found); });
    // No pumping this time: with the driver in place, the handler has to have run before the call
    // returns.
    EXPECT_EQ(results, std::vector<bool>{true});
    fnd::Bundle::setMainBundlePath(previousBundle);
}
