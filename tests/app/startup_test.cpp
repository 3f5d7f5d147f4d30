// The delegate's start-up in its three phases, launch by launch: what runs before what, the
// start preset, the launch modifiers, the version check, the folders and files older versions
// left, the virtual device, the quit key and a machine without an output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "devices/OutputVolume.h"
#include "devices/SampleRate.h"
#include "model/PresetManager.h"
#include "model/SettingsVocabulary.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedCoding.h"
#include "shell/Migration.h"
#include "tests/app/StartupTestSupport.h"
#include "tests/platform/audiotoolbox/AudiotoolboxTestSupport.h"
#include "themes/ThemeModel.h"

using namespace startuptest;
using ::testing::ElementsAre;

namespace {

// Fixture for the start-up tests. It replaces the process exit with a recorder, so code that quits
// the app leaves its status in `exits` and the test goes on to check it. The helpers prepare what
// a launch finds on disk and in the shared settings.
class StartupTest : public EngineTest {
protected:
    StartupTest() : exit_([this](int status) { exits.push_back(status); }) {}

    // The stream is a temporary, so the text is written and the file closed by the end of the
    // statement; a launch started right after sees the whole file. Missing parent folders are made
    // on the way, so callers can name a deep path directly.
    static void touch(const fs::path& file, const std::string& text = "x") {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The write reports failure by a true result, hence ASSERT_FALSE. A fatal failure in here
    // returns from this helper alone; the calling test carries on with the file missing.
    static void writePlist(const fs::path& file, const fnd::Value& value) {
        fs::create_directories(file.parent_path());
        ASSERT_FALSE(fnd::writeFileAtomically(file, *fnd::writeXMLPropertyList(value)));
    }
    // Gives no value for a key that was not stored, which lets a test tell an absent setting from
    // one that holds false.
    static std::optional<fnd::Value> setting(const std::string& key) { return sharedDefaults().value(key); }
    // Stores the flag a first launch leaves behind, so the launch under test skips the
    // first-launch steps. The tests call it once their Launch exists and before start-up runs.
    static void notFirstLaunch() { sharedDefaults().set("FirstLaunchCheck", fnd::Value(true), false); }

    // Declared before exit_ on purpose: members are destroyed in reverse order, so the handler
    // that writes into this vector is gone before the vector is.
    std::vector<int> exits;
    fnd::ScopedExitFunction exit_;
};

// MARK: phase order

TEST_F(StartupTest, PhasesRunInOrderTheEngineWaitsForTheDriverAndTheSetUpRunsOnce) {
    Launch launch;
    // The registry names the unit "Delay Pro 2" while the stored list below calls the same unit
    // "Delay Pro". The name in the installed list therefore tells which source filled it: "Delay
    // Pro" before the scan has run, "Delay Pro 2, Flutter" after it.
    atbtest::ScopedRegistry registry({atbtest::entry("aufx", "dlay", "Acme", "Acme: Delay Pro 2"),
                                      atbtest::entry("aumf", "flut", "WowF", "Wow: Flutter")});
    notFirstLaunch();
    Launch::storeAudioUnits({{{atb::fourCC("aufx"), atb::fourCC("dlay"), atb::fourCC("Acme"), 0, 0}, "Delay Pro", "Acme"}});
    auto morning = Launch::presetNamed("Morning");
    morning->shortcuts->mainButtonKeyCode = 18;
    morning->shortcuts->mainButtonModifier = kCommand;
    Launch::storePreset(morning);
    // Without the class names the preset's shortcut could not be read back: start-up must
    // install them before it reads a preset.
    fnd::setUnarchiveClass("Voxtrel_Pro.ShortcutWrapper", "Voxtrel_Pro.ShortcutWrapper");
    // The source and the setting that selects it give the set-up one MIDI port to open. The port
    // count in the "driver ready" entry then proves that MIDI was connected before the driver
    // check reported.
    launch.midi->addSource("Keys");
    sharedDefaults().set("MIDI Devices", fnd::Value(fnd::Array{"Keys"}), false);

    // init alone must leave the later phases untouched: no recorded call, no defaults loaded and
    // no main window. A step moved forward into init shows up in the three checks that follow.
    ASSERT_TRUE(launch.init());
    EXPECT_TRUE(launch.calls.empty());
    EXPECT_FALSE(defaultsLoaded());
    EXPECT_EQ(mainWindowPort(), nullptr);
    // From the scan's queueing on, the recording window stands in for the one start-up made, so
    // that what the set-up asks of the window is seen.
    launch.onScanQueued = [&] {
        EXPECT_TRUE(mainMenuWindow());
        EXPECT_EQ(mainWindowPort(), mainMenuWindow().get()) << "the window start-up made is the main window";
        neighbours.window = true;
    };
    launch.finishLaunching();

    // The order is the point of this check. The window comes first, the stored units are listed
    // next, and the driver check comes last, at a time when the MIDI port is open and no engine
    // has been started.
    EXPECT_THAT(launch.calls,
                ElementsAre("window", "stored audio units: Delay Pro", "driver ready; MIDI ports 1; engines 0"));
    EXPECT_TRUE(defaultsLoaded());
    EXPECT_TRUE(shortcuts::ShortcutValidator::shared().allowAnyShortcutWithOptionModifier);
    EXPECT_TRUE(launch.delegate->applicationSetupStarted);
    EXPECT_EQ(currentPreset()->name, "Morning");
    EXPECT_EQ(currentPreset()->shortcuts->mainButtonKeyCode, 18u);
    EXPECT_THAT(neighbours.calls, ElementsAre("reloadPresetButtons", "rebuild Morning effects", "reloadPresetButtons", "reloadMainMenu"));
    EXPECT_EQ(launch.scans(), 1) << "the catalogue is scanned on its own queue";
    EXPECT_EQ(unitNames(installedAudioUnits()), "Delay Pro");

    // A second set-up does nothing.
    launch.delegate->applicationSetup();
    // Three is the number of entries the first set-up recorded, so an unchanged size means the
    // repeated call added none. The scan count, the preset list and the engine launches are held
    // to the same rule.
    EXPECT_EQ(launch.calls.size(), 3u);
    EXPECT_EQ(launch.scans(), 1);
    EXPECT_EQ(Launch::presetNames(), std::vector<std::string>{"Morning"});
    EXPECT_EQ(launch.services.launches(), 0);

    // The driver's success connects, and only now the engine hears of the preset.
    launch.delegate->driverReady();
    ASSERT_TRUE(pumpUntil(main, [] { return sharedEngineConnection()->connected && sharedEngineConnection()->presetLoaded; }));
    EXPECT_EQ(launch.services.launches(), 1);

    // What the scan finds takes the stored units' place.
    launch.runScans();
    // Running the scan is not enough: its result reaches the installed list through the main
    // queue, so that queue is pumped before the names are compared.
    main.pump();
    EXPECT_EQ(unitNames(installedAudioUnits()), "Delay Pro 2, Flutter");
}

// On a machine without the plug-in the driver check installs the bundle's and waits for its
// device; the engine is contacted only once the device is there.
TEST_F(StartupTest, OnAFreshMachineTheEngineIsContactedOnlyOnceTheInstalledDriverPublishedItsDevice) {
    // A speaker is the one device here, so no virtual device exists when the launch begins. The
    // assertion on engineDevice() below secures that starting point; without it the later check
    // for a known device would prove nothing.
    ca::HardwareConfiguration machine;
    machine.devices = {devicetest::builtInSpeaker()};
    Launch launch(machine, ca::ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder);
    launch.connectWhenReady = true;
    launch.midi->addSource("Keys");
    sharedDefaults().set("MIDI Devices", fnd::Value(fnd::Array{"Keys"}), false);
    ASSERT_EQ(engineDevice().id, ca::kAudioObjectUnknown);

    launch.run();
    // The set-up has finished by now, yet the engine count must still be 0, because the driver's
    // device has not appeared. The polling loop below moves the clock until it does.
    EXPECT_EQ(launch.services.launches(), 0);
    ASSERT_TRUE(pumpUntil(main, [&] {
        main.advance(1.0);  // the device is looked for once a second
        return sharedEngineConnection()->connected && sharedEngineConnection()->presetLoaded;
    }));
    EXPECT_NE(engineDevice().id, ca::kAudioObjectUnknown);
    EXPECT_THAT(launch.calls, ElementsAre("window", "stored audio units: none", "driver ready; MIDI ports 1; engines 0"));
    EXPECT_EQ(mainWindowPort(), mainMenuWindow().get());
    EXPECT_EQ(launch.services.launches(), 1);
}

// MARK: the start preset

TEST_F(StartupTest, TheStartPresetFollowsTheRateTheLaunchPresetAndTheLastLoadedOne) {
    // The fields of a stored preset that take part in the choice. A rate of 0 binds the preset to
    // no sample rate.
    struct Preset {
        std::string name;
        bool launch = false;
        double rate = 0;
    };
    struct Case {
        const char* what;
        std::vector<Preset> presets;  // listed in name order
        std::optional<fnd::Value> lastLoaded;
        double outputRate;
        std::string expected;
    };
    // The cases pin the order of precedence: bound rate, launch preset, last loaded preset, first
    // in the list. With A as launch preset and B bound to 48000, an output at 48000 gives B, while
    // the same two presets at 44100 give A. An output that reports 0 Hz is matched as 44100, so a
    // preset bound to 44100 wins there.
    const std::vector<Case> cases = {
        {"a rate-bound preset beats the launch preset", {{"A", true}, {"B", false, 48000}}, {}, 48000, "B"},
        {"the first of two bound presets", {{"A"}, {"B", false, 48000}, {"C", false, 48000}}, {}, 48000, "B"},
        {"0 Hz counts as 44100", {{"A", true}, {"B", false, 44100}}, {}, 0, "B"},
        {"a bound preset at another rate", {{"A", true}, {"B", false, 48000}}, {}, 44100, "A"},
        {"the launch preset beats the last loaded one", {{"A"}, {"B", true}}, fnd::Value("A"), 44100, "B"},
        {"the last loaded preset", {{"A"}, {"B"}}, fnd::Value("B"), 44100, "B"},
        {"a deleted last loaded preset falls to the first", {{"A"}, {"B"}}, fnd::Value("Gone"), 44100, "A"},
        {"a last loaded preset that is no text", {{"A"}, {"B"}}, fnd::Value(7), 44100, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto machine = standardMachine();
        // The first device of the standard machine is the output whose rate the choice looks at;
        // the second one, changed in other tests, is the virtual device.
        machine.devices[0].nominalSampleRate = c.outputRate;
        Launch launch(machine);
        notFirstLaunch();
        // Leaves the setting out altogether when the case names none, which is a different
        // situation from a stored name that matches no preset or a value that is not text.
        if (c.lastLoaded) sharedDefaults().set("lastLoadedPreset", c.lastLoaded, false);
        for (const auto& p : c.presets) {
            auto preset = Launch::presetNamed(p.name);
            preset->isLaunchPreset = p.launch;
            preset->autoLoadWithSampleRate = p.rate;
            Launch::storePreset(preset);
        }
        launch.run();
        EXPECT_EQ(currentPreset()->name, c.expected);
        EXPECT_EQ(currentPresetID(), currentPreset()->id);
        EXPECT_EQ(currentPreset(), presetManager().presetForID(currentPresetID())) << "the listed preset itself";
    }
}

// An empty preset list has to end with one stored preset, whether or not this is the first launch.
// Both ways are run because a first launch does extra work with the default output, and the
// outcome must be the same.
TEST_F(StartupTest, WithoutPresetsTheDefaultPresetIsStoredAndCurrentOnTheSystemDevice) {
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "first launch" : "later launch");
        Launch launch;
        if (!first) notFirstLaunch();
        launch.run();
        EXPECT_EQ(Launch::presetNames(), std::vector<std::string>{"Default Preset"});
        EXPECT_EQ(currentPreset()->name, "Default Preset");
        EXPECT_EQ(currentPreset()->associatedOutputUID, getCurrentSystemDevice().getUID());
        // Reads the file back from disk and rebuilds the preset from it. The checks above look at
        // the preset in memory, which could carry the device although the saved file lacks it.
        const auto stored = fnd::readPropertyListFile(Launch::presetsFolder() / "Default Preset.plist");
        ASSERT_TRUE(stored && stored->dictionary());
        EXPECT_EQ(presetStructFromDictionary({{"Default Preset", *stored->dictionary()}}).at(0)->associatedOutputUID,
                  getCurrentSystemDevice().getUID());
    }
}

// MARK: launch modifiers

TEST_F(StartupTest, LaunchModifiersSwitchTheDebugLogAndTheReadingOfPresets) {
    struct Case {
        appkit::EventModifierFlags flags;
        bool debugLog;
        bool presetsRead;
    };
    // Option alone turns the debug log on; adding Shift or Command turns that off again. Command
    // together with Option makes start-up pass over the stored presets, with or without Shift,
    // while Command alone still reads them.
    const std::vector<Case> cases = {
        {kOption, true, true},
        {kOption | kShift, false, true},
        {0, false, true},
        {kCommand, false, true},
        {kCommand | kOption, false, false},
        {kCommand | kOption | kShift, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Launch launch;
        notFirstLaunch();
        launch.modifiers = c.flags;
        Launch::storePreset(Launch::presetNamed("A"));
        Launch::storePreset(Launch::presetNamed("B"));
        {
            // The capture lives in this inner block, so it covers both launch phases and has ended
            // before the preset names are compared. The log switch is checked between the phases
            // because init is what reads the modifiers for it.
            devicetest::LogCapture quiet;  // the debug log's lines go here
            ASSERT_TRUE(launch.init());
            EXPECT_EQ(debugLogEnabled(), c.debugLog);
            launch.finishLaunching();
        }
        const auto names = Launch::presetNames();
        if (c.presetsRead) {
            EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"Default Preset"}) << "no preset file was read";
            EXPECT_EQ(currentPreset()->name, "Default Preset");
        }
    }
}

// MARK: phase 1: versions, older folders and files

TEST_F(StartupTest, ANewBuildNumberClearsTheOlderLogsOnceAndIsStored) {
    // Both launches share this home, so the second one finds the folders and settings the first
    // one left. A Launch made without it, as in the loop further down, does not see them.
    auto home = std::make_shared<vxtest::ScopedHome>();
    std::uint32_t build = 0;
    {
        Launch first(standardMachine(), ca::ScopedSimulatedAudioServer::PlugIns::None, home);
        build = bundleVersion().second;
        // A stored value that is not usable counts as 0, so the build must be above 0 for such a
        // value to look like an older version. With a build of 0 the loop below would test
        // nothing.
        ASSERT_GT(build, 0u);
        touch(Launch::dataFolder() / "Logs.nosync" / "old.log");
        ASSERT_TRUE(first.init());
        EXPECT_FALSE(fs::exists(Launch::dataFolder() / "Logs.nosync"));
        EXPECT_EQ(setting("LastLoadedVersion"), fnd::Value(build));
        // Puts the settings on disk before the first launch goes away, so that the second launch
        // in the same home reads the stored build number.
        writeDefaultsFile();
    }
    Launch second(standardMachine(), ca::ScopedSimulatedAudioServer::PlugIns::None, home);
    touch(Launch::dataFolder() / "Logs.nosync" / "new.log");
    ASSERT_TRUE(second.init());
    EXPECT_TRUE(fs::exists(Launch::dataFolder() / "Logs.nosync" / "new.log")) << "the same build deletes nothing";

    // A stored number that is no unsigned 32-bit number counts as 0.
    for (const fnd::Value& stored : {fnd::Value(std::to_string(build)), fnd::Value(-1), fnd::Value(4294967296LL)}) {
        Launch launch;
        sharedDefaults().set("LastLoadedVersion", stored, false);
        touch(Launch::dataFolder() / "Logs.nosync" / "old.log");
        ASSERT_TRUE(launch.init());
        EXPECT_FALSE(fs::exists(Launch::dataFolder() / "Logs.nosync"));
        EXPECT_EQ(setting("LastLoadedVersion"), fnd::Value(build));
    }
}

// The default output is a device added at the end of the list, not the first one, so a first
// launch that simply took the first output would fail here. The second launch in the same home
// then has to find the stored flag and no longer count as the first.
TEST_F(StartupTest, FirstLaunchTakesTheDefaultOutputForTheSettingsTheHistoryAndTheDefaultPreset) {
    auto machine = standardMachine();
    auto usb = devicetest::device("usb", {}, {2});
    // 0.25 can be held exactly in a float, so the volume read back from the virtual device can be
    // compared for equality.
    usb.output.volumes = {{0, 0.25f}};
    machine.devices.push_back(usb);
    machine.defaultOutputUID = "usb";
    auto home = std::make_shared<vxtest::ScopedHome>();
    {
        Launch launch(machine, ca::ScopedSimulatedAudioServer::PlugIns::None, home);
        launch.run();
        EXPECT_TRUE(firstLaunch());
        EXPECT_EQ(setting("FirstLaunchCheck"), fnd::Value(true));
        EXPECT_EQ(setting("Output Device"), fnd::Value("usb"));
        EXPECT_EQ(getPriorityOutput().getUID(), "usb") << "the output history starts with it";
        EXPECT_EQ(presetManager().presetForName("Default Preset")->associatedOutputUID, "usb");
        EXPECT_EQ(readOutputVolume(engineDevice().id), 0.25f) << "the virtual device takes the output's volume";
        writeDefaultsFile();
    }
    Launch later(machine, ca::ScopedSimulatedAudioServer::PlugIns::None, home);
    ASSERT_TRUE(later.init());
    EXPECT_FALSE(firstLaunch());
}

// The data folder an older version kept in Documents moves to the Library folder, by file
// operations whatever the path holds, and never into a folder that is there already.
TEST_F(StartupTest, AnOlderDocumentsFolderMovesOnlyWhereNothingIsInTheWay) {
    struct Case {
        const char* what;
        std::vector<std::string> documentsFolders;
        std::string inTheWay;  // what the data folder holds already; "" for no data folder
        std::string moved;  // the Documents folder that ends in the Library folder; "" for none
    };
    const std::vector<Case> cases = {
        {"moved", {"Voxtrel"}, "", "Voxtrel"},
        {"the .nosync folder first", {"Voxtrel", "Voxtrel.nosync"}, "", "Voxtrel.nosync"},
        {"a folder in the way", {"Voxtrel"}, "Settings/mine", ""},
        // The one-copy lock is made before this step; a folder holding only it counts as empty.
        {"a folder holding only the lock", {"Voxtrel"}, ".one-copy.lock", "Voxtrel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Launch launch;
        // The quotes and the space are deliberate: a path pasted into a shell command would fall
        // apart here, while file operations take it as it is.
        const fs::path documents = launch.home->path() / "My \"Documents\"";
        const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
        // Copied into a string before the variable is changed, because the pointer from getenv may
        // no longer be valid after setenv. The flag whether it was set at all is kept in `saved`,
        // so an unset variable is unset again and not left empty.
        const std::string previous = saved ? saved : "";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        touch(documents / "Voxtrel Helper" / "helper");
        // Names the preset file after the folder it lies in, which shows later which folder was
        // moved. With both "Voxtrel" and "Voxtrel.nosync" present, the data folder must end up
        // with Presets/Voxtrel.nosync.plist.
        for (const auto& folder : c.documentsFolders) touch(documents / folder / "Presets" / (folder + ".plist"));
        if (!c.inTheWay.empty()) touch(Launch::dataFolder() / c.inTheWay);

        devicetest::LogCapture log(true);
        ASSERT_TRUE(launch.init());
        const auto lines = log.lines();
        saved ? setenv("XDG_DOCUMENTS_DIR", previous.c_str(), 1) : unsetenv("XDG_DOCUMENTS_DIR");

        EXPECT_FALSE(fs::exists(documents / "Voxtrel Helper"));
        if (c.moved.empty()) {
            EXPECT_TRUE(fs::exists(documents / "Voxtrel" / "Presets" / "Voxtrel.plist"));
            EXPECT_TRUE(fs::exists(Launch::dataFolder() / "Settings" / "mine"));
            // Moving a folder onto an existing one can place it inside the target. This check
            // rules out that the Documents folder ended up nested in the data folder.
            EXPECT_FALSE(fs::exists(Launch::dataFolder() / "Voxtrel"));
            EXPECT_THAT(lines, testing::Contains(testing::StartsWith("Documents folder kept: ")));
        } else {
            EXPECT_FALSE(fs::exists(documents / c.moved));
            EXPECT_TRUE(fs::exists(Launch::dataFolder() / "Presets" / (c.moved + ".plist")));
            if (!c.inTheWay.empty()) {
                EXPECT_TRUE(fs::exists(Launch::dataFolder() / c.inTheWay));
            }
        }
    }
}

// The shipped themes replace the user's copies of them; the user's own themes stay; the
// "Theme" setting falls back to "Modern" when it names no theme.
TEST_F(StartupTest, ShippedThemesAreCopiedAndTheThemeSettingNamesALoadedTheme) {
    const auto shipped = fnd::readPropertyListFile(fs::path(VX_BUNDLE_DIR) / "Contents/Resources/Themes/Modern.plist");
    ASSERT_TRUE(shipped && shipped->dictionary());
    const fnd::Dictionary mine = {{"Element Options", fnd::Dictionary{{"Show Header", false}}}};
    struct Case {
        fnd::Value theme;
        std::string expected;
    };
    // Besides a loaded theme and a missing one, the cases hold a name with "../" that points out
    // of the themes folder to a settings file, and a number in place of text. Neither may be taken
    // as a theme, so both give "Modern".
    for (const auto& c : std::vector<Case>{{fnd::Value("Mine"), "Mine"},
                                           {fnd::Value("Gone"), "Modern"},
                                           {fnd::Value("../Settings/Voxtrel Defaults"), "Modern"},
                                           {fnd::Value(3), "Modern"}}) {
        SCOPED_TRACE(c.expected);
        Launch launch;
        // The user's "Modern" differs visibly from the shipped one, so finding the shipped
        // contents afterwards proves that the copy was replaced and not merely left alone.
        writePlist(themesFolderPath() / "Modern.plist", fnd::Value(fnd::Dictionary{{"edited", true}}));
        writePlist(themesFolderPath() / "Mine.plist", fnd::Value(mine));
        sharedDefaults().set("Theme", c.theme, false);
        ASSERT_TRUE(launch.init());
        EXPECT_EQ(fnd::readPropertyListFile(themesFolderPath() / "Modern.plist"), shipped);
        EXPECT_EQ(fnd::readPropertyListFile(themesFolderPath() / "Mine.plist"), fnd::Value(mine));
        EXPECT_EQ(currentThemeName(), c.expected);
        EXPECT_EQ(fnd::Value(currentTheme()), c.expected == "Mine" ? fnd::Value(mine) : *shipped);
    }
}

// MARK: the virtual device

TEST_F(StartupTest, TheVirtualDeviceTakesTheRateOfTheCurrentOutputWithinItsRange) {
    struct Case {
        const char* what;
        std::string output;  // of the preset; "" for the placeholder
        double engineRate;
        double expected;
    };
    // Where the rate has to change, the virtual device starts at another one: 44100 becomes 48000
    // for "studio", and 48000 becomes 44100 for the placeholder. For "fast" the output's 192000
    // must not be taken over, so the device is still at 44100 afterwards.
    const std::vector<Case> cases = {
        {"192000 is beyond the range", "fast", 44100, 44100},
        {"48000 is set", "studio", 44100, 48000},
        {"the placeholder gives 44100", "", 48000, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto machine = standardMachine();
        machine.devices[1].nominalSampleRate = c.engineRate;
        auto fast = devicetest::device("fast", {}, {2});
        fast.nominalSampleRate = 192000;
        auto studio = devicetest::device("studio", {}, {2});
        studio.nominalSampleRate = 48000;
        machine.devices.push_back(fast);
        machine.devices.push_back(studio);
        // No Launch is made here. The simulated server alone is enough, because the function that
        // aligns the rate is called directly with the preset.
        ca::ScopedSimulatedAudioServer audio(machine);
        auto preset = c.output.empty() ? placeholderPreset() : PresetStruct::initWithID("p", "P");
        if (!c.output.empty()) preset->associatedOutputUID = c.output;
        alignVirtualDeviceSampleRate(*preset);
        EXPECT_EQ(nominalSampleRate(engineDevice().id), c.expected);
    }
}

// A volume curve an older version kept is handed to the virtual device, and its file goes only
// once the device has it; anything that is no curve stays where it is.
TEST_F(StartupTest, AnOlderVolumeCurveMovesToTheVirtualDeviceAndItsFileGoesOnlyOnceTheDeviceHasIt) {
    const auto nonLinear = fnd::readPropertyListFile(fs::path(VX_BUNDLE_DIR) / "Contents/Resources/Volume Table Non-Linear.plist");
    ASSERT_TRUE(nonLinear && nonLinear->dictionary());
    // These points have exact float values, so the curve compares equal even after a trip through
    // single precision.
    const fnd::Array curve = {0.0, 0.125, 0.5, 1.0};
    // `written` tells whether the device must end up with the curve, and `fileStays` whether the
    // file must survive. They are separate because the shipped table is a case of its own: its
    // file goes although nothing is handed to the device.
    struct Case {
        const char* what;
        fnd::Value table;
        bool deviceThere;
        bool written;
        bool fileStays;
    };
    // The malformed tables fail at different depths: no dictionary, no such key, no array under
    // it, a text among the numbers, and 1e300, which is a valid double but far above the largest
    // float of about 3.4e38. In each of these the file is kept and the device's curve stays empty.
    const std::vector<Case> cases = {
        {"a curve", fnd::Dictionary{{"VolumeTable", curve}}, true, true, false},
        {"the device is absent", fnd::Dictionary{{"VolumeTable", curve}}, false, false, true},
        {"no curve", fnd::Dictionary{{"Other", curve}}, true, false, true},
        {"no array", fnd::Dictionary{{"VolumeTable", "0.5"}}, true, false, true},
        {"a point that is no number", fnd::Dictionary{{"VolumeTable", fnd::Array{0.0, "half", 1.0}}}, true, false, true},
        {"a point beyond a float", fnd::Dictionary{{"VolumeTable", fnd::Array{0.0, 1e300}}}, true, false, true},
        {"no dictionary", fnd::Array{curve}, true, false, true},
        {"the shipped table", *nonLinear, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto machine = standardMachine();
        // The virtual device is the last one of the standard machine, so this removes it and
        // leaves the output in place.
        if (!c.deviceThere) machine.devices.pop_back();
        Launch launch(machine);
        notFirstLaunch();
        const fs::path table = Launch::dataFolder() / "Settings" / "Volume Table.plist";
        writePlist(table, c.table);
        launch.run();
        main.advance(0.3);
        EXPECT_EQ(fs::exists(table), c.fileStays);
        if (!c.deviceThere) continue;
        const auto stored = launch.audio.hardware().device(std::string(kEngineDeviceUID))->description().customProperties;
        // A device that was given no curve holds an empty array under this property, not a missing
        // entry, so `at` works for both outcomes.
        EXPECT_EQ(stored.at(ca::kVoxtrelDevicePropertyVolumeCurve), fnd::Value(c.written ? curve : fnd::Array{}));
    }
}

// Volume 0 and mute are separate reasons for silence. The muted case keeps a volume of 0.5, so the
// mute alone must bring up the notice, and the audible case with the same volume must bring up
// none.
TEST_F(StartupTest, ASilentVirtualDeviceIsReportedForThreeSeconds) {
    struct Case {
        const char* what;
        float volume;
        bool muted;
        bool reported;
    };
    for (const auto& c : std::vector<Case>{{"volume 0", 0, false, true},
                                           {"muted", 0.5f, true, true},
                                           {"audible", 0.5f, false, false}}) {
        SCOPED_TRACE(c.what);
        auto machine = standardMachine();
        machine.devices[1].output.volumes = {{0, c.volume}};
        machine.devices[1].output.mutes = {{0, c.muted}};
        Launch launch(machine);
        notFirstLaunch();
        launch.run();
        EXPECT_EQ(launch.notifications->shown,
                  c.reported ? std::vector<std::string>{"Your system volume is turned all the way down! / Please adjust the "
                                                        "volume with your keyboard for audio to pass through Voxtrel / none (3 s)"}
                             : std::vector<std::string>{});
    }
}

// MARK: the status item

// The item shows the stored style from the start. Without a tray the main window opens as a
// click on the item would, hanging from the screen's top-right corner.
TEST_F(StartupTest, TheStatusItemTakesTheStoredStyleAndWithoutATrayTheMainWindowOpensAtTheTopRight) {
    struct Case {
        std::optional<const char*> style;
        bool trayPresent;
        statusStyle shownStyle;
        const char* icon;
    };
    // The two cases pair the absent setting with a tray and a stored style with no tray. An absent
    // setting must give the spartan style, so the default is checked along with the placing of the
    // item.
    for (const Case& c : {Case{std::nullopt, true, statusStyle::spartan, "statusImage"},
                          Case{"coloured", false, statusStyle::coloured, "NoSignal"}}) {
        SCOPED_TRACE(c.trayPresent ? "tray" : "no tray");
        Launch launch;
        notFirstLaunch();
        if (c.style) sharedDefaults().set("Status Item Style", fnd::Value(*c.style), false);
        launch.tray->available = c.trayPresent;
        // Start-up finds its window made and makes none: the fake stands in as the main window.
        mainMenuWindow() = std::make_unique<MainMenuWindow>();
        FakeMainWindow mainWindow;
        mainWindow.height = 300;
        mainWindow.present = true;

        ASSERT_TRUE(launch.init());
        devicetest::LogCapture log(true);  // the debug log on from here
        launch.finishLaunching();
        main.pump();
        const auto lines = log.lines();

        EXPECT_THAT(lines, testing::Contains("setupStatusBarItem: OK"));
        ASSERT_TRUE(statusItemView());
        EXPECT_EQ(currentStatusStyle(), c.shownStyle);
        EXPECT_EQ(statusItemView()->icon, appkit::Image::named(c.icon));
        EXPECT_GT(launch.tray->imageCount, 0) << "the item shows its icon";
        const bool toldNoTray = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("no system tray") != std::string::npos;
        });
        EXPECT_EQ(toldNoTray, !c.trayPresent);
        const auto opened = std::count(mainWindow.calls.begin(), mainWindow.calls.end(), "makeKeyAndOrderFront");
        const auto framesSet = std::count_if(mainWindow.calls.begin(), mainWindow.calls.end(),
                                             [](const std::string& call) { return call.rfind("frame ", 0) == 0; });
        if (c.trayPresent) {
            EXPECT_EQ(opened, 0);
            continue;
        }
        ASSERT_EQ(opened, 1);
        ASSERT_EQ(framesSet, 1);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The window's frame is measured from the bottom of the screen and Qt's rectangles from
        // the top, so the frame is converted first. QRect::right() is the last column inside the
        // rectangle, one less than left plus width; as both sides use it, the comparison holds.
        const QRect window = appkit::qtGeometryForFrame(mainWindow.windowFrame, appkit::primaryScreenHeight(), false);
        EXPECT_EQ(window.right(), area.right());
        EXPECT_EQ(window.top(), area.top());
        EXPECT_EQ(window.height(), 300);
    }
}

// Started before the tray, the window opens in the item's place; when a tray takes the item in,
// the open window is fitted to the room below the item and hangs from it, not left under the
// tray's panel. A move along the bar only places it; a closed window stays closed.
TEST_F(StartupTest, AnItemThatATrayTakesInLaterTakesTheOpenWindowWithIt) {
    Launch launch;
    notFirstLaunch();
    launch.tray->available = false;
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    FakeMainWindow mainWindow;
    mainWindow.height = 300;
    mainWindow.present = true;
    ASSERT_TRUE(launch.init());
    launch.finishLaunching();
    main.pump();
    ASSERT_TRUE(mainWindow.visible);
    const double screenTop = appkit::primaryScreenHeight();
    ASSERT_EQ(statusItemOrigin().y, screenTop);

    // Moves the item and returns what the window was asked to do for this move alone: the earlier
    // calls are cleared first, and the main queue is pumped before the list is read so that
    // deferred work is included.
    const auto trayTakesItem = [&](const fnd::Rect& frame) {
        mainWindow.calls.clear();
        launch.tray->available = true;
        launch.tray->kind = appkit::TrayKind::xembed;
        launch.tray->frame = frame;
        launch.tray->windowDidMove();
        main.pump();
        return mainWindow.calls;
    };
    // The item's origin was at the top edge of the screen and now lies 22 lower, so the menu is
    // reloaded to fit before the window is placed. The next move goes from x 1400 to 1378 at the
    // same height and needs placing alone. The last one changes the height again, but with the
    // window closed it causes no call.
    EXPECT_THAT(trayTakesItem({1400, screenTop - 22, 22, 22}), ElementsAre("reloadMainMenu", "windowDidMove"));
    statusItemOrigin() = {1400, screenTop - 22};  // where the real window's placement leaves it
    EXPECT_THAT(trayTakesItem({1378, screenTop - 22, 22, 22}), ElementsAre("windowDidMove"));
    mainWindow.visible = false;
    EXPECT_THAT(trayTakesItem({1400, screenTop - 44, 22, 22}), ElementsAre());
}

// MARK: quitting

TEST_F(StartupTest, CtrlQQuitsAndQAlonePassesThrough) {
    Launch launch;
    notFirstLaunch();
    launch.run();
    appkit::installQtEventBridge();
    QLineEdit field;
    field.show();
    field.setFocus();

    devicetest::LogCapture log(true);
    // The plain key is sent first and must arrive in the field as text with no exit recorded. This
    // also shows that the field receives keys, so the second press tests the shortcut and not a
    // missing focus.
    QTest::keyClick(&field, Qt::Key_Q);
    EXPECT_EQ(field.text(), "q");
    EXPECT_TRUE(exits.empty());
    QTest::keyClick(&field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_THAT(log.lines(), testing::Contains("quitVoxtrel: User quit app"));
}

// The alert ends in a real process exit, so start-up runs in a child process. What happens there
// is out of this process's sight, which is why the result is judged by the exit status and by the
// text on stderr.
TEST_F(StartupTest, WithoutAnOutputDeviceAFatalAlertQuits) {
    // In this style the child runs the test binary anew up to the death statement and does not
    // simply continue from a fork, which matters for a process that may have other threads
    // running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ca::HardwareConfiguration machine;
    // The microphone has an input and no output, which leaves the virtual device as the one
    // remaining candidate. Start-up must not accept that as a real output.
    machine.devices = {devicetest::device("microphone", {1}, {}), virtualDevice()};
    EXPECT_EXIT(
        {
            Launch launch(machine);
            fnd::ScopedExitFunction realExit(nullptr);
            devicesNeighbours().quitApplication = [&](const std::string& reason) {
                for (const auto& alert : alerts->shown()) {
                    std::fprintf(stderr, "alert: %s / %s / %s\n", alert.messageText.c_str(),
                                 alert.informativeText.value_or("").c_str(), alert.buttons.at(0).c_str());
                }
                launch.delegate->quitVoxtrel(reason);
            };
            launch.run();
        },
        testing::ExitedWithCode(0),
        "alert: No Output Devices Available / Voxtrel needs an output device to be able to function correctly / Quit\n"
        "(.|\n)*quitVoxtrel: Modal Termination\n");
}

// A relaunch started by the older folder layout's migration ends start-up: the relaunch program
// ends this process.
TEST_F(StartupTest, StartUpStopsWhenTheFolderMigrationRelaunches) {
    Launch launch;
    // Replaces the migration's waiting with a function that returns at once, so the test does not
    // sit through it. The empty function passed after init takes this replacement away for the
    // tests that follow.
    setFolderLayoutPauseForTesting([](std::chrono::milliseconds) {});
    touch(Launch::dataFolder() / "Presets.nosync" / "A.plist");
    // Records the programs that would be started, so the relaunch can be checked without running
    // it. This process therefore lives on after init has returned false, and the last checks can
    // confirm that the later steps were skipped.
    fnd::SpawnRecorder spawns;
    EXPECT_FALSE(launch.init());
    setFolderLayoutPauseForTesting({});
    ASSERT_EQ(spawns.spawned.size(), 1u);
    EXPECT_EQ(spawns.spawned[0].at(0), (fs::path(VX_BUNDLE_DIR) / "Contents/Resources/relaunch").string());
    EXPECT_FALSE(setting("FirstLaunchCheck")) << "nothing after the migration ran";
    EXPECT_FALSE(launch.delegate->localMouseEvent);
}

}  // namespace
