/*
 * Checks how presets saved in formats 0 to 6 are brought up to format 7. Some tests hand a single
 * dictionary to presetMigrator().migratePreset with a version number and inspect the dictionary
 * that comes back; another copies old plist files into the presets folder and lets
 * loadPresetsFromFolder migrate and decode them. Both routes report through the shared
 * presetsMigrated() flag, which has to be cleared before a run whose result matters. Both also
 * leave a backup of the folder in a hidden subfolder named after the old version.
 */
#include "PresetsTestSupport.h"
#include "model/Identifiers.h"
#include "model/SubGraph.h"
#include "platform/audiotoolbox/AudioComponent.h"

using presets::names;
using atb::fourCC;

namespace {

const fs::path kFixtures = VX_PRESET_FIXTURES;

// Gives null when the key is absent, holds something other than data, or does not decode to a
// ShortcutWrapper, so callers assert the result before reading through it.
std::shared_ptr<ShortcutWrapper> wrapperIn(const fnd::Dictionary& d) {
    const fnd::Value* data = d.count("shortcuts") ? &d.at("shortcuts") : nullptr;
    return data && data->data() ? fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(*data->data()) : nullptr;
}

// The returned reference points into d, so d must outlive it. The key must exist and hold a
// dictionary: a missing key throws, but the pointer from dictionary() is followed unchecked.
const fnd::Dictionary& at(const fnd::Dictionary& d, const std::string& key) { return *d.at(key).dictionary(); }

std::shared_ptr<PresetStruct> named(const std::vector<std::shared_ptr<PresetStruct>>& list, const std::string& name) {
    for (const auto& p : list)
        if (p->name == name) return p;
    ADD_FAILURE() << "no preset " << name;
    return PresetStruct::initWithID("x", "missing");
}

}  // namespace

class PresetMigration : public PresetsTest {
protected:
    // Version 4 maps to ".v4". The leading dot hides the folder, which keeps one backup from being
    // copied into the next.
    fs::path backup(int version) const { return presetsFolder() / (".v" + std::to_string(version)); }
};

TEST_F(PresetMigration, VersionDispatch) {
    // One input that gives all four migration steps something to do: a channel list for the layout
    // step, an old kind name for the kind step, a legacy key code for the shortcut step, and a
    // stage for the stage step. What changed in the result therefore tells which steps ran.
    const fnd::Dictionary original{
        {"Options", fnd::Dictionary{{"Channel Layout", fnd::Array{1, 2}}}},
        {"Plugins", fnd::Dictionary{{"Plugin 1", fnd::Dictionary{{"subButtonType", "inputPopUp"}, {"customShorcut-keyCode", 4}}}}}};
    struct Case {
        std::int32_t version;
        bool stage, layout, shortcut, kind;
    };
    // The steps do not simply add up with age. Stage and layout run for 1 to 3 but not for 0,
    // shortcuts for 0 to 5, kinds for 0 to 6. Version 7, the later 9 and the negative -1 run none.
    const Case cases[] = {{0, false, false, true, true},  {1, true, true, true, true},    {2, true, true, true, true},
                          {3, true, true, true, true},    {4, false, false, true, true},  {5, false, false, true, true},
                          {6, false, false, false, true}, {7, false, false, false, false}, {9, false, false, false, false},
                          {-1, false, false, false, false}};
    for (const auto& c : cases) {
        // Cleared for each case, so a true left by version 0 cannot pass for the result of version
        // 7.
        presetsMigrated() = false;
        const fnd::Dictionary migrated = presetMigrator().migratePreset(c.version, original);
        const fnd::Dictionary& stage = at(at(migrated, "Plugins"), "Plugin 1");
        EXPECT_EQ(stage.count("Settings") == 1, c.stage) << c.version;
        EXPECT_EQ(at(migrated, "Options").at("Channel Layout").dictionary() != nullptr, c.layout) << c.version;
        EXPECT_EQ(stage.count("shortcuts") == 1, c.shortcut) << c.version;
        EXPECT_EQ(*stage.at("subButtonType").string() == "audioInPlugin", c.kind) << c.version;
        EXPECT_EQ(presetsMigrated(), c.kind) << c.version;
        if (!c.kind) {
            // Comparing the whole dictionary also catches a key that was added or dropped without
            // being one of the four checked above.
            EXPECT_EQ(fnd::Value(migrated), fnd::Value(original)) << c.version;
        }
        // The backup depends on the version alone, not on whether a step ran: 9 and -1 come back
        // unchanged and still leave ".v9" and ".v-1".
        EXPECT_EQ(fs::exists(backup(c.version)), c.version != 7) << c.version;
    }
}

TEST_F(PresetMigration, BackupIsMadeOncePerFormatFromTheVisibleItems) {
    writePlist(fileOf("A"), fnd::Dictionary{});
    writeFile(presetsFolder() / ".hidden", "x");
    // An empty preset is enough, since the backup copies the folder and not the dictionary passed
    // in.
    presetMigrator().migratePreset(4, {});
    EXPECT_EQ(listing(backup(4)), std::vector<std::string>{"A.plist"});

    writePlist(fileOf("B"), fnd::Dictionary{});
    // B.plist is new since the first call, so a backup taken again for version 4 would now list
    // two files. The first call for version 5 has no backup yet and does pick up B.
    presetMigrator().migratePreset(4, {});
    presetMigrator().migratePreset(5, {});
    EXPECT_EQ(listing(backup(4)), std::vector<std::string>{"A.plist"});
    EXPECT_EQ(listing(backup(5)), (std::vector<std::string>{"A.plist", "B.plist"}));  // earlier backups are hidden
}

TEST_F(PresetMigration, FixtureOfEachOldFormatLoadsAsFormat7) {
    for (int v = 0; v <= 6; ++v) {
        const std::string name = "format" + std::to_string(v);
        fs::create_directories(presetsFolder());
        // The seven files are in place before loading starts. Whichever preset triggers a
        // version's backup, that backup then holds seven files, which is what the loop after
        // loading counts.
        fs::copy_file(kFixtures / (name + ".plist"), fileOf(name));
    }
    const auto loaded = loadPresetsFromFolder();
    ASSERT_EQ(loaded.size(), 7u);
    EXPECT_TRUE(presetsMigrated());
    for (int v = 0; v <= 6; ++v) EXPECT_EQ(listing(backup(v), false).size(), 7u) << v;
    EXPECT_FALSE(fs::exists(backup(7)));

    // 0: shortcut and kind steps; a bare stage key gains the prefix, a non-stage is dropped.
    auto p0 = named(loaded, "format0");
    ASSERT_EQ(p0->plugins.size(), 1u);
    const auto& input = p0->plugins[0];
    EXPECT_EQ(input->subType, subButtonType::audioInPlugin);
    EXPECT_EQ(input->associatedAudioDeviceUID, "mic");
    EXPECT_EQ(input->shortcuts->mainButtonKeyCode, 12u);
    EXPECT_EQ(input->shortcuts->mainButtonModifier, 256u);
    EXPECT_TRUE(presets::isIdentifier(input->shortcuts->secondaryButtonID));
    // Format 0 skips the stage and layout steps, so neither the settings nor the six default
    // output entries seen in later formats are filled in.
    EXPECT_TRUE(input->Settings.empty());
    EXPECT_TRUE(input->routing->routing.empty());
    EXPECT_EQ(p0->shortcuts->mainButtonKeyCode, 1u);
    EXPECT_EQ(p0->shortcuts->mainButtonModifier, 2u);
    EXPECT_EQ(p0->bufferSize, 256u);
    // Loading also registers the shortcut: the migrated ID has to lead to a live binding, not just
    // sit in the record.
    ASSERT_TRUE(shortcutManager().firstBinding(input->shortcuts->mainButtonID));

    // 1: layouts become routings (the output list decides), the window frame's top edge,
    // "input" is the recorder, the rest becomes the audio unit's state.
    auto p1 = named(loaded, "format1");
    const auto& recorder = p1->plugins.at(0);
    EXPECT_EQ(recorder->subType, subButtonType::recorder);
    const std::vector<std::vector<int>> straight{{0, 0}, {1, 1}};
    EXPECT_EQ(recorder->routing->routing, (ChannelRouting::Routing{{"input", straight}, {"output", straight}}));
    EXPECT_EQ(recorder->topLeftCorner, (fnd::Point{10, 220}));
    // What is left of the old stage ends up as one entry, numbered 0, with its data bytes passed
    // through unchanged.
    ASSERT_EQ(recorder->Settings.size(), 1u);
    EXPECT_EQ(fnd::Value(recorder->Settings.at("Instance Settings 0")),
              fnd::Value(fnd::Dictionary{{"PluginName", "Recorder"}, {"presetData", fnd::Data{1, 2, 3}}}));
    EXPECT_EQ(p1->associatedChannelLayout->routing,
              (ChannelRouting::Routing{{"input", {{0, 2}, {1, 3}}}, {"output", {{0, 2}, {1, 3}}}}));

    // 2: a splitter runs the sample delay, its branch's output channels become a routing, and
    // the branch stage is migrated too.
    auto p2 = named(loaded, "format2");
    const auto& splitter = p2->plugins.at(0);
    EXPECT_EQ(splitter->componentDescription.componentType, fourCC("aufx"));
    EXPECT_EQ(splitter->componentDescription.componentSubType, fourCC("sdly"));
    EXPECT_EQ(splitter->componentDescription.componentManufacturer, fourCC("appl"));
    EXPECT_EQ(splitter->componentDescription.componentFlags, 0u);
    EXPECT_EQ(splitter->subGraph->subGraphOutputUID, "phones");
    EXPECT_EQ(splitter->subGraph->subGraphOutputLayout->routing,
              (ChannelRouting::Routing{{"input", {{0, 2}, {1, 3}}}, {"output", {{0, 2}, {1, 3}}}}));
    ASSERT_EQ(splitter->subGraph->plugins.size(), 1u);
    const auto& out = splitter->subGraph->plugins[0];
    EXPECT_EQ(out->subType, subButtonType::audioOut);
    EXPECT_EQ(out->shortcuts->secondaryButtonKeyCode, 7u);
    EXPECT_EQ(out->shortcuts->secondaryButtonModifier, 8u);
    // A stage without a layout of its own gets a default routing; six output entries is its size.
    EXPECT_EQ(out->routing->routing.at("output").size(), 6u);

    // 3: "Plugin 1" and "Plugin 11" stay apart; a stage's own routing is kept.
    auto p3 = named(loaded, "format3");
    EXPECT_EQ(names(p3->plugins), (std::vector<std::string>{"One", "Eleven"}));
    // Positions stay 1 and 11, matching the numbers in the keys, instead of being closed up to 0
    // and 1.
    EXPECT_EQ(p3->plugins[0]->pluginPosition, 1);
    EXPECT_EQ(p3->plugins[1]->pluginPosition, 11);
    // This routing has no "input" side and gains none, while the second stage, checked next,
    // receives the six-entry default.
    EXPECT_EQ(p3->plugins[0]->routing->routing, (ChannelRouting::Routing{{"output", {{0, 1}}}}));
    EXPECT_EQ(p3->plugins[1]->routing->routing.at("input").size(), 6u);
    EXPECT_EQ(p3->plugins[1]->sliderVal, 0.25f);
    EXPECT_EQ(p3->position, 4);

    // 4 and 5: a recorder button is a recorder stage; shortcuts from the legacy keys.
    for (int v : {4, 5}) {
        // Binding a reference through the temporary pointer works because loaded still owns the
        // preset. The modifier expected below equals the version, so mixing up the two presets
        // would show.
        const auto& rec = named(loaded, "format" + std::to_string(v))->plugins.at(0);
        EXPECT_EQ(rec->subType, subButtonType::recorder) << v;
        EXPECT_EQ(rec->shortcuts->mainButtonModifier, static_cast<std::uint64_t>(v));
    }

    // 6: only the kinds change; the legacy shortcut keys are not read.
    auto p6 = named(loaded, "format6");
    EXPECT_EQ(p6->plugins.at(0)->subType, subButtonType::audioOut);
    EXPECT_EQ(p6->plugins.at(0)->associatedAudioDeviceUID, "speakers");
    // The shortcut step stops at format 5, so legacy keys in a format 6 file leave no key code
    // behind.
    EXPECT_FALSE(p6->plugins.at(0)->shortcuts->mainButtonKeyCode);
    EXPECT_EQ(p6->shortcuts->mainButtonID, md5Hex("format61128"));

    // Storing the presets again writes format 7.
    for (const auto& p : loaded) storePresetToDisk(p, presetsFolderPath());
    presetsMigrated() = false;
    loadPresetsFromFolder();
    EXPECT_FALSE(presetsMigrated());
}

TEST_F(PresetMigration, LegacyMidiPacketsAreReadAsPacketsOnly) {
    const auto pad = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 36, 100}, "Pad");
    const auto knob = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 1, 0}, "Knob");
    const fnd::Data padData = presets::archive(fnd::Object(pad));
    const fnd::Data knobData = presets::archive(fnd::Object(knob));
    // A well-formed archive of the wrong class, so it is the class check that has to turn it down,
    // not a parsing error.
    const fnd::Data notAPacket = presets::archive(fnd::Object(std::make_shared<ShortcutWrapper>("a", "b")));
    // The same packet stands on a stage's bypass button and on the main button of a stage nested
    // in its branch, which tests both the choice of side and the descent into "subGraph". Version
    // 4 leaves the stage layout alone, so the nesting can be looked up under its old keys.
    const fnd::Dictionary original{
        {"Options", fnd::Dictionary{{"customShorcut-midiPacket", padData}, {"bypassButton-midiPacket", notAPacket}}},
        {"Plugins", fnd::Dictionary{{"Plugin 0", fnd::Dictionary{{"bypassButton-midiPacket", knobData},
                                                                  {"subGraph", fnd::Dictionary{{"Plugin 0", fnd::Dictionary{
                                                                                                    {"customShorcut-midiPacket", knobData}}}}}}}}}};
    const fnd::Dictionary migrated = presetMigrator().migratePreset(4, original);

    auto options = wrapperIn(at(migrated, "Options"));
    ASSERT_TRUE(options);
    ASSERT_TRUE(options->mainButtonMidiPacket);
    EXPECT_EQ(*options->mainButtonMidiPacket, *pad);
    EXPECT_FALSE(options->secondaryButtonMidiPacket);
    EXPECT_EQ(options->secondaryButtonID, "");

    const fnd::Dictionary& stage = at(at(migrated, "Plugins"), "Plugin 0");
    auto stageWrapper = wrapperIn(stage);
    ASSERT_TRUE(stageWrapper && stageWrapper->secondaryButtonMidiPacket);
    EXPECT_EQ(*stageWrapper->secondaryButtonMidiPacket, *knob);
    EXPECT_FALSE(stageWrapper->mainButtonMidiPacket);
    auto innerWrapper = wrapperIn(at(at(stage, "subGraph"), "Plugin 0"));
    ASSERT_TRUE(innerWrapper && innerWrapper->mainButtonMidiPacket);
    EXPECT_EQ(*innerWrapper->mainButtonMidiPacket, *knob);
    // Bindings are found by ID, so a stage and the stage nested in it need different ones or they
    // would share a shortcut.
    EXPECT_NE(innerWrapper->mainButtonID, stageWrapper->mainButtonID);
}

TEST_F(PresetMigration, ChannelListsThatNameNoPairAreLeftAsTheyAre) {
    // The lists fail in different ways: one number too few, a number below 1, text in place of a
    // number, and the smallest 32-bit integer, from which even 1 cannot be subtracted without
    // overflow.
    const fnd::Value bad[] = {fnd::Array{1}, fnd::Array{0, 2}, fnd::Array{1, "2"}, fnd::Array{INT32_MIN, 2}};
    for (const auto& list : bad) {
        const fnd::Dictionary original{{"Plugins", fnd::Dictionary{{"Plugin 0", fnd::Dictionary{{"outputChannelLayout", list}}}}}};
        // Copied rather than bound by reference, because at() returns a reference into the
        // migrated dictionary, a temporary that dies at the end of this statement.
        const fnd::Dictionary stage = at(at(presetMigrator().migratePreset(2, original), "Plugins"), "Plugin 0");
        EXPECT_EQ(stage.at("outputChannelLayout"), list);
        // The unusable list does not stop the stage from getting its default routing.
        EXPECT_EQ(stage.at("Routing").find("output")->array()->size(), 6u);
    }
}
