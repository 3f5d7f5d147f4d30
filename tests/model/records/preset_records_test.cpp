// PresetStruct: construction, archive round trips, required keys, secure decoding, and the
// shared main-output wrapper and registry effects of coding.
#include "RecordsTestSupport.h"

#include "model/Identifiers.h"
#include "model/midiMapping.h"

using namespace support;
using fnd::Value;

namespace {

// The last byte and the source name are fixed, so packets made here differ in their first two
// bytes.
std::shared_ptr<MyMidiPacket> packet(std::uint8_t status, std::uint8_t data1) {
    return std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{status, data1, 127}, "Pads");
}

// A preset with a main chain, a splitter branch, a mid/side sub-chain, key and MIDI shortcuts
// on the preset, the main output and a stage, and MIDI mappings; every scalar set.
std::shared_ptr<PresetStruct> fullPreset() {
    auto p = PresetStruct::initWithID(newIdentifier(), "Live");
    p->position = 3;
    p->isLaunchPreset = true;
    p->presetToLoadOnDeviceDisconnect = "fallback";
    p->outputMuted = true;
    p->autoLoadWithDevice = true;
    p->bufferSize = 256;
    p->associatedOutputName = "Phones";
    p->customOutputName = "My phones";
    p->associatedOutputUID = "uid-phones";
    p->associatedChannelLayout->toggle(false, {0, 1});
    p->dataSource = 0x6864706e;
    p->autoLoadWithSampleRate = 48000;
    p->setSampleRateOnLoad = 96000;

    auto eq = stage("EQ", subButtonType::none, 0);
    auto mapping = std::make_shared<midiMapping>();
    mapping->ccPacket = packet(0xB0, 7);
    mapping->parameter = 3;
    // The mappings are a list of lists; this is one group with a single mapping in it.
    eq->midiMappings = {{mapping}};
    auto splitter = stage("Split", subButtonType::splitter, 1);
    splitter->subGraph->plugins = {stage("Branch")};
    auto ms = stage("MS", subButtonType::ms, 2);
    ms->msGraph = std::make_shared<MSGraph>();
    ms->msGraph->msGraphName = "M/S Wrapper";
    ms->msGraph->plugins = {stage("Mid")};
    p->plugins = {eq, splitter, ms};
    // Applies to the main chain only; the stages inside the branch and the mid/side graph are not
    // given the preset's ID here.
    for (const auto& s : p->plugins) s->associatedPresetID = p->id;

    // Shortcuts are set in the registry and not on the wrappers, because encoding overwrites a
    // wrapper's main values with what the registry holds for its ID. Values written straight to
    // the wrapper would be gone after archiving.
    addBinding(p->shortcuts->mainButtonID, 18, 0x100000, packet(0x90, 60));
    addBinding(globalMainOutputShortcut()->mainButtonID, 19, 0x100000);
    // A MIDI packet without a key, where the line above has a key without a packet, so the two
    // sides of the shared wrapper cannot be swapped unnoticed.
    addBinding(globalMainOutputShortcut()->secondaryButtonID, std::nullopt, std::nullopt, packet(0x90, 61));
    addBinding(eq->shortcuts->mainButtonID, 20, 0x80000);
    return p;
}

std::vector<std::string> stageIDs(const PluginList& chain) {
    std::vector<std::string> out;
    for (const auto& s : chain) out.push_back(s->id);
    return out;
}

void expectSamePreset(const PresetStruct& a, const PresetStruct& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.storageID, b.storageID);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.isLaunchPreset, b.isLaunchPreset);
    EXPECT_EQ(a.presetToLoadOnDeviceDisconnect, b.presetToLoadOnDeviceDisconnect);
    EXPECT_EQ(a.outputMuted, b.outputMuted);
    EXPECT_EQ(a.autoLoadWithDevice, b.autoLoadWithDevice);
    EXPECT_EQ(a.bufferSize, b.bufferSize);
    EXPECT_EQ(a.associatedOutputName, b.associatedOutputName);
    EXPECT_EQ(a.customOutputName, b.customOutputName);
    EXPECT_EQ(a.associatedOutputUID, b.associatedOutputUID);
    EXPECT_EQ(a.associatedChannelLayout->routing, b.associatedChannelLayout->routing);
    EXPECT_EQ(a.dataSource, b.dataSource);
    EXPECT_EQ(a.autoLoadWithSampleRate, b.autoLoadWithSampleRate);
    EXPECT_EQ(a.setSampleRateOnLoad, b.setSampleRateOnLoad);
    // Compares both wrappers of a preset the same way. Packets are compared for presence alone, so
    // a test that cares about their bytes checks them itself.
    for (auto [wa, wb] : {std::pair(a.shortcuts, b.shortcuts), std::pair(a.mainOutputShortcut, b.mainOutputShortcut)}) {
        EXPECT_EQ(wa->mainButtonID, wb->mainButtonID);
        EXPECT_EQ(wa->secondaryButtonID, wb->secondaryButtonID);
        EXPECT_EQ(wa->mainButtonKeyCode, wb->mainButtonKeyCode);
        EXPECT_EQ(wa->mainButtonModifier, wb->mainButtonModifier);
        EXPECT_EQ(bool(wa->mainButtonMidiPacket), bool(wb->mainButtonMidiPacket));
        EXPECT_EQ(bool(wa->secondaryButtonMidiPacket), bool(wb->secondaryButtonMidiPacket));
    }
    // Stops this helper when the chains differ, since the loop indexes b by the length of a. The
    // calling test carries on after the return.
    ASSERT_EQ(stageIDs(a.plugins), stageIDs(b.plugins));
    for (std::size_t i = 0; i < a.plugins.size(); ++i) {
        EXPECT_EQ(a.plugins[i]->pluginName, b.plugins[i]->pluginName);
        EXPECT_EQ(stageIDs(a.plugins[i]->subGraph->plugins), stageIDs(b.plugins[i]->subGraph->plugins));
        // Both presets must agree on having a mid/side graph before either pointer is followed.
        // Branches get no such check, so every stage passed in needs one.
        ASSERT_EQ(bool(a.plugins[i]->msGraph), bool(b.plugins[i]->msGraph));
        if (a.plugins[i]->msGraph) {
            EXPECT_EQ(stageIDs(a.plugins[i]->msGraph->plugins), stageIDs(b.plugins[i]->msGraph->plugins));
        }
    }
}

// Stands in for a record that supports no secure coding, like the engine message.
struct InsecureRecord : fnd::Codable {
    // Static, and so shared by everything in the process: a test has to zero it before counting.
    static inline int decodes = 0;
    std::string_view classIdentity() const override { return "TestInsecureRecord"; }
    // Writes nothing, because the record enters an archive by renaming the class of another object
    // and not by being encoded.
    void encodeWithCoder(fnd::KeyedArchiver&) override {}
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver&) {
        ++decodes;
        return std::make_shared<InsecureRecord>();
    }
};

}  // namespace

using PresetRecord = RecordsTest;

TEST_F(PresetRecord, NewPresetAndThePlaceholder) {
    auto p = PresetStruct::initWithID("id-1", "Live");
    EXPECT_TRUE(isIdentifier(p->storageID));
    EXPECT_TRUE(p->plugins.empty());
    EXPECT_EQ(p->bufferSize, 512u);
    // No routing given and a new preset lead to the same default layout.
    EXPECT_EQ(p->associatedChannelLayout->routing, ChannelRouting::initWithRouting(std::nullopt)->routing);
    EXPECT_TRUE(isIdentifier(p->mainOutputShortcut->mainButtonID));
    EXPECT_TRUE(isIdentifier(p->mainOutputShortcut->secondaryButtonID));
    EXPECT_TRUE(isIdentifier(p->shortcuts->mainButtonID));
    EXPECT_EQ(p->shortcuts->secondaryButtonID, "");
    EXPECT_NE(p->mainOutputShortcut->mainButtonID, p->shortcuts->mainButtonID);

    // Equal by id alone; the description ends with a colon and the name.
    auto sameID = PresetStruct::initWithID("id-1", "Other");
    EXPECT_EQ(*p, *sameID);
    EXPECT_NE(*p, *PresetStruct::initWithID("id-2", "Live"));
    const std::string text = p->description();
    EXPECT_EQ(text.substr(text.size() - 5), ":Live");

    EXPECT_EQ(currentPreset(), placeholderPreset());
    EXPECT_EQ(currentPreset()->id, "none");
    EXPECT_EQ(currentPreset()->name, "none");
    EXPECT_EQ(currentPresetID(), "");
    // Replaces the pointer to the current preset. The check that follows makes sure the
    // placeholder object was not overwritten along with it.
    currentPreset() = p;
    EXPECT_EQ(placeholderPreset()->id, "none");
}

TEST_F(PresetRecord, RoundTripGivesAnEqualPresetAndStableBytes) {
    const auto original = fullPreset();
    const fnd::Data data = archive(original, true);
    // Encoding has side effects on the wrappers, so the second run shows that they settle at once
    // and that no new ID slips in.
    EXPECT_EQ(archive(original, true), data);

    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data);
    ASSERT_TRUE(back);
    expectSamePreset(*original, *back);
    // 18 was put in the registry and not on the wrapper, so finding it here shows that encoding
    // copied it into the archive.
    EXPECT_EQ(back->shortcuts->mainButtonKeyCode, 18u);
    ASSERT_TRUE(back->mainOutputShortcut->secondaryButtonMidiPacket);
    EXPECT_EQ(*back->mainOutputShortcut->secondaryButtonMidiPacket, *packet(0x90, 61));
    EXPECT_EQ(back->plugins[0]->midiMappings.at(0).at(0)->parameter, 3u);
    EXPECT_NE(back->plugins[0], original->plugins[0]);  // new stage objects with the same ids
    // The decoded preset archives to the very same bytes.
    EXPECT_EQ(archive(back, true), data);

    // No stages: no "plugins" key, and an empty chain back.
    auto empty = PresetStruct::initWithID("e", "Empty");
    const fnd::Data emptyData = archive(empty, true);
    // Removing the key for an empty chain loses nothing, since a missing list is read as no
    // stages.
    EXPECT_FALSE(rootKeys(emptyData).count("plugins"));
    EXPECT_TRUE(plainDecode<PresetStruct>(emptyData)->plugins.empty());
}

TEST_F(PresetRecord, UndecodableArchivesChangeNothing) {
    const fnd::Data good = archive(fullPreset());
    // Copied after archiving, so the comparison covers the effects of decoding alone.
    const auto bindings = shortcutManager().notifications;
    const auto global = globalMainOutputShortcut();
    // Each edit breaks one thing in a good archive. Text is stored by reference and so replaced
    // with referTo; numbers are stored in place and replaced with setInline. 2147483648 is one
    // more than the largest signed 32-bit integer.
    const std::pair<const char*, RootEdit> cases[] = {
        {"ID", removeKey("ID")},
        {"name", removeKey("name")},
        {"associatedOutputName", removeKey("associatedOutputName")},
        {"customOutputName", removeKey("customOutputName")},
        {"associatedOutputUID", removeKey("associatedOutputUID")},
        {"associatedChannelLayout", removeKey("associatedChannelLayout")},
        {"name not text", referTo("name", Value(1))},
        {"negative bufferSize", setInline("bufferSize", Value(-1))},
        {"negative dataSource", setInline("dataSource", Value(-512))},
        {"bufferSize beyond Int32", setInline("bufferSize", Value(2147483648LL))},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(plainDecode<PresetStruct>(editRoot(good, edit)));
        // Drains work that a refused preset might have queued. Checking without it would miss a
        // late registration or a late change of the shared wrapper.
        mainQueue.pump();
        EXPECT_EQ(shortcutManager().notifications, bindings);
        EXPECT_EQ(globalMainOutputShortcut(), global);
    }
}

TEST_F(PresetRecord, TolerantKeysTakeTheirDefaults) {
    const auto original = fullPreset();
    const fnd::Data good = archive(original);

    fnd::Data stripped = good;
    // Keys whose absence is tolerated. Their removal leaves an archive that must still decode,
    // unlike the required keys of the previous test.
    for (const char* key : {"bufferSize", "dataSource", "position", "isLaunchPreset", "autoLoadWithSampleRate", "storageID",
                            "mainOutputShortcut"})
        stripped = editRoot(stripped, removeKey(key));
    // These three keys are present but hold the wrong type: a number for text, text for a list,
    // plain data for a wrapper. They are treated as missing, whereas a wrong type under "name"
    // refuses the whole preset.
    stripped = editRoot(stripped, referTo("presetToLoadOnDeviceDisconnect", Value(4)));
    stripped = editRoot(stripped, referTo("plugins", Value("EQ, Split, MS")));
    stripped = editRoot(stripped, referTo("shortcuts", Value(fnd::Data{0x62, 0x70})));

    auto back = plainDecode<PresetStruct>(stripped);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bufferSize, 0u);  // not the 512 of a new preset
    EXPECT_EQ(back->dataSource, 0u);
    EXPECT_EQ(back->position, 0);
    EXPECT_FALSE(back->isLaunchPreset);
    EXPECT_EQ(back->autoLoadWithSampleRate, 0);
    EXPECT_EQ(back->presetToLoadOnDeviceDisconnect, "");
    EXPECT_TRUE(back->plugins.empty());
    EXPECT_TRUE(isIdentifier(back->storageID));
    EXPECT_NE(back->storageID, original->storageID);
    // An untouched key still reads normally, so the fallbacks do not spread to the rest of the
    // record.
    EXPECT_EQ(back->associatedOutputUID, "uid-phones");
    // Wrappers that do not decode are replaced by new ones; the main output's is shared.
    EXPECT_NE(back->shortcuts->mainButtonID, original->shortcuts->mainButtonID);
    EXPECT_EQ(back->shortcuts->secondaryButtonID, "");
    EXPECT_TRUE(isIdentifier(back->mainOutputShortcut->mainButtonID));
    EXPECT_TRUE(isIdentifier(back->mainOutputShortcut->secondaryButtonID));
    EXPECT_NE(back->mainOutputShortcut->mainButtonID, original->mainOutputShortcut->mainButtonID);
    // Even a wrapper made up during decoding becomes the one shared by the application.
    EXPECT_EQ(globalMainOutputShortcut(), back->mainOutputShortcut);
}

TEST_F(PresetRecord, SecureDecodingAdmitsOnlyTheClassesOfAPreset) {
    // The false registers the class as one without secure coding, which is what the secure decoder
    // has to act on.
    fnd::registerCodableClass({"TestInsecureRecord", false, &InsecureRecord::decode});
    const fnd::Data good = archive(fullPreset(), true);
    // The archive is sound, but its root class is not in the permitted set, so the result is null.
    EXPECT_FALSE(fnd::KeyedUnarchiver::unarchivedObjectOfClasses({SubGraph::kArchiveIdentity}, good));
    EXPECT_TRUE(fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(good));

    // A class without secure coding where the stages stand is not even built.
    const fnd::Data insecure = renameClass(good, "Voxtrel.PluginSettings", "TestInsecureRecord");
    InsecureRecord::decodes = 0;
    // The preset survives because its stage list is tolerant: the stages it cannot accept leave an
    // empty chain.
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(insecure);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->plugins.empty());
    EXPECT_EQ(InsecureRecord::decodes, 0);
    // Plain decoding does build the records and then discards them for not being stages. The count
    // above zero confirms that the class was reachable, so the zero before it was due to the
    // secure check.
    EXPECT_TRUE(plainDecode<PresetStruct>(insecure)->plugins.empty());
    EXPECT_GT(InsecureRecord::decodes, 0);

    // A record of the model where another belongs reads as missing: here the required layout.
    EXPECT_FALSE(fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(
        renameClass(good, "Voxtrel_Pro.Routing", "Voxtrel_Pro.msGraph")));
}

TEST_F(PresetRecord, EncodingArchivesWhatTheRegistryHoldsNow) {
    auto preset = PresetStruct::initWithID("A", "A");
    auto& own = *preset->shortcuts;
    // Values with no binding behind them, set on both wrappers so that encoding has something
    // stale to clear.
    own.mainButtonKeyCode = 1;
    own.mainButtonModifier = 2;
    own.mainButtonMASShortcut = std::make_shared<KeyShortcut>(1, 2);
    own.mainButtonMidiPacket = packet(0x90, 1);
    own.secondaryButtonKeyCode = 9;  // the preset's own wrapper keeps its secondary side
    const auto shared = globalMainOutputShortcut();
    shared->mainButtonKeyCode = 3;
    shared->secondaryButtonMidiPacket = packet(0x90, 2);
    shared->mainButtonMASShortcut = std::make_shared<KeyShortcut>(3, 3);

    // Nothing registered: the values go before archiving.
    auto back = plainDecode<PresetStruct>(archive(preset));
    // The preset is also pointed at the shared main-output wrapper as part of being encoded.
    EXPECT_EQ(preset->mainOutputShortcut, shared);
    EXPECT_FALSE(own.mainButtonKeyCode || own.mainButtonModifier || own.mainButtonMASShortcut || own.mainButtonMidiPacket);
    EXPECT_EQ(own.secondaryButtonKeyCode, 9u);
    EXPECT_FALSE(shared->mainButtonKeyCode || shared->secondaryButtonMidiPacket);
    EXPECT_TRUE(shared->mainButtonMASShortcut);  // the main output's objects are left alone
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->shortcuts->mainButtonKeyCode || back->shortcuts->mainButtonMidiPacket);

    // Registered: the archive holds the bindings' values.
    addBinding(own.mainButtonID, 30, 0x100, packet(0xB0, 9));
    addBinding(shared->secondaryButtonID, 31, 0x200);
    back = plainDecode<PresetStruct>(archive(preset));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->shortcuts->mainButtonKeyCode, 30u);
    EXPECT_EQ(back->shortcuts->mainButtonModifier, 0x100u);
    // The earlier shortcut object was dropped, so this one is built from the binding's key code
    // and modifier.
    EXPECT_EQ(*back->shortcuts->mainButtonMASShortcut, KeyShortcut(30, 0x100));
    EXPECT_EQ(*back->shortcuts->mainButtonMidiPacket, *packet(0xB0, 9));
    EXPECT_EQ(back->mainOutputShortcut->secondaryButtonKeyCode, 31u);
    EXPECT_EQ(back->mainOutputShortcut->secondaryButtonModifier, 0x200u);
}

TEST_F(PresetRecord, DecodingMakesThePresetsMainOutputTheSharedOne) {
    const fnd::Data dataB = archive(fullPreset());
    // Emptied after archiving. The bindings found below must come from the archive and not be left
    // over from building the preset.
    shortcutManager().notifications.clear();

    auto b = plainDecode<PresetStruct>(dataB);
    ASSERT_TRUE(b);
    EXPECT_EQ(globalMainOutputShortcut(), b->mainOutputShortcut);
    // B's shortcuts and its stages' are registered again, under B's id.
    const auto own = shortcutManager().firstBinding(b->shortcuts->mainButtonID);
    ASSERT_TRUE(own);
    // The binding remembers which preset it belongs to, and that is the decoded one.
    EXPECT_EQ(own->presetID, b->id);
    EXPECT_TRUE(shortcutManager().firstBinding(b->mainOutputShortcut->mainButtonID));
    EXPECT_TRUE(shortcutManager().firstBinding(b->mainOutputShortcut->secondaryButtonID));
    EXPECT_TRUE(shortcutManager().firstBinding(b->plugins[0]->shortcuts->mainButtonID));

    // Encoding another preset then shares B's main-output wrapper.
    auto a = PresetStruct::initWithID("A", "A");
    // Called for its side effect; the bytes are not needed. Encoding moves the preset over to the
    // wrapper that decoding B made the shared one.
    archive(a);
    EXPECT_EQ(a->mainOutputShortcut, b->mainOutputShortcut);
}

TEST_F(PresetRecord, DecodingOffTheMainQueueLeavesItsEffectsToTheMainQueue) {
    const fnd::Data data = archive(fullPreset(), true);
    shortcutManager().notifications.clear();
    // Taken after the preset was built and archived, so it is the wrapper in force when decoding
    // starts.
    const auto global = globalMainOutputShortcut();

    std::shared_ptr<PresetStruct> decoded;
    // sync waits for the decoder, so the preset is complete here although its effects on shared
    // state are still queued.
    fnd::DispatchQueue::serial("engine connection")->sync(
        [&] { decoded = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data); });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(globalMainOutputShortcut(), global);
    EXPECT_TRUE(shortcutManager().notifications.empty());

    // Runs the queued part. Until this point neither the shared wrapper nor the registry may have
    // changed, since both belong to the main queue.
    mainQueue.pump();
    EXPECT_EQ(globalMainOutputShortcut(), decoded->mainOutputShortcut);
    EXPECT_TRUE(shortcutManager().firstBinding(decoded->shortcuts->mainButtonID));
    EXPECT_TRUE(shortcutManager().firstBinding(decoded->plugins[0]->shortcuts->mainButtonID));
}

TEST_F(PresetRecord, DeepCopyIsEqualButSharesNoRecords) {
    const auto original = fullPreset();
    // Counted before copying, because the copy registers its own shortcuts.
    const auto bindingsBefore = bindingIDs().size();
    auto copy = original->deepCopy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, *original);
    expectSamePreset(*original, *copy);
    // The splitter is checked in addition to the preset, since a shallow copy would hand over the
    // same stages and branches.
    EXPECT_NE(copy->plugins[1], original->plugins[1]);
    EXPECT_NE(copy->plugins[1]->subGraph, original->plugins[1]->subGraph);
    EXPECT_NE(copy->shortcuts, original->shortcuts);
    // The copy's shortcuts replace the original's bindings id for id.
    EXPECT_EQ(bindingIDs().size(), bindingsBefore);
    // Copying is not free of side effects: the shared main-output wrapper is now the copy's.
    EXPECT_EQ(globalMainOutputShortcut(), copy->mainOutputShortcut);
}

TEST_F(PresetRecord, ReleasingAPresetUnregistersItsOwnKeyShortcut) {
    // The registered object and the preset's are two separate ones with the same key and modifier.
    auto held = std::make_shared<KeyShortcut>(5, 0x100);
    monitor->registerShortcut("file shortcut", held);
    auto preset = PresetStruct::initWithID("P", "P");
    preset->shortcut = std::make_shared<KeyShortcut>(5, 0x100);
    // The test holds the only pointer to the preset, so this destroys it and runs its clean-up.
    preset.reset();
    // The registration goes although it was made with the other object, so shortcuts are matched
    // by value.
    EXPECT_TRUE(monitor->registered.empty());
}
