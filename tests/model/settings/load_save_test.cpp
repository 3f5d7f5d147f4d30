// Applying the settings at launch and gathering them back at a save.
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "model/GuiLog.h"
#include "model/PresetNeighbours.h"
#include "model/SettingsLoading.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/model/settings/SettingsTestSupport.h"
#include "tests/support/FakeMainWindow.h"

namespace {

// Checks how stored settings become the application's live variables at launch, and how a save
// gathers them back. Loading tests fill the in-memory store, run loadDefaults and compare the
// variables or the registered bypass binding. Saving tests prepare variables, the fake window and
// the neighbours' callbacks, run saveDefaults and compare what was stored. All of this is state
// reached through free functions, so table-driven tests call relaunch before a row and only then
// fill the store. The last test joins both directions: save, relaunch, load what the file held,
// save again.
class LoadingSettings : public SettingsTest {};
class SavingSettings : public SettingsTest {
protected:
    // Every output a preset names is present, so a save stores the preset's own.
    SavingSettings() {
        presetNeighbours().isDevicePresent = [](const std::string&) { return true; };
    }

    // Saving reads the window's container order and bypass binding from here, once shown.
    void showWindow(MainMenuWindowSettings settings) {
        // The settings go in before the window counts as present, so a reader that finds the
        // window also finds its container order and packet.
        mainWindow.settings = std::move(settings);
        mainWindow.present = true;
    }
    // Tests that skip showWindow exercise a save with no window, where the stored menu order and
    // shortcuts must survive.
    FakeMainWindow mainWindow;
};

// The archiver's result is dereferenced unchecked, so pass only objects it can encode. Expected
// values come from the same archiver as the stored ones, so comparing them relies on equal objects
// giving equal bytes.
fnd::Data archived(const fnd::Object& object) { return *fnd::KeyedArchiver::archivedData(object, false); }

std::shared_ptr<MyMidiPacket> packet(std::vector<std::uint8_t> bytes, std::string endpoint = "Pads") {
    return std::make_shared<MyMidiPacket>(std::move(bytes), std::move(endpoint));
}

// The mirrored values, gathered for comparison.
struct Variables {
    // Variables is filled by position in variables(), kLoadedDefaults and the row tables, so a
    // field that moves here must move in all of them. Several neighbours are bools, and swapping
    // those would still compile.
    bool beta;
    std::vector<std::string> recent;
    std::uint32_t safety;
    std::map<std::string, float> volumes;
    double silence;
    bool bypass, aggregate, drift;
    std::uint32_t channels;
    // Floats are compared exactly, so rows use values such as 0.5 and 0.25 that binary represents
    // without rounding. A negative zero equals a positive one here.
    bool operator==(const Variables&) const = default;
};

// Copies the current values out of the accessors, which return references the tests also assign
// through, so a snapshot stays as it was when the variables change later.
Variables variables() {
    return {subscribeToBeta(), recentPresetIDs(),  safetyBufferCount(),        deviceVolumes(),    secondsPerSilence(),
            globalBypassOn(),  aggregateMode(), aggregateDriftCorrection(), multichannelCount()};
}

// GoogleTest finds this operator through the type's namespace and prints it on a mismatch. Lists
// and volumes show only their sizes, so two values that differ just in an entry print the same
// text.
std::ostream& operator<<(std::ostream& os, const Variables& v) {
    os << "beta " << v.beta << ", " << v.recent.size() << " recent, safety " << v.safety << ", " << v.volumes.size()
       << " volumes, silence " << v.silence << ", bypass " << v.bypass << ", aggregate " << v.aggregate << ", drift "
       << v.drift << ", channels " << v.channels;
    return os;
}

using KeyCombination = std::optional<std::pair<std::uint64_t, std::uint64_t>>;  // code, flags

// The absence of a key is an empty optional and not a zero code, which leaves code 0 free to be a
// real combination.
KeyCombination keys(std::uint64_t code, std::uint64_t flags) { return std::pair{code, flags}; }

// The binding fires on the key combination alone, or on the MIDI message alone.
void expectTrigger(const ShortcutNotification& binding, const KeyCombination& key,
                   const std::shared_ptr<MyMidiPacket>& midi, const char* what) {
    // The presence check is fatal because the next step dereferences the pointer. It leaves only
    // this helper, so the calling loop still goes on to its next row.
    ASSERT_EQ(binding.shortcut != nullptr, key.has_value()) << what;
    if (key) {
        EXPECT_EQ(*binding.shortcut, KeyShortcut(key->first, key->second)) << what;
    }
    // Checked for key bindings too: a binding that fires on a key must carry no packet, or both
    // triggers would be live.
    ASSERT_EQ(binding.midiPacket != nullptr, midi != nullptr) << what;
    if (midi) {
        EXPECT_EQ(*binding.midiPacket, *midi) << what;
    }
}

// What loadDefaults gives with nothing usable stored: two safety buffers, one second per silence,
// two channels, empty lists and every switch off.
const Variables kLoadedDefaults = {false, {}, 2, {}, 1.0, false, false, false, 2};

// A window with a typed and an untyped container and the bypass button on the registry's id.
MainMenuWindowSettings window(std::shared_ptr<MyMidiPacket> bypassPacket = nullptr) {
    // The second container has no type and is skipped by a save, so these four give the menu order
    // Presets, Effects, Settings.
    return {{"Presets", std::nullopt, "Effects", "Settings"}, "globalBypassButton", std::move(bypassPacket)};
}

}  // namespace

// Uses the old style text as a probe. Only the step from layout 1 splits "spartan Preset" and so
// creates "Status Image Text"; its presence after the load tells whether that step ran.
TEST_F(LoadingSettings, TheLayoutVersionDecidesWhatIsMigrated) {
    struct Row {
        const char* what;
        // Empty leaves the key out of the store altogether, which is a different case from a
        // version of the wrong type.
        std::optional<fnd::Value> version;
        // Decides only when no version is stored: a missing one counts as layout 1 on a machine
        // that ran before, while a stored 1 is migrated even on a first launch.
        bool firstLaunch;
        bool migratedFromOne;  // the old style text was split
    };
    const std::vector<Row> rows = {
        {"missing on a machine that ran before", std::nullopt, false, true},
        {"missing on the first launch", std::nullopt, true, false},
        {"stored as text", fnd::Value("1"), false, false},
        {"stored as a fraction", fnd::Value(1.5), false, false},
        {"stored as 1", fnd::Value(1), true, true},
        {"stored as 4", fnd::Value(4), false, false},
    };
    for (const auto& row : rows) {
        relaunch();
        firstLaunch() = row.firstLaunch;
        sharedDefaults().defaults = {{"Status Item Style", "spartan Preset"}};
        // Added only when the row has one, since the missing key is itself a case under test.
        if (row.version) sharedDefaults().defaults["Defaults Version"] = *row.version;
        loadDefaults();
        EXPECT_EQ(stored("Status Image Text").has_value(), row.migratedFromOne) << row.what;
        // Every path ends on layout 4, migrated or not, so the next launch finds a current
        // version.
        EXPECT_EQ(stored("Defaults Version"), fnd::Value(4)) << row.what;
    }
}

TEST_F(LoadingSettings, ValuesOfTheirTypeAreTakenAndEverythingElseFallsBackToTheDefault) {
    struct Row {
        const char* what;
        fnd::Dictionary settings;
        Variables expected;
    };
    // In the second row "Aggregate Mode" is stored as true yet expected as false, because loading
    // turns it off. The integer 1 for the phones is accepted as 1.0. In the last row 1e308 exceeds
    // the float range and is dropped, as are the NaN and the infinity, while -1e-300 fits and
    // rounds to negative zero.
    const std::vector<Row> rows = {
        {"nothing stored", {}, kLoadedDefaults},
        {"every value of its type",
         {{"subscribeToBeta", true},
          {"PresetLoadedBeforeLast", fnd::Value(fnd::Array{"a", "b"})},
          {"safetyBuffers", 5},
          {"deviceVolumeSettings", fnd::Value(fnd::Dictionary{{"speakers", 0.5}, {"phones", 1}})},
          {"secPerSilence", 2.5},
          {"globalBypass", true},
          {"Aggregate Mode", true},
          {"Aggregate Drift Correction", true},
          {"Multichannel Count", 8}},
         {true, {"a", "b"}, 5, {{"phones", 1.0f}, {"speakers", 0.5f}}, 2.5, true, false, true, 8}},
        {"every value of another type",
         {{"subscribeToBeta", 1},
          {"PresetLoadedBeforeLast", "a"},
          {"safetyBuffers", -1},
          {"deviceVolumeSettings", fnd::Value(fnd::Array{0.5})},
          {"secPerSilence", "long"},
          {"globalBypass", "on"},
          {"Aggregate Drift Correction", 1},
          {"Multichannel Count", 2.5}},
         kLoadedDefaults},
        {"device volumes beyond a float are left out, not made infinite",
         {{"deviceVolumeSettings",
           fnd::Value(fnd::Dictionary{{"huge", 1e308}, {"nan", std::nan("")}, {"inf", HUGE_VAL}, {"tiny", -1e-300}, {"kept", 0.25}})}},
         {false, {}, 2, {{"kept", 0.25f}, {"tiny", -0.0f}}, 1.0, false, false, false, 2}},
    };
    for (const auto& row : rows) {
        relaunch();
        sharedDefaults().defaults = row.settings;
        // Keeps the migration away from the row's values. Treated as layout 1, the second row
        // would lose its drift correction and have its channel count of 8 replaced by 2.
        sharedDefaults().defaults["Defaults Version"] = 4;
        loadDefaults();
        EXPECT_EQ(variables(), row.expected) << row.what;
    }
}

// A value of the wrong type falls back with one line naming the settings file and the key, once
// per key however often it is read.
TEST_F(LoadingSettings, AWrongTypedValueIsLoggedOncePerKey) {
    sharedDefaults().defaults = {{"Defaults Version", 4}, {"secPerSilence", "long"}, {"globalBypass", "on"}};
    testing::internal::CaptureStdout();
    loadDefaults();
    // The second load reads the same two values again, and must add no further line for them.
    loadDefaults();
    const std::string log = testing::internal::GetCapturedStdout();
    for (const char* key : {"secPerSilence", "globalBypass"}) {
        const std::string line = settingsFilePath().string() + ": the setting \"" + key + "\" is not of its type";
        const auto first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        // The search resumes one character after the first match. If there was none, npos plus one
        // wraps to 0 and this search finds nothing either, so a missing line fails only the check
        // above.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << key << " logged twice:\n" << log;
    }
}

// A recents list of any length read from the file keeps only its newest entries, in order, and
// trimming takes one step (the list once grew by front erases, one entry at a time).
TEST_F(LoadingSettings, TheRecentsListIsCappedWhereItIsRead) {
    fnd::Array stored;
    for (int i = 0; i < 300000; ++i) stored.emplace_back("id" + std::to_string(i));
    sharedDefaults().defaults = {{"Defaults Version", 4}, {"PresetLoadedBeforeLast", fnd::Value(std::move(stored))}};
    loadDefaults();
    std::vector<std::string> newest;
    // The newest IDs stand at the end of the stored list, so the expected ones begin at 300000
    // less the cap; a cap of 10, for example, would begin at id299990. The cast keeps the
    // subtraction signed, like the loop counter.
    for (int i = 300000 - static_cast<int>(kMaxRecentPresetIDs); i < 300000; ++i) newest.push_back("id" + std::to_string(i));
    EXPECT_EQ(recentPresetIDs(), newest);

    std::vector<std::string> ids(300000, "x");
    // Only the last entry differs, so finding it after the trim shows that the entries were taken
    // from the front.
    ids.back() = "last";
    trimRecentPresetIDs(ids);
    ASSERT_EQ(ids.size(), kMaxRecentPresetIDs);
    EXPECT_EQ(ids.back(), "last");
    // A list shorter than the cap must come back untouched; subtracting the cap from its size
    // would wrap around.
    std::vector<std::string> few = {"a", "b"};
    trimRecentPresetIDs(few);
    EXPECT_EQ(few, (std::vector<std::string>{"a", "b"}));
}

TEST_F(LoadingSettings, TheGlobalBypassShortcutIsRegisteredAsKeyOrMidiTrigger) {
    const auto pads = packet({0xB0, 64, 127});
    struct Row {
        const char* what;
        fnd::Value shortcuts;
        KeyCombination key;
        std::shared_ptr<MyMidiPacket> midi;
        bool bound;
    };
    const fnd::Value archivedPads(archived(pads));
    // Puts a valid packet into each dictionary it builds, so the code and the flags alone decide
    // between key and MIDI trigger.
    auto dict = [&](fnd::Dictionary d) {
        d.emplace("globalBypassButton-midiPacket", archivedPads);
        return fnd::Value(std::move(d));
    };
    // A key needs a numeric code and flags other than zero: 12 with 256 gives a key, while 12 with
    // 0, a missing code or the text "12" falls back to the packet. The last four rows bypass dict
    // and hold no usable packet, so nothing is registered.
    const std::vector<Row> rows = {
        {"code and flags", dict({{"globalBypassButton-keyCode", 12}, {"globalBypassButton-modifierFlags", 256}}),
         keys(12, 256), nullptr, true},
        // Key code 0 is a key of its own.
        {"code 0 and flags", dict({{"globalBypassButton-keyCode", 0}, {"globalBypassButton-modifierFlags", 256}}),
         keys(0, 256), nullptr, true},
        {"a code without flags means the MIDI trigger", dict({{"globalBypassButton-keyCode", 12}, {"globalBypassButton-modifierFlags", 0}}),
         std::nullopt, pads, true},
        {"no code", dict({{"globalBypassButton-modifierFlags", 256}}), std::nullopt, pads, true},
        {"a code that is no number", dict({{"globalBypassButton-keyCode", "12"}, {"globalBypassButton-modifierFlags", 256}}),
         std::nullopt, pads, true},
        {"no packet", fnd::Value(fnd::Dictionary{}), std::nullopt, nullptr, false},
        {"a packet that is no archive", fnd::Value(fnd::Dictionary{{"globalBypassButton-midiPacket", fnd::Value(fnd::Data{1, 2, 3})}}),
         std::nullopt, nullptr, false},
        // Only a MIDI packet may come out of the settings file.
        {"an archive of another record",
         fnd::Value(fnd::Dictionary{{"globalBypassButton-midiPacket", fnd::Value(archived(std::make_shared<KeyShortcut>(1, 2)))}}),
         std::nullopt, nullptr, false},
        {"shortcuts that are no dictionary", fnd::Value(fnd::Array{archivedPads}), std::nullopt, nullptr, false},
    };
    for (const auto& row : rows) {
        relaunch();
        sharedDefaults().defaults = {{"Defaults Version", 4}, {"Global Shortcuts", row.shortcuts}};
        loadDefaults();
        const auto binding = shortcutManager().firstBinding("globalBypassButton");
        ASSERT_EQ(binding != nullptr, row.bound) << row.what;
        // The assertion above has already matched this against the row, so a null binding here is
        // the expected outcome and has nothing more to compare.
        if (!binding) continue;
        // One binding covers the shortcut, whichever trigger was chosen; a second would fire the
        // bypass twice.
        EXPECT_EQ(shortcutManager().notifications.size(), 1u) << row.what;
        EXPECT_EQ(binding->presetID, "Voxtrel Global Shortuct - Global Bypass") << row.what;
        expectTrigger(*binding, row.key, row.midi, row.what);
    }
}

TEST_F(LoadingSettings, LoadingLogsThatItIsDone) {
    sharedDefaults().defaults = {{"Defaults Version", 4}};
    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    loadDefaults();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Switched off as soon as the output is taken, so the debug log does not stay on beyond the
    // part that needs it.
    setDebugLogEnabled(false);
    // The whole output is compared, so any further line printed during the load fails the test as
    // well.
    EXPECT_EQ(printed, "GUI:  - loadDefaults: OK\n");
}

TEST_F(SavingSettings, ASaveGathersTheApplicationStateAndWritesTheFileAndTheTheme) {
    int themesStored = 0;
    auto& neighbours = settingsNeighbours();
    neighbours.statusBarAnimationRate = [] { return 2.5; };
    neighbours.automaticallyChecksForUpdates = [] { return true; };
    // Answers 240 for selector 13 and -1 for any other, so an "Interface Width" of 240 shows which
    // element was asked for.
    neighbours.elementSize = [](int selector) { return selector == 13 ? 240.0 : -1.0; };
    neighbours.storeTheme = [&] { ++themesStored; };
    showWindow(window(packet({0x90, 60, 100})));
    makeCurrent("p", "speakers");
    recentPresetIDs() = {"q", "p"};
    deviceVolumes() = {{"speakers", 0.5f}};
    sharedDefaults().defaults = {{"Theme", "Dusk"}, {"Aggregate Mode", true}, {"systemAlertsToOutput", false}};
    // The bypass is split over two sources. This binding supplies key code 0 and flags 256 but no
    // packet, and the packet in the saved shortcuts comes from the window shown above.
    ShortcutWrapper bypass("globalBypassButton", "");
    bypass.mainButtonKeyCode = 0;
    bypass.mainButtonModifier = 256;
    shortcutManager().addShortcuts(bypass, std::nullopt);
    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    saveDefaults();
    const std::string printed = testing::internal::GetCapturedStdout();
    setDebugLogEnabled(false);

    // Compared as a whole, so a save that writes one key too many fails too. "Theme" and
    // "systemAlertsToOutput" were stored beforehand and must come through unchanged.
    const fnd::Dictionary expected = {
        {"Theme", "Dusk"},
        {"Main Menu Order", fnd::Value(fnd::Array{"Presets", "Effects", "Settings"})},
        {"Interface Width", 240},
        {"safetyBuffers", 2},
        {"Aggregate Mode", true},  // the launch value: only loading turns it off
        {"Output Device", "speakers"},
        {"statusBarAnimationRate", 2.5},
        {"automaticallyCheckForUpdates", true},
        {"deviceVolumeSettings", fnd::Value(fnd::Dictionary{{"speakers", 0.5}})},
        {"Aggregate Drift Correction", true},
        {"Multichannel Count", 6},
        {"PresetLoadedBeforeLast", fnd::Value(fnd::Array{"q", "p"})},
        {"lastLoadedPreset", "Preset p"},
        {"secPerSilence", 1.0},
        {"systemAlertsToOutput", false},
        {"Defaults Version", 4},
        {"Global Shortcuts", fnd::Value(fnd::Dictionary{
                                 {"globalBypassButton-keyCode", 0},
                                 {"globalBypassButton-modifierFlags", 256},
                                 {"globalBypassButton-midiPacket", fnd::Value(archived(packet({0x90, 60, 100})))},
                             })},
    };
    EXPECT_EQ(sharedDefaults().defaults, expected);
    // The file must hold the same dictionary as the store, including what the last steps of the
    // save put there.
    EXPECT_EQ(readDefaultsFile(), expected);
    EXPECT_EQ(themesStored, 1);
    // A save syncs three times when a real preset is current.
    EXPECT_EQ(syncs, 3);
    EXPECT_EQ(printed, "GUI:  - Saving Defaults\n");
}

TEST_F(SavingSettings, ASaveWithoutWindowOrPresetKeepsWhatItCannotRead) {
    const fnd::Value order(fnd::Array{"Effects"});
    const fnd::Value shortcuts(fnd::Dictionary{{"globalBypassButton-keyCode", 4}});
    // With no current preset to name an output, the save asks for the system's device and stores
    // that.
    settingsNeighbours().getCurrentSystemDevice = [] { return std::string("system-output"); };
    globalPresets().push_back(PresetStruct::initWithID("other", "Other"));
    currentPresetID() = "gone";
    sharedDefaults().defaults = {{"Main Menu Order", order}, {"Global Shortcuts", shortcuts}, {"systemAlertsToOutput", "no"}};
    saveDefaults();
    EXPECT_EQ(stored("Main Menu Order"), order);
    EXPECT_EQ(stored("Global Shortcuts"), shortcuts);
    EXPECT_EQ(stored("Output Device"), fnd::Value("system-output"));
    EXPECT_EQ(globalPresets().size(), 1u);  // the stand-in preset never joins the list
    // The stored "no" is text and not a Bool, so it reads as the default true, and the save writes
    // that back.
    EXPECT_EQ(stored("systemAlertsToOutput"), fnd::Value(true));
    EXPECT_EQ(stored("lastLoadedPreset"), fnd::Value("none"));
    EXPECT_EQ(stored("Interface Width"), fnd::Value(200));
    EXPECT_EQ(syncs, 0);  // the placeholder is current
}

TEST_F(SavingSettings, ABypassButtonWithoutBindingOrPacketSavesAnEmptyPacket) {
    showWindow(window());
    saveDefaults();
    // Only the packet entry is written. Without a binding there is no code or flags entry, so a
    // later load cannot take the shortcut for a key.
    const fnd::Value expected(fnd::Dictionary{{"globalBypassButton-midiPacket", fnd::Value(archived(packet({}, "")))}});
    EXPECT_EQ(stored("Global Shortcuts"), expected);
}

// What a save writes, a later launch reads back: the mirrored values and the global bypass
// shortcut, a key on code 0 included; "Aggregate Mode" always ends false.
TEST_F(SavingSettings, ASaveFollowedByALoadGivesTheSameSettings) {
    struct Row {
        const char* what;
        KeyCombination key;
        std::shared_ptr<MyMidiPacket> midi;
    };
    const std::vector<Row> rows = {
        {"a key shortcut on code 0", keys(0, 1u << 20), nullptr},
        {"a key shortcut", keys(49, 1u << 18), nullptr},
        {"a MIDI trigger", std::nullopt, packet({0xB0, 7, 0}, "Knobs")},
    };
    // Each value differs from its counterpart in kLoadedDefaults, 3 buffers against 2 for
    // instance, so one that is lost on the way cannot pass for a default.
    const Variables saved = {true, {"a", "b", "c"}, 3, {{"speakers", 0.25f}}, 0.5, true, true, true, 4};
    for (const auto& row : rows) {
        relaunch();
        // No version is stored yet, and on a first launch that does not count as layout 1, so no
        // old migration touches the settings.
        firstLaunch() = true;
        showWindow(window(row.midi));
        sharedDefaults().defaults = {{"Aggregate Mode", true}};
        loadDefaults();
        ShortcutWrapper bypass("globalBypassButton", "");
        // The MIDI row leaves the wrapper's code and flags as constructed, so the binding has no
        // key to save.
        if (row.key) {
            bypass.mainButtonKeyCode = row.key->first;
            bypass.mainButtonModifier = row.key->second;
        }
        bypass.mainButtonMidiPacket = row.midi;
        shortcutManager().addShortcuts(bypass, std::nullopt);
        subscribeToBeta() = saved.beta;
        recentPresetIDs() = saved.recent;
        safetyBufferCount() = saved.safety;
        deviceVolumes() = saved.volumes;
        secondsPerSilence() = saved.silence;
        globalBypassOn() = saved.bypass;
        // Set after the load, which would have turned it off. The save therefore writes true and
        // gives the second launch something to override.
        aggregateMode() = saved.aggregate;
        aggregateDriftCorrection() = saved.drift;
        multichannelCount() = saved.channels;
        // The preferences and the main window store these two themselves; a save leaves them.
        sharedDefaults().set("subscribeToBeta", fnd::Value(saved.beta), false);
        sharedDefaults().set("globalBypass", fnd::Value(saved.bypass), false);
        saveDefaults();
        const auto written = readDefaultsFile();
        // Fatal because the second launch dereferences the result to fill its store.
        ASSERT_TRUE(written) << row.what;

        // The next launch.
        relaunch();
        // The second launch starts from the file's content alone, so whatever the save failed to
        // write is missing here.
        sharedDefaults().defaults = *written;
        loadDefaults();
        Variables expected = saved;
        expected.aggregate = false;
        EXPECT_EQ(variables(), expected) << row.what;
        EXPECT_EQ(stored("Aggregate Mode"), fnd::Value(true)) << row.what << ": as saved, only the variable is off";
        // This save copies the variable that loading turned off over the stored true, so the
        // stored value changes one save later than the variable.
        saveDefaults();
        EXPECT_EQ(stored("Aggregate Mode"), fnd::Value(false)) << row.what;
        const auto binding = shortcutManager().firstBinding("globalBypassButton");
        ASSERT_TRUE(binding) << row.what;
        expectTrigger(*binding, row.key, row.midi, row.what);
    }
}
