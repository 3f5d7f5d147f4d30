// PluginSettings with ChannelRouting and componentForDescriptionData: construction, archive
// form, defaults of a decoded stage, required keys and the shortcut refresh and registration.
#include "RecordsTestSupport.h"

#include "model/PresetFileValues.h"
#include "model/RecordCoding.h"
#include "model/midiMapping.h"
#include "platform/audioserverplugin/AudioServerPlugIn.h"

using namespace support;
using fnd::Value;

namespace {

using Pairs = std::vector<std::vector<int>>;

// A stage with every archived field away from its default.
std::shared_ptr<PluginSettings> fullStage() {
    // The settings go in under an outer "Settings" key, and each entry below it must itself be a
    // dictionary. "Instance Settings 0" meets that; a plain number in its place would leave the
    // stage with empty Settings, and the round trip would then have nothing to compare.
    auto s = PluginSettings::initWithEnabled(false, fnd::Dictionary{
        {"Settings", fnd::Dictionary{{"Instance Settings 0", fnd::Dictionary{{"gain", 0.25}, {"blob", fnd::Data{1, 2}}}}}}});
    s->associatedPresetID = "preset";
    s->touchBarEnabled = true;
    s->flagToOpenRoutingView = true;
    s->numberOfInstances = 3;
    s->routing = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", Pairs{{0, 1}}}});
    s->linkChannels = false;
    s->componentDescription = {0x61756678, 0x73646C79, 0x6170706C, 2, 0xF0000000};
    auto mapping = std::make_shared<midiMapping>();
    mapping->ccPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 7, 0}, "Knobs");
    mapping->parameter = 12;
    // Two lists, the second one empty: a round trip must bring back sizes 1 and 0, so an empty
    // inner list may not be dropped or merged with its neighbour.
    s->midiMappings = {{mapping}, {}};
    s->pluginName = "Splitter";
    s->pluginBypassed = true;
    s->topLeftCorner = {12.5, -3};
    s->pluginPosition = 4;
    s->flagForDefault = true;
    s->userInit = true;
    s->wasVisible = true;
    s->windowPinned = true;
    // False is the unusual value here, because a new stage starts with this flag set.
    s->settingsHaveBeenEdited = false;
    s->tableShowing = true;
    s->buttonType = myButtonType::slider;
    s->subType = subButtonType::splitter;
    s->sliderVal = 0.1f;
    s->buttonActive = true;
    s->associatedAudioDeviceName = "Speakers";
    s->associatedAudioDeviceUID = "uid-1";
    // A new stage already owns a subGraph, so a child can be added at once. Its msGraph starts out
    // null and has to be created before anything is pushed into it.
    s->subGraph->plugins.push_back(stage("branch stage"));
    s->msGraph = std::make_shared<MSGraph>();
    s->msGraph->msGraphName = "Mid/Side";
    s->msGraph->plugins.push_back(stage("wrapped"));
    // Never archived: these come back with the values of a new record.
    s->lastPluginView = 5;
    s->presetName = "x";
    s->previousPluginPosition = 1;
    s->outputMuted = true;
    return s;
}

// Compares two stages field by field and then calls itself for the stages inside both graphs,
// ending at stages whose graphs are null or empty. Stage equality cannot stand in for this, since
// it looks at the id. A newly archived field needs a line here and a non-default value in
// fullStage, or its loss would go unnoticed. An ASSERT that fails leaves just the current call, so
// an outer level still goes on with its remaining checks.
void expectSameArchivedFields(const PluginSettings& a, const PluginSettings& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.associatedPresetID, b.associatedPresetID);
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.touchBarEnabled, b.touchBarEnabled);
    EXPECT_EQ(a.Settings, b.Settings);
    EXPECT_EQ(a.flagToOpenRoutingView, b.flagToOpenRoutingView);
    EXPECT_EQ(a.numberOfInstances, b.numberOfInstances);
    EXPECT_EQ(a.routing->routing, b.routing->routing);
    EXPECT_EQ(a.linkChannels, b.linkChannels);
    const auto& ca = a.componentDescription;
    const auto& cb = b.componentDescription;
    // The five members are tied and compared one by one because the description's own equality
    // ignores the flags and the mask, so a lost flag would pass under a plain comparison.
    EXPECT_EQ(std::tie(ca.componentType, ca.componentSubType, ca.componentManufacturer, ca.componentFlags, ca.componentFlagsMask),
              std::tie(cb.componentType, cb.componentSubType, cb.componentManufacturer, cb.componentFlags, cb.componentFlagsMask));
    // The sizes are asserted, not merely expected, because the loops index both sides by the
    // length of the first; a shorter second list would be read past its end.
    ASSERT_EQ(a.midiMappings.size(), b.midiMappings.size());
    for (std::size_t i = 0; i < a.midiMappings.size(); ++i) {
        ASSERT_EQ(a.midiMappings[i].size(), b.midiMappings[i].size());
        for (std::size_t j = 0; j < a.midiMappings[i].size(); ++j) {
            // The packets are compared through their pointers, as a decoded mapping holds a packet
            // object of its own. Each mapping given to this helper therefore needs a packet that
            // is not null.
            EXPECT_EQ(*a.midiMappings[i][j]->ccPacket, *b.midiMappings[i][j]->ccPacket);
            EXPECT_EQ(a.midiMappings[i][j]->parameter, b.midiMappings[i][j]->parameter);
        }
    }
    EXPECT_EQ(a.pluginName, b.pluginName);
    EXPECT_EQ(a.pluginBypassed, b.pluginBypassed);
    EXPECT_EQ(a.topLeftCorner, b.topLeftCorner);
    EXPECT_EQ(a.pluginPosition, b.pluginPosition);
    EXPECT_EQ(a.flagForDefault, b.flagForDefault);
    EXPECT_EQ(a.userInit, b.userInit);
    EXPECT_EQ(a.wasVisible, b.wasVisible);
    EXPECT_EQ(a.windowPinned, b.windowPinned);
    EXPECT_EQ(a.settingsHaveBeenEdited, b.settingsHaveBeenEdited);
    EXPECT_EQ(a.tableShowing, b.tableShowing);
    EXPECT_EQ(a.buttonType, b.buttonType);
    EXPECT_EQ(a.subType, b.subType);
    EXPECT_EQ(a.sliderVal, b.sliderVal);
    EXPECT_EQ(a.buttonActive, b.buttonActive);
    EXPECT_EQ(a.associatedAudioDeviceName, b.associatedAudioDeviceName);
    EXPECT_EQ(a.associatedAudioDeviceUID, b.associatedAudioDeviceUID);
    EXPECT_EQ(a.shortcuts->mainButtonID, b.shortcuts->mainButtonID);
    EXPECT_EQ(a.shortcuts->secondaryButtonID, b.shortcuts->secondaryButtonID);
    // Both graphs must be present or both absent. Once that holds, testing one side is enough
    // before either is dereferenced.
    ASSERT_EQ(bool(a.subGraph), bool(b.subGraph));
    if (a.subGraph) {
        EXPECT_EQ(a.subGraph->storageID, b.subGraph->storageID);
        ASSERT_EQ(a.subGraph->plugins.size(), b.subGraph->plugins.size());
        for (std::size_t i = 0; i < a.subGraph->plugins.size(); ++i)
            expectSameArchivedFields(*a.subGraph->plugins[i], *b.subGraph->plugins[i]);
    }
    ASSERT_EQ(bool(a.msGraph), bool(b.msGraph));
    if (a.msGraph) {
        EXPECT_EQ(a.msGraph->storageID, b.msGraph->storageID);
        ASSERT_EQ(a.msGraph->plugins.size(), b.msGraph->plugins.size());
        for (std::size_t i = 0; i < a.msGraph->plugins.size(); ++i)
            expectSameArchivedFields(*a.msGraph->plugins[i], *b.msGraph->plugins[i]);
    }
}

}  // namespace

using StageRecord = RecordsTest;

// Covers how a routing starts, changes and decodes. Without a routing argument, ChannelRouting
// starts with the pairs 0-0 and 1-1 for input and output, whereas the routing inside a new stage
// starts with no entries.
TEST_F(StageRecord, ChannelRoutingDefaultsAndToggles) {
    EXPECT_EQ(ChannelRouting::initWithRouting(std::nullopt)->routing,
              (ChannelRouting::Routing{{"input", Pairs{{0, 0}, {1, 1}}}, {"output", Pairs{{0, 0}, {1, 1}}}}));
    EXPECT_TRUE(PluginSettings::initWithEnabled(true, std::nullopt)->routing->routing.empty());

    // The first argument of toggle picks the list, false for "output" and true for "input". A pair
    // that is absent goes to the end, and one that is present is taken out, so two equal calls
    // restore the list.
    auto routing = ChannelRouting::initWithRouting(std::nullopt);
    routing->toggle(false, {0, 1});
    EXPECT_EQ(routing->routing.at("output"), (Pairs{{0, 0}, {1, 1}, {0, 1}}));
    routing->toggle(false, {0, 1});
    EXPECT_EQ(routing->routing.at("output"), (Pairs{{0, 0}, {1, 1}}));

    // With duplicates, one call removes just the first match: {2,2},{0,0},{2,2} becomes
    // {0,0},{2,2}. The later toggle on "input" shows that a key not yet in the routing is created
    // with the new pair.
    auto twice = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"output", Pairs{{2, 2}, {0, 0}, {2, 2}}}});
    twice->toggle(false, {2, 2});
    EXPECT_EQ(twice->routing.at("output"), (Pairs{{0, 0}, {2, 2}}));
    twice->toggle(true, {1, 0});
    EXPECT_EQ(twice->routing.at("input"), (Pairs{{1, 0}}));

    // Decoding: the archived pairs, or no entries at all (not the default pairs).
    const fnd::Data good = archive(ChannelRouting::initWithRouting(std::nullopt));
    EXPECT_EQ(plainDecode<ChannelRouting>(good)->routing, ChannelRouting::initWithRouting(std::nullopt)->routing);
    // A missing key, text in place of a dictionary and a channel that is not a number all still
    // yield an object. The assertion on the pointer separates this from a refused decode.
    for (const RootEdit& edit : {removeKey("routing"), referTo("routing", Value("[[0,0]]")),
                                 referTo("routing", Value(fnd::Dictionary{{"output", fnd::Array{fnd::Array{0, "x"}}}}))}) {
        auto back = plainDecode<ChannelRouting>(editRoot(good, edit));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->routing.empty());
    }
}

// The one reading of a routing that archives, preset files and the settings share.
TEST(RoutingValue, RoundTripsAndTakesOnlyWholeNumbersThatFitAnInt) {
    const ChannelRouting::Routing routing{{"input", Pairs{{0, 0}, {1, 1}}}, {"output", Pairs{{2, 0}, {3, 1}}}};
    EXPECT_EQ(routingFromValue(routingValue(routing)), routing);
    // An empty dictionary is a valid routing without entries, which differs from no value at all.
    // A key with an empty list likewise stays in the result.
    EXPECT_EQ(routingFromValue(fnd::Dictionary{}), ChannelRouting::Routing{});
    EXPECT_EQ(routingFromValue(fnd::Dictionary{{"output", fnd::Array{}}}), (ChannelRouting::Routing{{"output", {}}}));

    // Puts the value under test in the second place of a single output pair, so 1.0 is read from
    // {"output": [[0, 1.0]]} and should give the pair 0-1.
    const auto pairOf = [](Value channel) { return Value(fnd::Dictionary{{"output", fnd::Array{fnd::Array{0, channel}}}}); };
    struct Case {
        const char* what;
        Value channel;
        // The channel expected back, or nothing when the one bad number must make the whole
        // routing unreadable.
        std::optional<int> read;
    };
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int, so negating it would not give an int constant.
    const Case cases[] = {
        {"largest int", Value(2147483647LL), 2147483647},
        {"smallest int", Value(-2147483648LL), -2147483647 - 1},
        {"a whole real, as a settings file may hold it", Value(1.0), 1},
        {"one above int", Value(2147483648LL), std::nullopt},
        {"one below int", Value(-2147483649LL), std::nullopt},
        {"above every signed 64-bit number", Value(18446744073709551615ULL), std::nullopt},
        {"a fraction", Value(0.5), std::nullopt},
        {"a real beyond int", Value(1e12), std::nullopt},
        {"a Boolean", Value(true), std::nullopt},
        {"text", Value("1"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = routingFromValue(pairOf(c.channel));
        // A preset file's key reads the same way.
        EXPECT_EQ(presetfile::routing(fnd::Dictionary{{"Routing", pairOf(c.channel)}}, "Routing"), read) << c.what;
        // Refused cases stop here, since the comparison after this block dereferences the expected
        // channel, which they do not have.
        if (!c.read) {
            EXPECT_FALSE(read) << c.what;
            continue;
        }
        EXPECT_EQ(read, (ChannelRouting::Routing{{"output", Pairs{{0, *c.read}}}})) << c.what;
    }
    // Wrong shapes at each level: a root that is no dictionary, a key whose value is no list, and
    // a list whose element is no pair. None may fall back to an empty routing.
    for (const Value& bad : {Value(), Value(true), Value(fnd::Array{}), Value(fnd::Dictionary{{"output", Value(1)}}),
                             Value(fnd::Dictionary{{"output", fnd::Array{Value(1)}}})}) {
        EXPECT_FALSE(routingFromValue(bad).has_value());
    }
    EXPECT_FALSE(presetfile::routing(fnd::Dictionary{}, "Routing"));
}

// The rule that turns an older file's pair of 1-based output channels into a routing.
TEST(RoutingForChannelPair, TurnsALegacyOutputPairIntoRoutings) {
    ChannelRouting::Routing routing;
    // Each channel drops by one to become 0-based, so 3 and 4 turn into 2 and 3 and are paired
    // with 0 and 1: {0,2},{1,3}. With false, input and output get the same pairs; with true, the
    // input pairs are turned round to {2,0},{3,1}.
    routingForChannelPair({3, 4}, routing, false);
    const std::vector<std::vector<int>> outputPairs{{0, 2}, {1, 3}};
    EXPECT_EQ(routing, (ChannelRouting::Routing{{"input", outputPairs}, {"output", outputPairs}}));
    routingForChannelPair({3, 4, 9}, routing, true);  // only the first two count
    EXPECT_EQ(routing, (ChannelRouting::Routing{{"input", {{2, 0}, {3, 1}}}, {"output", outputPairs}}));

    // Numbers that name no channel pair give the default routing; other keys stay.
    for (const std::vector<std::int32_t>& bad : {std::vector<std::int32_t>{}, {1}, {0, 2}, {2, -1}}) {
        // The four bad lists are empty, too short, holding 0, which is below the first 1-based
        // channel, and holding a negative number. The unrelated "other" key shows that input and
        // output are replaced without clearing the map.
        ChannelRouting::Routing filled{{"other", {{5, 5}}}};
        routingForChannelPair(bad, filled, true);
        auto expected = ChannelRouting::defaultRouting();
        expected["other"] = {{5, 5}};
        EXPECT_EQ(filled, expected);
    }
}

TEST_F(StageRecord, ComponentDescriptionArchiveAndEquality) {
    const AudioComponentDescription d{0x61756678, 0x73646C79, 0x6170706C, 1, 0xFFFFFFFF};
    const fnd::Data data = archive(std::make_shared<componentForDescriptionData>(d), true);
    // The archive key is all lower case although the member is flagsMask. The spelling is part of
    // the stored format, so changing it would make existing archives lack a key that decoding
    // requires.
    const auto keys = rootKeys(data);
    EXPECT_TRUE(keys.count("flagsmask"));
    EXPECT_FALSE(keys.count("flagsMask"));
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<componentForDescriptionData>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->flagsMask, 0xFFFFFFFFu);
    EXPECT_EQ(back->flags, 1u);
    EXPECT_EQ(back->description(), d);

    // Equal as the same audio unit, whatever the flags.
    EXPECT_EQ(d, (AudioComponentDescription{0x61756678, 0x73646C79, 0x6170706C, 0, 0}));
    // The manufacturer differs in its last digit while flags and mask agree, so this pair is
    // unequal through the manufacturer alone.
    EXPECT_NE(d, (AudioComponentDescription{0x61756678, 0x73646C79, 0x6170706D, 1, 0xFFFFFFFF}));

    for (const char* key : {"manufacturer", "type", "subtype", "flags", "flagsmask"})
        EXPECT_FALSE(plainDecode<componentForDescriptionData>(editRoot(data, removeKey(key)))) << key;
}

TEST(StreamDescription, EqualWhenAllNineFieldsAre) {
    const AudioStreamBasicDescription base{48000.0, 0x6C70636D, 9, 8, 1, 8, 2, 32, 0};
    EXPECT_TRUE(base == base);
    using Edit = void (*)(AudioStreamBasicDescription&);
    // Each entry changes one field of a fresh copy to a value that base does not have. The entries
    // follow one fixed order, from mSampleRate as 0 to mReserved as 8, which is how to read the
    // "field" number in a failure message.
    const Edit edits[] = {
        [](AudioStreamBasicDescription& d) { d.mSampleRate = 44100.0; },
        [](AudioStreamBasicDescription& d) { d.mFormatID = 0x66726D74; },
        [](AudioStreamBasicDescription& d) { d.mFormatFlags = 1; },
        [](AudioStreamBasicDescription& d) { d.mBytesPerPacket = 4; },
        [](AudioStreamBasicDescription& d) { d.mFramesPerPacket = 2; },
        [](AudioStreamBasicDescription& d) { d.mBytesPerFrame = 4; },
        [](AudioStreamBasicDescription& d) { d.mChannelsPerFrame = 1; },
        [](AudioStreamBasicDescription& d) { d.mBitsPerChannel = 16; },
        [](AudioStreamBasicDescription& d) { d.mReserved = 1; },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        AudioStreamBasicDescription other = base;
        edits[i](other);
        EXPECT_FALSE(base == other) << "field " << i;
    }
    // The rate compares as a number, not as bits.
    AudioStreamBasicDescription zero = base, negativeZero = base, nan = base;
    // A bytewise comparison would get both cases backwards: 0.0 and -0.0 differ in the sign bit
    // yet are equal, while a NaN has the same bits as its copy yet equals nothing, itself
    // included.
    zero.mSampleRate = 0.0;
    negativeZero.mSampleRate = -0.0;
    nan.mSampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(zero == negativeZero);
    EXPECT_FALSE(nan == nan);
}

TEST_F(StageRecord, RoundTripKeepsEveryArchivedField) {
    const auto original = fullStage();
    const fnd::Data data = archive(original, true);
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PluginSettings>(data);
    ASSERT_TRUE(back);
    // The field check comes before the byte comparison at the end because it names the field that
    // was lost; differing bytes alone would not tell.
    expectSameArchivedFields(*original, *back);
    EXPECT_EQ(back->lastPluginView, 0);
    EXPECT_EQ(back->presetName, "");
    EXPECT_FALSE(back->previousPluginPosition);
    EXPECT_FALSE(back->outputMuted);
    // Archiving the decoded stage gives the same bytes.
    EXPECT_EQ(archive(back, true), data);
}

TEST_F(StageRecord, DecodedStageDefaultsDifferFromANewOne) {
    auto s = stage("plain");
    // Establishes the starting point: these three are set on a new stage, so the false and null
    // results further down can only come from decoding without their keys.
    ASSERT_TRUE(s->enabled && s->settingsHaveBeenEdited && s->subGraph);
    const fnd::Data data = archive(s);
    EXPECT_FALSE(rootKeys(data).count("settings"));  // an empty Settings writes nothing

    // The edits build on one another, so all five keys are missing at once. Decoding then gives
    // zero values instead of those of a new stage: numberOfInstances is 0 and not 1, sliderVal 0
    // and not 0.5, and subGraph null instead of a fresh branch.
    fnd::Data stripped = data;
    for (const char* key : {"enabled", "settingsHaveBeenEdited", "subGraph", "numberOfInstances", "sliderVal"})
        stripped = editRoot(stripped, removeKey(key));
    auto back = plainDecode<PluginSettings>(stripped);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->enabled);
    EXPECT_FALSE(back->settingsHaveBeenEdited);
    EXPECT_FALSE(back->subGraph);
    EXPECT_FALSE(back->msGraph);
    EXPECT_EQ(back->numberOfInstances, 0);
    EXPECT_EQ(back->sliderVal, 0.0f);
    EXPECT_TRUE(back->Settings.empty());

    // Settings of another shape are dropped, on construction and on decoding.
    EXPECT_TRUE(PluginSettings::initWithEnabled(true, fnd::Dictionary{{"Settings", fnd::Dictionary{{"a", 1}}}})->Settings.empty());
    // Unlike a bad id or routing key, badly shaped settings do not refuse the stage: it is still
    // built, with Settings empty.
    back = plainDecode<PluginSettings>(editRoot(data, referTo("settings", Value(fnd::Dictionary{{"a", 1}}))));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Settings.empty());
}

TEST_F(StageRecord, RequiredKeysAndBadValuesRefuseTheStageWithoutSideEffects) {
    const fnd::Data good = archive(fullStage());
    // Building and archiving the stage come first, and the registry is emptied afterwards, so any
    // binding found in the loop was put there by a decode.
    shortcutManager().notifications.clear();
    // The first eight cases each drop one required key; the other five keep the key but give it a
    // value of the wrong kind or range. For example, 1e300 is a valid double but far above the
    // largest float, about 3.4e38, and must refuse the stage instead of becoming infinity.
    const std::pair<const char*, RootEdit> cases[] = {
        {"id", removeKey("id")},
        {"presetID", removeKey("presetID")},
        {"routing", removeKey("routing")},
        {"componentDescription", removeKey("componentDescription")},
        {"pluginName", removeKey("pluginName")},
        {"buttonType", removeKey("buttonType")},
        {"subType", removeKey("subType")},
        {"associatedAudioDeviceUID", removeKey("associatedAudioDeviceUID")},
        {"id not text", referTo("id", Value(1))},
        {"unknown button kind", referTo("buttonType", Value("Plugin"))},
        {"unknown stage kind", referTo("subType", Value("ms"))},
        {"instances beyond Int64", setInline("numberOfInstances", Value(fnd::Integer{-1, true}))},
        {"slider beyond Float", setInline("sliderVal", Value(1e300))},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(plainDecode<PluginSettings>(editRoot(good, edit)));
        // Runs whatever the decode left on the main queue, so a registration that was merely
        // queued would also show up in the check that follows.
        mainQueue.pump();
        EXPECT_TRUE(shortcutManager().notifications.empty());
    }
}

TEST_F(StageRecord, ArchivingRecordsTheLiveShortcutsAndDecodingRegistersThem) {
    auto s = stage("eq");
    s->associatedPresetID = "P";
    // A new stage has an empty secondary ID, so it gets one derived from the main ID. The two
    // buttons then have distinct IDs under which their bindings can be looked up.
    s->shortcuts->secondaryButtonID = s->shortcuts->mainButtonID + "secondary";
    // Values the registry no longer has are not archived.
    s->shortcuts->mainButtonKeyCode = 1;
    s->shortcuts->mainButtonModifier = 2;
    s->shortcuts->mainButtonMASShortcut = std::make_shared<KeyShortcut>(1, 2);
    s->shortcuts->secondaryButtonMidiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 1, 1}, "x");
    auto back = plainDecode<PluginSettings>(archive(s));
    ASSERT_TRUE(back);
    // Archiving changes the stage being archived: its shortcut fields are refreshed from the
    // registry first, so values without a binding are cleared on the original as well as absent
    // from the copy.
    EXPECT_FALSE(s->shortcuts->mainButtonKeyCode || s->shortcuts->mainButtonModifier || s->shortcuts->mainButtonMASShortcut ||
                 s->shortcuts->secondaryButtonMidiPacket);
    EXPECT_FALSE(back->shortcuts->mainButtonKeyCode || back->shortcuts->secondaryButtonMidiPacket);
    EXPECT_TRUE(shortcutManager().notifications.empty());

    // Registered values are: both sides take the first binding with their id.
    const auto pads = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 3, 9}, "Pads");
    // The two bindings differ in kind, a key with modifiers for the main button and just a MIDI
    // packet for the secondary one, so both forms pass through the archive.
    addBinding(s->shortcuts->mainButtonID, 40, 0x100000);
    addBinding(s->shortcuts->secondaryButtonID, std::nullopt, std::nullopt, pads);
    const fnd::Data data = archive(s);
    EXPECT_EQ(s->shortcuts->mainButtonKeyCode, 40u);
    // Emptied after archiving, so the bindings found later must have been rebuilt from the
    // archived data and are not the ones added above.
    shortcutManager().notifications.clear();

    back = plainDecode<PluginSettings>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->shortcuts->mainButtonKeyCode, 40u);
    EXPECT_EQ(back->shortcuts->mainButtonModifier, 0x100000u);
    ASSERT_TRUE(back->shortcuts->secondaryButtonMidiPacket);
    EXPECT_EQ(*back->shortcuts->secondaryButtonMidiPacket, *pads);
    // The decoded stage's bindings are in the registry again, for its preset.
    ASSERT_EQ(bindingIDs(), (std::vector<std::string>{s->shortcuts->mainButtonID, s->shortcuts->secondaryButtonID}));
    // The preceding assertion on the IDs proves that both bindings exist, which matters because
    // the results of firstBinding are dereferenced here without a check.
    EXPECT_EQ(*shortcutManager().firstBinding(s->shortcuts->mainButtonID)->shortcut, KeyShortcut(40, 0x100000));
    EXPECT_EQ(shortcutManager().firstBinding(s->shortcuts->secondaryButtonID)->presetID, "P");
}

TEST_F(StageRecord, IdentityDescriptionAndDeepCopy) {
    auto a = stage("One", subButtonType::none, 7);
    auto b = stage("Two");
    // Sharing the id is enough for equality and an equal hash, although the names and positions
    // differ. A stage with the same name but its own id is unequal.
    b->id = a->id;
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(*a, *stage("One"));
    EXPECT_EQ(a->description(), "Plugin: One Postion:7 ");

    const auto original = fullStage();
    auto copy = original->deepCopy();
    ASSERT_TRUE(copy);
    // These compare pointers, not contents: the copy keeps the id, so comparing the stages
    // themselves would find them equal. The copy must own its graph and shortcuts, or editing it
    // would change the original.
    EXPECT_NE(copy, original);
    EXPECT_NE(copy->subGraph, original->subGraph);
    EXPECT_NE(copy->shortcuts, original->shortcuts);
    expectSameArchivedFields(*original, *copy);
}

TEST_F(StageRecord, NewStageCarriesABranchNamedAfterTheCurrentPreset) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    EXPECT_TRUE(isIdentifier(s->id));
    EXPECT_TRUE(isIdentifier(s->shortcuts->mainButtonID));
    EXPECT_EQ(s->shortcuts->secondaryButtonID, "");
    EXPECT_EQ(s->numberOfInstances, 1);
    EXPECT_EQ(s->sliderVal, 0.5f);
    EXPECT_EQ(s->buttonType, myButtonType::plugin);
    EXPECT_EQ(s->subType, subButtonType::none);
    ASSERT_TRUE(s->subGraph);
    // The branch carries the id of the stage that owns it, which ties the two together from
    // construction on.
    EXPECT_EQ(s->subGraph->_associatedPluginID, s->id);
    EXPECT_EQ(s->subGraph->_associatedPresetID, "");
    EXPECT_EQ(s->subGraph->subGraphName, "Split 0");
    EXPECT_FALSE(s->msGraph);
}

// Anything that is not a number in float range gives 0, so a caller cannot tell a failed read from
// a stored 0. The good inputs, 0.25 and -3, are exact in a float, which allows the strict
// comparison.
TEST_F(StageRecord, UnarchiveFloatReadsOnlyANumber) {
    EXPECT_EQ(unarchiveFloat(archive(Value(0.25))), 0.25f);
    EXPECT_EQ(unarchiveFloat(archive(Value(-3))), -3.0f);
    EXPECT_EQ(unarchiveFloat(archive(Value("0.25"))), 0.0f);
    EXPECT_EQ(unarchiveFloat(archive(Value(1e300))), 0.0f);
    EXPECT_EQ(unarchiveFloat(fnd::Data{1, 2, 3}), 0.0f);
    // A record where the number belongs is not built, so its decoding has no effects.
    auto preset = PresetStruct::initWithID("P", "P");
    const fnd::Data data = archive(preset);
    // Taken before the read so that the check after the pump can detect a change to the global
    // shortcut, whether it was made at once or through the main queue.
    const auto global = globalMainOutputShortcut();
    EXPECT_EQ(unarchiveFloat(data), 0.0f);
    mainQueue.pump();
    EXPECT_EQ(globalMainOutputShortcut(), global);
    EXPECT_TRUE(shortcutManager().notifications.empty());
}
