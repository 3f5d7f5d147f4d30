// The host loads the built plug-in bundle as the audio daemon would and reads back what the
// plug-in publishes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

#include "platform/audioserverplugin/PlugInHost.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace {

AudioObjectPropertyAddress global(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// Gives each test a fresh folder that serves both as the runtime folder and as the place for
// storage files and made-up bundles.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vx-host-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
        // The plug-in registers its engine-link name in the runtime folder.
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<AudioObjectID> ids(asp::PlugInHost& host, AudioObjectID object, AudioObjectPropertySelector selector) {
        AudioObjectID list[16];
        // Goes in as the room available in bytes and comes back as the bytes filled in. Two
        // identifiers of 4 bytes return 8, so the vector takes 8 / 4 = 2 entries. The array limits
        // an answer to 16.
        UInt32 size = sizeof list;
        EXPECT_EQ(kAudioHardwareNoError, host.getPropertyData(object, global(selector), list, size));
        return std::vector<AudioObjectID>(list, list + size / sizeof(AudioObjectID));
    }

    fs::path folder_;
};

TEST_F(BundleTest, BundleHasItsInfoAndExportsOnlyTheFactory) {
    fnd::Bundle bundle(VX_DRIVER_BUNDLE);
    EXPECT_EQ("com.quillmere.voxtrel.driver", bundle.infoString("CFBundleIdentifier").value_or(""));
    EXPECT_TRUE(bundle.infoString("CFBundleVersion"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(VX_DRIVER_BUNDLE) / "Contents/MacOS/Voxtrel Driver.so"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(VX_DRIVER_BUNDLE) / "Contents/Resources/DeviceIcon.icns"));

    // RTLD_NOW resolves the library's function references while loading, so a missing one fails
    // here and not at a first call later.
    void* handle = dlopen((fs::path(VX_DRIVER_BUNDLE) / "Contents/MacOS/Voxtrel Driver.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(nullptr, dlsym(handle, "Voxtrel_Create"));
    // dlsym on a handle also searches the libraries it depends on, so these names must not be
    // reachable through a dependency either.
    for (const char* hidden : {"updateEngineShouldRun", "setupPortRecieve", "CFRelease", "Voxtrel_HasProperty"})
        EXPECT_EQ(nullptr, dlsym(handle, hidden)) << hidden;
}

TEST_F(BundleTest, LoadsTheBundleAndHonoursItsStorage) {
    std::string error;
    // No storage is passed, so the plug-in comes up with its defaults: object 1 owns the box, 2,
    // and the device, 3.
    auto host = asp::PlugInHost::loadBundle(VX_DRIVER_BUNDLE, {}, &error);
    ASSERT_TRUE(host) << error;
    ASSERT_EQ(kAudioHardwareNoError, host->initialize());
    EXPECT_EQ((std::vector<AudioObjectID>{2, 3}), ids(*host, 1, kAudioObjectPropertyOwnedObjects));
    EXPECT_EQ((std::vector<AudioObjectID>{3}), ids(*host, 1, kAudioPlugInPropertyDeviceList));
    CFStringRef uid = nullptr;
    ASSERT_EQ(kAudioHardwareNoError, host->get(3, global(kAudioDevicePropertyDeviceUID), uid));
    EXPECT_EQ("VoxtrelEngine:0", vxcf::view(uid));
    // Object values read through get arrive with a reference that belongs to the caller, so the
    // uid here and the icon below are released after use.
    CFRelease(uid);
    CFURLRef icon = nullptr;
    ASSERT_EQ(kAudioHardwareNoError, host->get(3, global(kAudioDevicePropertyIcon), icon));
    EXPECT_EQ(fs::path(VX_DRIVER_BUNDLE) / "Contents/Resources/DeviceIcon.icns", fs::path(CFURLGetFileSystemPath(icon)));
    CFRelease(icon);
    // Found under folder_ because SetUp pointed XDG_RUNTIME_DIR there before the plug-in was
    // loaded.
    EXPECT_TRUE(fs::exists(folder_ / "voxtrel" / "com.apple.coreaudiod.vx.driver.get"));
    // The first host has to end before the next load, which stands for the daemon's restart.
    host.reset();

    // Stored values come back on the next load, as they do after a daemon restart.
    auto storage = std::make_shared<asp::FileStorage>(folder_ / "storage.plist", "Plug-In.com.quillmere.voxtrel.driver");
    // Both values are in place before the plug-in is loaded with this storage, and both differ
    // from what the first load showed.
    storage->write("channels", fnd::Value(5));
    storage->write("box acquired", fnd::Value(false));
    host = asp::PlugInHost::loadBundle(VX_DRIVER_BUNDLE, {storage}, &error);
    ASSERT_TRUE(host) << error;
    ASSERT_EQ(kAudioHardwareNoError, host->initialize());
    // With the box not acquired, the device disappears from the owned objects and from the device
    // list, while the box itself stays so that it can be acquired again.
    EXPECT_EQ((std::vector<AudioObjectID>{2}), ids(*host, 1, kAudioObjectPropertyOwnedObjects));
    EXPECT_TRUE(ids(*host, 1, kAudioPlugInPropertyDeviceList).empty());
    AudioStreamBasicDescription format{};
    // The stream still answers by its identifier although its device is no longer listed, which
    // lets the stored channel count be read.
    ASSERT_EQ(kAudioHardwareNoError, host->get(8, global(kAudioStreamPropertyVirtualFormat), format));
    EXPECT_EQ(5u, format.mChannelsPerFrame);
    // Five channels of 4 bytes each make a frame of 20 bytes.
    EXPECT_EQ(20u, format.mBytesPerFrame);

    // Acquiring the box again is written back to the file.
    const UInt32 acquired = 1;
    ASSERT_EQ(kAudioHardwareNoError, host->set(2, global(kAudioBoxPropertyAcquired), acquired));
    // A second FileStorage on the same path is used to read what reached the file, not what the
    // first object may hold in memory.
    EXPECT_TRUE(*asp::FileStorage(folder_ / "storage.plist", "Plug-In.com.quillmere.voxtrel.driver").read("box acquired") ==
                fnd::Value(true));
    // The change must also be announced for the box, not just stored, so that clients of the host
    // learn of it.
    ASSERT_TRUE(host->waitForPropertyChange(2, kAudioBoxPropertyAcquired, 10.0));
}

TEST_F(BundleTest, BundlesThatCannotBeLoadedSayWhy) {
    // Writes only an Info.plist and an empty MacOS folder. No library is ever placed there, so a
    // plist with a complete factory entry still cannot load.
    auto makeBundle = [&](const std::string& name, const std::string& info) {
        fs::create_directories(folder_ / name / "Contents/MacOS");
        std::ofstream(folder_ / name / "Contents/Info.plist") << info;
        return folder_ / name;
    };
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
    };
    // The two tables work together: the plug-in type lists factory "F", and "F" names the function
    // to call, Voxtrel_Create. A loader needs both to get from the type to the symbol.
    const std::string factories =
        "<key>CFPlugInFactories</key><dict><key>F</key><string>Voxtrel_Create</string></dict>"
        "<key>CFPlugInTypes</key><dict><key>443ABAB8-E7B3-491A-B985-BEB9187030DB</key><array><string>F</string></array></dict>";
    // The first folder is never created, so there is no Info.plist to read. The others have one
    // and differ in the executable's name or in whether the factory tables are there.
    const std::pair<std::string, fs::path> cases[] = {
        {"no Info.plist", folder_ / "empty.driver"},
        {"executable outside the bundle", makeBundle("escape.driver", plist("<key>CFBundleExecutable</key><string>../../x.so</string>" + factories))},
        {"no factory", makeBundle("nofactory.driver", plist("<key>CFBundleExecutable</key><string>x.so</string>"))},
        {"no library", makeBundle("nolib.driver", plist("<key>CFBundleExecutable</key><string>x.so</string>" + factories))},
    };
    for (const auto& [what, path] : cases) {
        // Declared inside the loop, so a message left by one case cannot pass for the reason of
        // the next.
        std::string error;
        EXPECT_FALSE(asp::PlugInHost::loadBundle(path, {}, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

}  // namespace
