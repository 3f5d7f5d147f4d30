/*
 * Exercises turning property list text into a HardwareConfiguration, finding the file it is loaded
 * from, and building a simulated audio server from the defaults. Tests of the text feed small XML
 * fragments through the string wrappers and the parse helper, which gives back either a
 * configuration or an error text to search. Tests that touch the disk work inside a temporary
 * folder removed at scope end. The path test also changes a process-wide environment variable, so
 * it has to put the old state back before it returns.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"

using namespace ca;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
        // named string and can't be given a literal or a const path.
        std::string tmpl = (fs::temp_directory_path() / "vx-hardware-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing on a filesystem error, since an
        // exception leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& path() const { return root_; }

private:
    fs::path root_;
};

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

std::string devices(const std::string& entries) { return plist("<dict><key>Devices</key><array>" + entries + "</array></dict>"); }

// Two stages can fail here: text that is no property list gets the fixed message below, while a
// readable list with wrong contents gets the message written by fromPropertyList. Either way the
// result is empty and the reason is in error.
std::optional<HardwareConfiguration> parse(const std::string& xml, std::string& error) {
    auto value = fnd::parsePropertyList(xml);
    if (!value) {
        error = "no property list";
        return std::nullopt;
    }
    return HardwareConfiguration::fromPropertyList(*value, error);
}

}  // namespace

// Device "a" carries nothing but a UID and shows what is filled in when keys are absent. Device
// "b" sets the optional keys, mixing real and integer numbers in its sample rates, so 44100 as a
// real and 48000 as an integer must both be read.
TEST(HardwareConfiguration, ReadsEveryKeyOfTheLayout) {
    const std::string xml = plist(R"(<dict>
      <key>Default Output</key><string>b</string>
      <key>Alert Output</key><string>a</string>
      <key>Devices</key><array>
        <dict><key>UID</key><string>a</string></dict>
        <dict>
          <key>UID</key><string>b</string>
          <key>Manufacturer</key><string>Maker</string>
          <key>Name</key><string>Box</string>
          <key>Buffer Size</key><integer>256</integer>
          <key>Sample Rate</key><real>48000</real>
          <key>Sample Rates</key><array><real>44100</real><integer>48000</integer></array>
          <key>Sample Rate Settable</key><false/>
          <key>Input</key><dict><key>Channels</key><integer>1</integer></dict>
          <key>Output</key><dict>
            <key>Channels</key><array><integer>2</integer><integer>6</integer></array>
            <key>Safety Offset</key><integer>12</integer>
            <key>Latency</key><integer>34</integer>
            <key>Data Source</key><integer>1769173099</integer>
            <key>Volumes</key><dict><key>1</key><real>0.25</real><key>2</key><real>1</real></dict>
            <key>Mutes</key><dict><key>0</key><true/></dict>
            <key>Preferred Stereo Pair</key><array><integer>3</integer><integer>4</integer></array>
          </dict>
        </dict>
      </array></dict>)");
    std::string error;
    auto c = parse(xml, error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->defaultOutputUID, "b");
    EXPECT_EQ(c->alertOutputUID, "a");
    // The size is asserted rather than expected because the lines below index both entries.
    ASSERT_EQ(c->devices.size(), 2u);
    EXPECT_EQ(c->devices[0].name, "a");  // the UID when no name is given
    EXPECT_TRUE(c->devices[0].output.streams.empty());
    const auto& b = c->devices[1];
    EXPECT_EQ(b.manufacturer, "Maker");
    EXPECT_EQ(b.name, "Box");
    EXPECT_EQ(b.bufferFrameSize, 256u);
    EXPECT_EQ(b.nominalSampleRate, 48000);
    EXPECT_EQ(b.availableSampleRates, (std::vector<Float64>{44100, 48000}));
    EXPECT_FALSE(b.sampleRateSettable);
    // Channels takes two forms: a lone integer describes one stream, here 1 channel, and an array
    // gives one stream per element, here 2 and then 6 channels.
    EXPECT_EQ(b.input.streams, (std::vector<UInt32>{1}));
    EXPECT_EQ(b.output.streams, (std::vector<UInt32>{2, 6}));
    EXPECT_EQ(b.output.safetyOffset, 12u);
    EXPECT_EQ(b.output.latency, 34u);
    // The file holds the four-character code as a decimal integer: 1769173099 is 0x6973706B, whose
    // bytes are the letters i, s, p, k.
    EXPECT_EQ(b.output.dataSource, fourCC("ispk"));
    // Property list dictionary keys are text, so the channel numbers "1" and "2" must come back as
    // integers. Both volumes are exact in binary floating point, which makes plain equality sound
    // here.
    EXPECT_EQ(b.output.volumes, (std::map<UInt32, Float32>{{1, 0.25f}, {2, 1.0f}}));
    EXPECT_EQ(b.output.mutes, (std::map<UInt32, bool>{{0, true}}));
    EXPECT_EQ(b.output.preferredStereoPair, (std::array<UInt32, 2>{3, 4}));
}

TEST(HardwareConfiguration, AMistakeIsNamedAndRejectsTheWholeFile) {
    // One wrong document and a fragment its error text must contain. Matching a fragment leaves
    // the rest of the wording free to change.
    struct Case {
        const char* xml;
        const char* mentions;
    };
    const std::string good = "<dict><key>UID</key><string>ok</string></dict>";
    // The rows go from the root inwards: root type, device list, single device, then the keys
    // within a device. Messages count devices from 1, so a repeated UID in the second entry is
    // reported as "device 2" although the first entry is fine. The Volumes rows cover a key that
    // is not a number and a value of 2, and the stereo pair row has one channel in place of two.
    const Case cases[] = {
        {"<array/>", "dictionary"},
        {"<dict/>", "\"Devices\""},
        {"<dict><key>Devices</key><string>x</string></dict>", "\"Devices\""},
        {"<dict><key>Devices</key><array><string>x</string></array></dict>", "device 1"},
        {"<dict><key>Devices</key><array><dict/></array></dict>", "\"UID\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string></string></dict></array></dict>", "\"UID\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>ok</string></dict>"
         "<dict><key>UID</key><string>ok</string></dict></array></dict>",
         "device 2"},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string><key>Output</key><dict>"
         "<key>Channels</key><integer>-2</integer></dict></dict></array></dict>",
         "\"Channels\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string><key>Output</key><dict>"
         "<key>Channels</key><real>1.5</real></dict></dict></array></dict>",
         "\"Channels\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string><key>Output</key><dict>"
         "<key>Volumes</key><dict><key>main</key><real>0.5</real></dict></dict></dict></array></dict>",
         "\"Volumes\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string><key>Output</key><dict>"
         "<key>Volumes</key><dict><key>0</key><real>2</real></dict></dict></dict></array></dict>",
         "\"Volumes\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string><key>Output</key><dict>"
         "<key>Preferred Stereo Pair</key><array><integer>1</integer></array></dict></dict></array></dict>",
         "\"Preferred Stereo Pair\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string>"
         "<key>Sample Rate</key><string>fast</string></dict></array></dict>",
         "\"Sample Rate\""},
        {"<dict><key>Devices</key><array><dict><key>UID</key><string>u</string>"
         "<key>Sample Rate Settable</key><integer>1</integer></dict></array></dict>",
         "\"Sample Rate Settable\""},
        {"<dict><key>Default Output</key><integer>3</integer><key>Devices</key><array/></dict>", "\"Default Output\""},
    };
    for (const auto& c : cases) {
        std::string error;
        // These go through plist and not devices, because several rows need a root or a device
        // list that is itself wrong.
        EXPECT_FALSE(parse(plist(c.xml), error)) << c.xml;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.xml << " gave: " << error;
    }
    // A valid device through the same helper must pass; otherwise a parser that refused everything
    // would satisfy the loop above.
    std::string error;
    EXPECT_TRUE(parse(devices(good), error)) << error;
}

// Three failures must each give the default devices: no file, a file that is no property list, and
// a list whose device lacks its UID.
TEST(HardwareConfiguration, LoadFallsBackToTheDefaultConfiguration) {
    TempFolder temp;
    const auto defaults = HardwareConfiguration::defaultConfiguration();
    EXPECT_EQ(HardwareConfiguration::load(temp.path() / "missing.plist").devices, defaults.devices);

    const auto broken = temp.path() / "broken.plist";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(broken) << "not a property list";
    EXPECT_EQ(HardwareConfiguration::load(broken).devices, defaults.devices);
    std::ofstream(broken, std::ios::trunc) << devices("<dict/>");
    EXPECT_EQ(HardwareConfiguration::load(broken).devices, defaults.devices);

    const auto good = temp.path() / "good.plist";
    std::ofstream(good) << devices("<dict><key>UID</key><string>only</string></dict>");
    const auto loaded = HardwareConfiguration::load(good);
    ASSERT_EQ(loaded.devices.size(), 1u);
    // A UID that differs from the defaults shows that the file was used and not the fallback.
    EXPECT_EQ(loaded.devices[0].uid, "only");
}

TEST(HardwareConfiguration, TheFileLivesInTheDataFolder) {
    TempFolder temp;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied before setenv runs, since changing the environment may invalidate the
    // pointer returned by getenv.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    // Expectations are used here rather than assertions, so a mismatch doesn't leave the test
    // before the variable is restored.
    EXPECT_EQ(hardwareConfigurationPath(), temp.path() / "Voxtrel" / "Simulated Audio Hardware.plist");
    EXPECT_EQ(audioServerSettingsPath(), temp.path() / "Voxtrel" / "Simulated Audio Server Settings.plist");
    // Once the folder with the suffix exists, both paths must move into it. They were already
    // asked for above, so an answer remembered from the first call would fail here.
    fs::create_directory(temp.path() / "Voxtrel.nosync");
    EXPECT_EQ(hardwareConfigurationPath(), temp.path() / "Voxtrel.nosync" / "Simulated Audio Hardware.plist");
    EXPECT_EQ(audioServerSettingsPath(), temp.path() / "Voxtrel.nosync" / "Simulated Audio Server Settings.plist");
    // An unset variable and an empty one are different states, so the old pointer decides between
    // setting and unsetting.
    if (old) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST(HardwareConfiguration, TheDefaultMachine) {
    ScopedSimulatedAudioServer sim(HardwareConfiguration::defaultConfiguration());
    std::vector<UInt32> ids;
    // The audio object calls take no server argument; they reach the simulated one because sim is
    // in scope, so it must stay alive to the end of the test.
    ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject,
                                         {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0}, nullptr,
                                         ids),
              0);
    // Asserted because ids[0] and ids[2] are read below.
    ASSERT_EQ(ids.size(), 3u);
    std::string text;
    const auto global = [](AudioObjectPropertySelector s) {
        return AudioObjectPropertyAddress{s, kAudioObjectPropertyScopeGlobal, 0};
    };
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], global(kAudioObjectPropertyManufacturer), nullptr, text), 0);
    EXPECT_EQ(text, "Apple Inc.");
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], global(kAudioObjectPropertyName), nullptr, text), 0);
    EXPECT_EQ(text, "Built-in Output");
    UInt32 defaultOutput = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, global(kAudioHardwarePropertyDefaultOutputDevice),
                                         nullptr, defaultOutput),
              0);
    // The default output is compared by object id, which ties it to the first published device,
    // the one whose name was just checked.
    EXPECT_EQ(defaultOutput, ids[0]);
    // The headset has volume per channel only, as many USB devices do.
    const AudioObjectPropertyAddress mainVolume{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0};
    // Element 0 is the main control and element 1 the first channel, so the same selector and
    // scope must be absent on one and present on the other.
    EXPECT_FALSE(AudioObjectHasProperty(ids[2], mainVolume));
    EXPECT_TRUE(AudioObjectHasProperty(ids[2], {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 1}));
}
