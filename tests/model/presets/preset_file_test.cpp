#include <sys/stat.h>

#include <algorithm>

#include "PresetsTestSupport.h"
#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/PresetManager.h"
#include "model/SubGraph.h"
#include "model/midiMapping.h"
#include "platform/audiotoolbox/AudioComponent.h"

using presets::names;
using presets::stage;
using atb::fourCC;

namespace {

const ChannelRouting::Routing kLayout{{"input", {{0, 0}}}, {"output", {{2, 0}, {3, 1}}}};
const ChannelRouting::Routing kStageRouting{{"output", {{1, 0}}}};

std::shared_ptr<MyMidiPacket> packet(std::uint8_t cc) { return std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, cc, 127}, "Pad"); }

void bindShortcut(const std::string& id, std::uint64_t keyCode, std::uint64_t modifier, std::shared_ptr<MyMidiPacket> midi) {
    ShortcutWrapper w(id);
    w.mainButtonKeyCode = keyCode;
    w.mainButtonModifier = modifier;
    w.mainButtonMidiPacket = std::move(midi);
    shortcutManager().addShortcuts(w, std::nullopt);
}

ino_t inodeOf(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::shared_ptr<PresetStruct> readBack(const std::string& name) {
    auto dictionaries = readPresetDictionaries();
    EXPECT_TRUE(dictionaries && dictionaries->count(name));
    if (!dictionaries || !dictionaries->count(name)) return nullptr;
    return presetStructFromDictionary({{name, dictionaries->at(name)}}).front();
}

std::shared_ptr<PluginSettings> byName(const PluginList& stages, const std::string& name) {
    for (const auto& s : stages)
        if (s->pluginName == name) return s;
    ADD_FAILURE() << "no stage " << name;
    return stage("missing");
}

fnd::Dictionary stageDictionary(const fs::path& file, const std::string& key) {
    auto root = fnd::readPropertyListFile(file);
    return *root->find("Plugins")->find(key)->dictionary();
}

}  // namespace

class PresetFile : public PresetsTest {};

TEST_F(PresetFile, StoreAndReadRoundTripEveryStageKindBranchAndMidSideChain) {
    auto preset = PresetStruct::initWithID("memory-id", "Live");
    preset->position = 3;
    preset->isLaunchPreset = true;
    preset->presetToLoadOnDeviceDisconnect = "other";
    preset->outputMuted = true;
    preset->autoLoadWithDevice = true;
    preset->autoLoadWithSampleRate = 48000;
    preset->setSampleRateOnLoad = 96000;
    preset->bufferSize = 256;
    preset->associatedOutputName = "Speakers";
    preset->associatedOutputUID = "spk";
    preset->dataSource = 7;
    preset->associatedChannelLayout = ChannelRouting::initWithRouting(kLayout);
    bindShortcut(preset->shortcuts->mainButtonID, 5, 6, packet(20));

    // One stage of every kind, in reverse position order so the writer must sort.
    const subButtonType kinds[] = {subButtonType::inputTrim, subButtonType::panner, subButtonType::audioInPlugin,
                                   subButtonType::audioOut, subButtonType::subGraphOutputPopUp, subButtonType::stereoMono,
                                   subButtonType::preset, subButtonType::delay, subButtonType::none, subButtonType::splitter,
                                   subButtonType::subSplitter, subButtonType::ms, subButtonType::subMs, subButtonType::recorder,
                                   subButtonType::addButton};
    std::int64_t position = 40;
    for (auto kind : kinds) preset->plugins.push_back(stage(std::string(rawValue(kind)), kind, position -= 2));
    PluginList stages = preset->plugins;
    auto plugin = byName(stages, "none");
    plugin->Settings = {{"Instance Settings 0", fnd::Dictionary{{"state", fnd::Data{1, 2, 3}}}}};
    plugin->numberOfInstances = 2;
    plugin->sliderVal = 0.1f;
    plugin->touchBarEnabled = plugin->buttonActive = plugin->pluginBypassed = plugin->windowPinned = true;
    plugin->enabled = plugin->linkChannels = false;
    plugin->componentDescription = {fourCC("aufx"), fourCC("dcmp"), fourCC("appl"), 1, 2};
    plugin->buttonType = myButtonType::slider;
    plugin->topLeftCorner = {12.5, 300};
    plugin->routing = ChannelRouting::initWithRouting(kStageRouting);
    plugin->associatedAudioDeviceName = "Device";
    auto mapping = std::make_shared<midiMapping>();
    mapping->ccPacket = packet(7);
    mapping->parameter = 3;
    plugin->midiMappings = {{mapping}};
    bindShortcut(plugin->shortcuts->mainButtonID, 9, 10, nullptr);
    byName(stages, "audioInPlugin")->associatedAudioDeviceUID = "mic";
    byName(stages, "audioOut")->associatedAudioDeviceUID = "absent";

    auto splitter = byName(stages, "splitter");
    auto branchOut = stage("branchOut", subButtonType::audioOut, 1);
    branchOut->associatedAudioDeviceUID = "phones";
    presentDevices.insert("phones");
    splitter->subGraph->plugins = {branchOut, stage("Z", subButtonType::none, 0)};
    splitter->subGraph->subGraphName = "Branch";
    splitter->subGraph->outputMuted = true;
    splitter->subGraph->subGraphOutputUID = "hp";
    splitter->subGraph->subGraphOutputLayout = ChannelRouting::initWithRouting(kLayout);
    splitter->subGraph->compensateLatency = false;
    splitter->subGraph->associatedOutputName = "Phones";
    auto ms = byName(stages, "m/s");
    ms->msGraph = std::make_shared<MSGraph>();
    ms->msGraph->plugins = {stage("X", subButtonType::none, 0), stage("Y", subButtonType::delay, 1)};

    storePreset(preset);
    const auto mainOutputID = globalMainOutputShortcut()->mainButtonID;
    shortcutManager().notifications.clear();
    globalMainOutputShortcut() = std::make_shared<ShortcutWrapper>("other", "other2");
    priorityUID = "must not be asked";

    auto read = readBack("Live");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, md5Hex("Live"));
    EXPECT_EQ(read->position, 3);
    EXPECT_TRUE(read->isLaunchPreset);
    EXPECT_EQ(read->presetToLoadOnDeviceDisconnect, "other");
    EXPECT_TRUE(read->outputMuted);
    EXPECT_TRUE(read->autoLoadWithDevice);
    EXPECT_EQ(read->autoLoadWithSampleRate, 48000);
    EXPECT_EQ(read->setSampleRateOnLoad, 96000);
    EXPECT_EQ(read->bufferSize, 256u);
    EXPECT_EQ(read->associatedOutputName, "Speakers");
    EXPECT_EQ(read->associatedOutputUID, "spk");
    EXPECT_EQ(read->dataSource, 7u);
    EXPECT_EQ(read->associatedChannelLayout->routing, kLayout);
    EXPECT_EQ(launchPresetName(), "Live");
    EXPECT_EQ(read->shortcuts->mainButtonID, preset->shortcuts->mainButtonID);
    EXPECT_EQ(read->shortcuts->mainButtonKeyCode, 5u);
    ASSERT_TRUE(read->shortcuts->mainButtonMidiPacket);
    EXPECT_EQ(*read->shortcuts->mainButtonMidiPacket, *packet(20));
    EXPECT_EQ(read->mainOutputShortcut->mainButtonID, mainOutputID);
    EXPECT_EQ(globalMainOutputShortcut()->mainButtonID, mainOutputID);
    EXPECT_NE(globalMainOutputShortcut(), read->mainOutputShortcut);
    // The preset's and each stage's shortcuts are registered again, under the preset's id.
    ASSERT_TRUE(shortcutManager().firstBinding(preset->shortcuts->mainButtonID));
    EXPECT_EQ(shortcutManager().firstBinding(preset->shortcuts->mainButtonID)->presetID, md5Hex("Live"));
    ASSERT_TRUE(shortcutManager().firstBinding(plugin->shortcuts->mainButtonID));

    const PluginList readStages = sortedByPluginPosition(read->plugins);
    ASSERT_EQ(readStages.size(), std::size(kinds));
    std::vector<std::string> expectedOrder;
    for (auto it = std::rbegin(kinds); it != std::rend(kinds); ++it) expectedOrder.emplace_back(rawValue(*it));
    EXPECT_EQ(names(readStages), expectedOrder);
    for (std::size_t i = 0; i < readStages.size(); ++i) {
        const auto& s = readStages[i];
        EXPECT_EQ(s->pluginPosition, static_cast<std::int64_t>(i));
        EXPECT_EQ(s->id, byName(stages, s->pluginName)->id);
        EXPECT_EQ(rawValue(s->subType), s->pluginName);
        EXPECT_EQ(s->associatedPresetID, md5Hex("Live"));
    }
    auto p = byName(readStages, "none");
    EXPECT_EQ(fnd::Value(fnd::Dictionary(p->Settings.begin(), p->Settings.end())),
              fnd::Value(fnd::Dictionary(plugin->Settings.begin(), plugin->Settings.end())));
    EXPECT_EQ(p->numberOfInstances, 2);
    EXPECT_EQ(p->sliderVal, 0.1f);
    EXPECT_TRUE(p->touchBarEnabled && p->buttonActive && p->pluginBypassed && p->windowPinned);
    EXPECT_FALSE(p->enabled || p->linkChannels);
    EXPECT_EQ(p->componentDescription.componentSubType, fourCC("dcmp"));
    EXPECT_EQ(p->componentDescription.componentFlagsMask, 2u);
    EXPECT_EQ(p->buttonType, myButtonType::slider);
    EXPECT_EQ(p->topLeftCorner, (fnd::Point{12.5, 300}));
    EXPECT_EQ(p->routing->routing, kStageRouting);
    EXPECT_EQ(p->associatedAudioDeviceName, "Device");
    ASSERT_EQ(p->midiMappings.size(), 1u);
    ASSERT_EQ(p->midiMappings[0].size(), 1u);
    EXPECT_EQ(*p->midiMappings[0][0]->ccPacket, *packet(7));
    EXPECT_EQ(p->midiMappings[0][0]->parameter, 3u);
    EXPECT_EQ(p->shortcuts->mainButtonKeyCode, 9u);
    EXPECT_EQ(byName(readStages, "audioInPlugin")->associatedAudioDeviceUID, "mic");
    EXPECT_EQ(byName(readStages, "audioOut")->associatedAudioDeviceUID, "absent");  // top level: kept though absent

    auto branch = byName(readStages, "splitter")->subGraph;
    EXPECT_EQ(names(sortedByPluginPosition(branch->plugins)), (std::vector<std::string>{"Z", "branchOut"}));
    EXPECT_EQ(byName(branch->plugins, "branchOut")->associatedAudioDeviceUID, "phones");
    EXPECT_EQ(branch->subGraphName, "Branch");
    EXPECT_TRUE(branch->outputMuted);
    EXPECT_EQ(branch->subGraphOutputUID, "hp");
    EXPECT_EQ(branch->subGraphOutputLayout->routing, kLayout);
    EXPECT_FALSE(branch->compensateLatency);
    EXPECT_EQ(branch->associatedOutputName, "Phones");
    auto msRead = byName(readStages, "m/s");
    ASSERT_TRUE(msRead->msGraph);
    EXPECT_EQ(names(msRead->msGraph->plugins), (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(msRead->subGraph->plugins.empty());
}

TEST_F(PresetFile, StoringAnUnchangedPresetLeavesTheFileAlone) {
    auto preset = PresetStruct::initWithID("id", "Live");
    auto s = stage("S");
    s->sliderVal = 0.1f;  // no exact double: must still compare equal after a round trip
    preset->plugins = {s};
    storePreset(preset);
    const auto file = fileOf("Live");
    const auto inode = inodeOf(file);
    const auto mtime = fs::last_write_time(file);
    ASSERT_NE(inode, 0u);

    devicetest::LogCapture log;
    storePreset(preset);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"storePresetToDisk " + presetsFolderPath()});
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(fs::last_write_time(file), mtime);

    s->sliderVal = 0.2f;
    devicetest::LogCapture changed;
    storePreset(preset);
    EXPECT_EQ(changed.lines().size(), 3u);  // the call, "modified", "Saving"
    EXPECT_EQ(stageDictionary(file, "Plugin 0").at("sliderVal"), fnd::Value(0.2f));

    // A preset read from its file settles after one store (the reader completes its shortcut
    // ids) and is not rewritten again.
    storePreset(readBack("Live"));
    const auto settled = inodeOf(file);
    storePreset(readBack("Live"));
    EXPECT_EQ(inodeOf(file), settled);
    EXPECT_EQ(listing(presetsFolder()), std::vector<std::string>{"Live.plist"});  // no temporary file left
}

// Storing refreshes the shortcut records exactly as archiving the preset does — its own pair,
// the shared main output, and every stage the archive reaches, in branches and mid/side chains
// too — without making the archive.
TEST_F(PresetFile, RefreshingTheShortcutRecordsIsWhatArchivingDoes) {
    auto make = [] {
        auto preset = PresetStruct::initWithID("id", "Live");
        auto top = stage("Top"), branch = stage("Branch", subButtonType::splitter), inBranch = stage("InBranch"),
             ms = stage("MS", subButtonType::ms), inMS = stage("InMS");
        branch->subGraph->plugins = {inBranch};
        ms->msGraph = std::make_shared<MSGraph>();
        ms->msGraph->plugins = {inMS};
        preset->plugins = {top, branch, ms};
        // Fixed ids, so that both presets bind the same registry entries; stale values that the
        // refresh must replace or clear.
        int n = 0;
        for (const auto& s : allPlugins(*preset)) {
            s->shortcuts = std::make_shared<ShortcutWrapper>("stage" + std::to_string(n), "stage" + std::to_string(n) + "b");
            s->shortcuts->mainButtonKeyCode = 99;
            s->shortcuts->secondaryButtonMidiPacket = packet(99);
            ++n;
        }
        preset->shortcuts = std::make_shared<ShortcutWrapper>("preset", "presetb");
        preset->shortcuts->mainButtonKeyCode = 98;
        return preset;
    };
    bindShortcut("preset", 1, 2, packet(1));
    bindShortcut("stage0", 3, 4, nullptr);
    bindShortcut("stage1b", 5, 6, packet(2));
    bindShortcut("stage3", 7, 8, packet(3));  // inside the branch
    bindShortcut("stage4b", 9, 10, nullptr);   // inside the mid/side chain
    globalMainOutputShortcut() = std::make_shared<ShortcutWrapper>("main", "mainb");
    bindShortcut("mainb", 11, 12, nullptr);

    auto summary = [](PresetStruct& preset) {
        std::vector<std::string> lines;
        auto add = [&](const std::string& what, const ShortcutWrapper* w) {
            if (!w) return lines.push_back(what + ": none");
            auto text = [](const auto& o) { return o ? std::to_string(*o) : std::string("-"); };
            auto midi = [](const auto& p) { return p ? std::to_string(p->packet.at(1)) : std::string("-"); };
            lines.push_back(what + ": " + text(w->mainButtonKeyCode) + " " + text(w->mainButtonModifier) + " " +
                            midi(w->mainButtonMidiPacket) + " " + (w->mainButtonMASShortcut ? "K" : "-") + " | " +
                            text(w->secondaryButtonKeyCode) + " " + text(w->secondaryButtonModifier) + " " +
                            midi(w->secondaryButtonMidiPacket));
        };
        add("preset", preset.shortcuts.get());
        add("main output", preset.mainOutputShortcut.get());
        lines.push_back(preset.mainOutputShortcut == globalMainOutputShortcut() ? "shared" : "own");
        for (const auto& s : allPlugins(preset)) add(s->pluginName, s->shortcuts.get());
        return lines;
    };
    auto archived = make();
    fnd::KeyedArchiver::archivedData(fnd::Object(archived), false);
    auto refreshed = make();
    refreshed->refreshShortcutRecords();
    EXPECT_EQ(summary(*refreshed), summary(*archived));
    EXPECT_NE(summary(*refreshed), summary(*make()));  // the refresh changed something
}

// The store remembers what it read and wrote, so that an unchanged preset costs no reading; a
// file someone else changed since is compared again and gets the preset back — also one changed
// in place to the same size with its modification time put back.
TEST_F(PresetFile, AFileChangedSinceItWasReadOrWrittenIsComparedAgain) {
    const std::string cases[] = {"after a store", "after a reading", "same size in place, old time"};
    for (const auto& what : cases) {
        auto preset = PresetStruct::initWithID("id", "Live");
        preset->bufferSize = 256;
        storePreset(preset);
        const auto file = fileOf("Live");
        if (what == "after a reading") {
            preset = readBack("Live");
            storePreset(preset);  // settles what the reader completes
        }
        const auto bytes = fnd::readFile(file).value_or(fnd::Data{});
        std::string text(bytes.begin(), bytes.end());
        const std::string key = "<key>Buffer Size</key>";
        const auto at = text.find("256", text.find(key));
        ASSERT_NE(at, std::string::npos) << what;
        text.replace(at, 3, "512");
        const auto mtime = fs::last_write_time(file);
        if (what == "same size in place, old time") {
            std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << text;
            fs::last_write_time(file, mtime);
        } else {
            writeFile(file.string() + ".new", text);
            fs::rename(file.string() + ".new", file);
        }

        storePreset(preset);
        EXPECT_EQ(readBack("Live")->bufferSize, 256u) << what;
        fs::remove(file);
    }
}

// A file that was read is known to differ from a preset by its digest alone, so the digest
// must take numbers that compare equal as equal: a real where the preset has an integer of the
// same value is the same preset, and its file stays as it is.
TEST_F(PresetFile, AFileReadWithAnEqualNumberOfAnotherKindIsNotRewritten) {
    auto preset = PresetStruct::initWithID("id", "Live");
    preset->bufferSize = 256;
    storePreset(preset);
    preset = readBack("Live");
    storePreset(preset);  // settles what the reader completes
    const auto file = fileOf("Live");
    const auto bytes = fnd::readFile(file).value_or(fnd::Data{});
    std::string text(bytes.begin(), bytes.end());
    const std::string integer = "<integer>256</integer>";
    const auto at = text.find(integer, text.find("<key>Buffer Size</key>"));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, integer.size(), "<real>256</real>");
    writeFile(file.string() + ".new", text);
    fs::rename(file.string() + ".new", file);

    preset = readBack("Live");  // the file as it is now is read and remembered
    const auto inode = inodeOf(file);
    storePreset(preset);
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(fnd::readFile(file).value_or(fnd::Data{}), fnd::Data(text.begin(), text.end()));

    // A value that differs is still written.
    preset->bufferSize = 512;
    storePreset(preset);
    EXPECT_EQ(readBack("Live")->bufferSize, 512u);
}

TEST_F(PresetFile, StagesInOneStateShareItAndEachKeepsWhatItRead) {
    // Stages of two presets in one state, and a stage whose state differs only in a number's
    // kind: equal as values, but another value in the file.
    const fnd::Dictionary state{{"data", fnd::Data{7, 7, 7}}, {"version", 1}};
    const fnd::Dictionary realState{{"data", fnd::Data{7, 7, 7}}, {"version", 1.0}};
    for (const std::string name : {"One", "Two"}) {
        auto preset = PresetStruct::initWithID("id " + name, name);
        auto a = stage("a", subButtonType::none, 0);
        a->Settings = {{"Instance Settings 0", state}};
        auto b = stage("b", subButtonType::none, 1);
        b->Settings = {{"Instance Settings 0", realState}};
        preset->plugins = {a, b};
        storePreset(preset);
    }
    auto one = readBack("One");
    auto two = readBack("Two");
    ASSERT_TRUE(one && two);
    const auto a1 = byName(one->plugins, "a"), a2 = byName(two->plugins, "a"), b1 = byName(one->plugins, "b");
    EXPECT_TRUE(a1->Settings.sharesStateWith(a2->Settings));
    EXPECT_FALSE(a1->Settings.sharesStateWith(b1->Settings));
    EXPECT_TRUE(a1->Settings.at("Instance Settings 0").at("version").integer());
    EXPECT_TRUE(b1->Settings.at("Instance Settings 0").at("version").real());

    // A change to one stage's state leaves the stage it shared with as it was.
    a1->Settings.emplace("Instance Settings 1", state);
    EXPECT_EQ(a1->Settings.size(), 2u);
    EXPECT_EQ(a2->Settings.size(), 1u);
    EXPECT_FALSE(a1->Settings.sharesStateWith(a2->Settings));

    // Written again, each stage stores the kinds it read.
    storePreset(one);
    const auto version = [&](const std::string& key) {
        return stageDictionary(fileOf("One"), key).at("Settings").find("Instance Settings 0")->find("version")->kind();
    };
    EXPECT_EQ(version("Plugin 0"), fnd::Value::Kind::Integer);
    EXPECT_EQ(version("Plugin 1"), fnd::Value::Kind::Real);
    EXPECT_EQ(stageDictionary(fileOf("One"), "Plugin 0").at("Settings").dictionary()->size(), 2u);
}

TEST_F(PresetFile, AnInterruptedWriteKeepsThePreviousFile) {
    auto preset = PresetStruct::initWithID("id", "Live");
    storePreset(preset);
    const auto before = readPlist(fileOf("Live"));
    preset->bufferSize = 128;
    fnd::setAtomicWriteInterruptHook([](const fs::path&) { return false; });
    storePreset(preset);
    fnd::setAtomicWriteInterruptHook(nullptr);
    EXPECT_EQ(fnd::Value(readPlist(fileOf("Live"))), fnd::Value(before));
}

TEST_F(PresetFile, WrittenLayout) {
    auto preset = PresetStruct::initWithID("id", "Empty");
    storePreset(preset);
    const auto root = readPlist(fileOf("Empty"));
    EXPECT_EQ(root.at("File Version"), fnd::Value(7));
    EXPECT_EQ(root.at("Plugins"), fnd::Value(fnd::Dictionary{}));
    std::vector<std::string> optionKeys;
    for (const auto& [key, value] : *root.at("Options").dictionary()) optionKeys.push_back(key);
    EXPECT_EQ(optionKeys, (std::vector<std::string>{"Buffer Size", "Channel Layout", "Device Name", "Output Device", "Position",
                                                    "autoLoadOnDeviceDiscovery", "autoLoadOnThisSampleRate", "dataSource", "isDefault",
                                                    "mainOutputShortcut", "outputMuted", "presetToLoadOnDeviceDisconnect",
                                                    "setSampleRateOnLoad", "shortcuts"}));
    auto read = readBack("Empty");
    EXPECT_TRUE(read->plugins.empty());

    // The sub-graph keys go with every top-level stage; a branch stage has none of them.
    auto splitter = stage("S", subButtonType::splitter);
    splitter->subGraph->subGraphName.reset();
    splitter->subGraph->plugins = {stage("inner")};
    preset->plugins = {splitter};
    storePreset(preset);
    const auto top = stageDictionary(fileOf("Empty"), "Plugin 0");
    for (const char* key : {"Instances", "Device Name", "subGraphOutputName", "outputMuted", "subGraphName", "subGraphOutput",
                            "compensateLatency", "subGraphOutputChannels", "subGraph"})
        EXPECT_TRUE(top.count(key)) << key;
    EXPECT_EQ(top.at("subGraphName"), fnd::Value(""));
    const auto inner = *top.at("subGraph").find("Plugin 0")->dictionary();
    for (const char* key : {"Instances", "Device Name", "subGraph", "subGraphName", "compensateLatency"}) EXPECT_FALSE(inner.count(key)) << key;
    EXPECT_EQ(readBack("Empty")->plugins.front()->subGraph->subGraphName, std::optional<std::string>(""));
}

TEST_F(PresetFile, PositionsBecomeRanksAndKeysAreReadInTextOrder) {
    auto preset = PresetStruct::initWithID("id", "Ranks");
    preset->plugins = {stage("c", subButtonType::none, 5), stage("a", subButtonType::none, 0), stage("b", subButtonType::none, 2)};
    storePreset(preset);
    auto read = readBack("Ranks");
    EXPECT_EQ(names(read->plugins), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(read->plugins[2]->pluginPosition, 2);

    // Twelve stages, top level and in a branch: the list follows the keys' text order, each
    // stage keeps the number of its key.
    auto splitter = stage("s00", subButtonType::splitter, 0);
    preset->plugins = {splitter};
    for (int i = 1; i < 12; ++i) preset->plugins.push_back(stage((i < 10 ? "s0" : "s") + std::to_string(i), subButtonType::none, i));
    for (int i = 0; i < 12; ++i) splitter->subGraph->plugins.push_back(stage((i < 10 ? "b0" : "b") + std::to_string(i), subButtonType::none, i));
    storePreset(preset);
    read = readBack("Ranks");
    const std::vector<std::string> top{"s00", "s01", "s10", "s11", "s02", "s03", "s04", "s05", "s06", "s07", "s08", "s09"};
    EXPECT_EQ(names(read->plugins), top);
    for (const auto& s : read->plugins) EXPECT_EQ(s->pluginPosition, std::stoi(s->pluginName.substr(1))) << s->pluginName;
    const auto& branch = read->plugins.front()->subGraph->plugins;
    ASSERT_EQ(branch.size(), 12u);
    EXPECT_EQ(branch[2]->pluginName, "b10");
    for (const auto& s : branch) EXPECT_EQ(s->pluginPosition, std::stoi(s->pluginName.substr(1))) << s->pluginName;
}

TEST_F(PresetFile, BranchStagesKeepOnlyPresentDevicesAndTheDefaultOutputUnitBecomesThePopUp) {
    auto preset = PresetStruct::initWithID("id", "Branch");
    auto splitter = stage("S", subButtonType::splitter);
    auto outputUnit = stage("out", subButtonType::none, 0);
    outputUnit->componentDescription = {fourCC("auou"), fourCC("def "), fourCC("appl"), 0, 0};
    auto absent = stage("absent", subButtonType::audioOut, 1);
    absent->associatedAudioDeviceUID = "gone";
    auto present = stage("present", subButtonType::audioInPlugin, 2);
    present->associatedAudioDeviceUID = "mic";
    presentDevices.insert("mic");
    splitter->subGraph->plugins = {outputUnit, absent, present};
    preset->plugins = {splitter};
    storePreset(preset);

    EXPECT_EQ(outputUnit->buttonType, myButtonType::popUp);
    EXPECT_EQ(outputUnit->subType, subButtonType::subGraphOutputPopUp);
    const auto branch = *stageDictionary(fileOf("Branch"), "Plugin 0").at("subGraph").dictionary();
    EXPECT_EQ(*branch.at("Plugin 0").find("subButtonType")->string(), "subGraphOutputPopUp");
    EXPECT_EQ(*branch.at("Plugin 0").find("buttonType")->string(), "popUp");
    EXPECT_EQ(branch.at("Plugin 1").find("outputDevice"), nullptr);
    EXPECT_EQ(*branch.at("Plugin 2").find("inputDevice")->string(), "mic");

    const auto readBranch = readBack("Branch")->plugins.front()->subGraph->plugins;
    EXPECT_EQ(byName(readBranch, "absent")->associatedAudioDeviceUID, "");
    EXPECT_EQ(byName(readBranch, "present")->associatedAudioDeviceUID, "mic");
}

TEST_F(PresetFile, SubChainsGoWhereTheStageKindSays) {
    auto preset = PresetStruct::initWithID("id", "Kinds");
    auto both = stage("both", subButtonType::ms, 0);
    both->subGraph->plugins = {stage("branch")};
    both->msGraph = std::make_shared<MSGraph>();
    both->msGraph->plugins = {stage("mid")};
    auto delay = stage("delay", subButtonType::delay, 1);
    delay->subGraph->plugins = {stage("lost")};
    preset->plugins = {both, delay};
    storePreset(preset);

    auto read = readBack("Kinds");
    ASSERT_EQ(read->plugins.size(), 2u);
    ASSERT_TRUE(read->plugins[0]->msGraph);
    EXPECT_EQ(names(read->plugins[0]->msGraph->plugins), std::vector<std::string>{"mid"});
    EXPECT_TRUE(read->plugins[0]->subGraph->plugins.empty());
    EXPECT_TRUE(read->plugins[1]->subGraph->plugins.empty());
    EXPECT_FALSE(read->plugins[1]->msGraph);
}

TEST_F(PresetFile, ReaderDefaults) {
    const fnd::Data garbage{1, 2, 3};
    fnd::Dictionary stageDict{{"pluginID", "reader"}, {"Instances", 9}, {"vXPFloatingWindow", true}, {"buttonType", "bogus"}, {"subButtonType", 4},
                              {"vXPWindowPosition", fnd::Dictionary{{"X", "left"}}}, {"midiMap", garbage}, {"shortcuts", garbage},
                              {"Routing", "wide"}, {"subGraph", "none"}, {"sliderVal", "loud"}};
    // "Live": three stages, buffer size 256, no shortcuts.
    const fnd::Dictionary file{{"File Version", 7},
                               {"Plugins", fnd::Dictionary{{"Plugin 0", stageDict},
                                                           {"Plugin 1", fnd::Dictionary{{"pluginID", "one"}}},
                                                           {"Plugin 2", fnd::Dictionary{{"pluginID", "two"}}}}},
                               {"Options", fnd::Dictionary{{"Buffer Size", 256}}}};
    auto live = presetStructFromDictionary({{"Live", file}}).front();
    EXPECT_EQ(live->shortcuts->mainButtonID, md5Hex("Live3256"));
    EXPECT_EQ(live->shortcuts->secondaryButtonID.size(), 41u);
    EXPECT_TRUE(live->shortcuts->secondaryButtonID.ends_with("secondary"));
    EXPECT_EQ(live->associatedOutputUID, "priority-output");
    EXPECT_EQ(live->associatedChannelLayout->routing, (ChannelRouting::Routing{{"input", {{0, 0}, {1, 1}}}, {"output", {{0, 0}, {1, 1}}}}));
    const auto& s = live->plugins.front();
    EXPECT_EQ(s->numberOfInstances, 1);
    EXPECT_TRUE(s->wasVisible);
    EXPECT_EQ(s->buttonType, myButtonType::plugin);
    EXPECT_EQ(s->subType, subButtonType::none);
    EXPECT_EQ(s->topLeftCorner, fnd::Point{});
    EXPECT_TRUE(s->midiMappings.empty());
    EXPECT_TRUE(presets::isIdentifier(s->shortcuts->mainButtonID));
    EXPECT_EQ(s->shortcuts->secondaryButtonID, "");
    EXPECT_TRUE(s->routing->routing.empty());
    EXPECT_EQ(s->sliderVal, 0.5f);
    EXPECT_TRUE(s->linkChannels && s->enabled && s->subGraph->compensateLatency);
    EXPECT_EQ(s->subGraph->subGraphName, std::optional<std::string>(""));
    EXPECT_EQ(s->id, "reader");

    // Options values of the wrong type or that do not fit take the defaults.
    for (const fnd::Value& bad : {fnd::Value(-1), fnd::Value(256.5), fnd::Value("256"), fnd::Value(3000000000LL)}) {
        auto p = presetStructFromDictionary({{"B", fnd::Dictionary{{"Options", fnd::Dictionary{{"Buffer Size", bad}}}}}}).front();
        EXPECT_EQ(p->bufferSize, 512u);
    }

    // Without "Options": the initial values and nothing registered; a missing position is the
    // number of entries read before.
    shortcutManager().notifications.clear();
    auto noOptions = presetStructFromDictionary({{"A", fnd::Dictionary{{"File Version", 7}}}, {"B", fnd::Dictionary{{"Options", fnd::Dictionary{}}}}});
    EXPECT_EQ(noOptions[0]->position, 0);
    EXPECT_EQ(noOptions[0]->bufferSize, 512u);
    EXPECT_EQ(noOptions[0]->associatedOutputUID, "");
    EXPECT_EQ(noOptions[1]->position, 1);
    EXPECT_EQ(shortcutManager().notifications.size(), 0u);  // wrappers without key or MIDI bind nothing
}

TEST_F(PresetFile, ReadingSetsTheLaunchPresetAndTheSharedMainOutputShortcutFromTheLastFile) {
    auto options = [](bool launch, const std::string& mainOutputID) {
        auto wrapper = std::make_shared<ShortcutWrapper>(mainOutputID, mainOutputID + "2");
        return fnd::Dictionary{{"File Version", 7},
                               {"Options", fnd::Dictionary{{"isDefault", launch}, {"mainOutputShortcut", presets::archive(fnd::Object(wrapper))}}}};
    };
    auto read = presetStructFromDictionary({{"A", options(true, "a")}, {"B", options(true, "b")}, {"C", options(false, "c")}});
    EXPECT_EQ(launchPresetName(), "B");
    EXPECT_EQ(globalMainOutputShortcut()->mainButtonID, "c");
    EXPECT_EQ(read[2]->mainOutputShortcut->mainButtonID, "c");

    launchPresetName() = "kept";
    presetStructFromDictionary({{"Quillmere-DefaultPreset", options(false, "d")}});
    EXPECT_EQ(launchPresetName(), "kept");
    auto legacy = presetStructFromDictionary({{"Quillmere-DefaultPreset", fnd::Dictionary{}}}).front();
    EXPECT_EQ(legacy->name, "Default Preset");
    EXPECT_EQ(legacy->id, md5Hex("Quillmere-DefaultPreset"));
}

TEST_F(PresetFile, NamesThatWouldLeaveTheFolderAreRefused) {
    auto outside = presetsFolder().parent_path() / "escape.plist";
    writeFile(outside, "keep");
    for (const std::string& name : {std::string("../escape"), std::string("a/b"), std::string("."), std::string(".."),
                                    std::string("nul\0name", 8), std::string()}) {
        devicetest::LogCapture log;
        storePresetToDisk(PresetStruct::initWithID("id", name), presetsFolderPath());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << name;
        EXPECT_NE(lines[1].find("cannot be used as a file name"), std::string::npos) << name;
        deletePresetFile(name);
    }
    deletePresetFile("../escape");
    EXPECT_TRUE(listing(presetsFolder()).empty());
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(PresetFile, ExportGoesToTheFolderOfAFileURL) {
    const fs::path exportFolder = data_.path() / "Export Folder";
    fs::create_directories(exportFolder);
    storePresetToDisk(PresetStruct::initWithID("id", "Live"), fnd::fileURLString({exportFolder.string()}));
    EXPECT_EQ(listing(exportFolder), std::vector<std::string>{"Live.plist"});
    storePresetToDisk(PresetStruct::initWithID("id", "Live"), "not a url");
    EXPECT_FALSE(fs::exists(presetsFolder()));
}

TEST_F(PresetFile, TheDeepestPresetThatReadsCanBeSentToTheEngine) {
    // A stage's state nested as deeply as a preset file may be, at the top and in a sub-chain.
    auto file = [](bool inSubChain, int depth) {
        std::string state = "<integer>1</integer>";
        for (int i = 0; i < depth; ++i) state = "<dict><key>k</key>" + state + "</dict>";
        std::string stage = "<dict><key>PluginName</key><string>Deep</string><key>Settings</key><dict><key>state</key>" + state +
                            "</dict></dict>";
        if (inSubChain)
            stage = "<dict><key>PluginName</key><string>Split</string><key>subButtonType</key><string>splitter</string>"
                    "<key>subGraph</key><dict><key>Plugin 0</key>" + stage + "</dict></dict>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>Plugins</key><dict>"
               "<key>Plugin 0</key>" + stage + "</dict></dict></plist>\n";
    };
    for (bool inSubChain : {false, true}) {
        // The file's own levels: the root, "Plugins", the stage, "Settings" (and the sub-chain and its stage).
        const int deepest = fnd::kMaxNestingDepth - (inSubChain ? 6 : 4);
        fs::remove_all(presetsFolder());
        writeFile(fileOf("Deep"), file(inSubChain, deepest));
        const auto loaded = loadPresetsFromFolder();
        ASSERT_EQ(loaded.size(), 1u) << inSubChain;
        EXPECT_TRUE(fnd::KeyedArchiver::archivedData(fnd::Object(loaded.front()), true)) << inSubChain;

        // One level more, and the preset is listed without a chain, marked as one that cannot be loaded.
        writeFile(fileOf("Deep"), file(inSubChain, deepest + 1));
        const auto tooDeep = loadPresetsFromFolder();
        ASSERT_EQ(tooDeep.size(), 1u) << inSubChain;
        EXPECT_TRUE(tooDeep.front()->loadProblem) << inSubChain;
        EXPECT_TRUE(tooDeep.front()->plugins.empty()) << inSubChain;
    }
}

// A newer version's keys — at the top, in "Options", in a stage and in a branch's stage — come
// back unchanged after a load and a store, also when the engine's copy of the preset took the
// listed one's place; the keys this version reads are written as it writes them.
TEST_F(PresetFile, KeysOfANewerVersionAreCarriedThroughALoadAndAStore) {
    auto preset = PresetStruct::initWithID("memory-id", "Live");
    auto splitter = stage("Split", subButtonType::splitter, 0);
    splitter->subGraph->plugins = {stage("Branch EQ", subButtonType::none, 0)};
    preset->plugins = {splitter, stage("EQ", subButtonType::none, 1)};
    storePreset(preset);
    storePreset(readBack("Live"));  // as a first reading completes it
    const fnd::Value later = fnd::Dictionary{{"Curve", fnd::Array{1, 2.5, "x"}}, {"Since", "v9"}};
    for (const std::uint32_t version : {7u, 9u}) {
        SCOPED_TRACE(version);
        fnd::Dictionary file = readPlist(fileOf("Live"));
        file["File Version"] = version;
        file["Cloud"] = later;
        (*file["Options"].dictionary())["Loudness"] = later;
        auto& plugins = *file["Plugins"].dictionary();
        (*plugins["Plugin 1"].dictionary())["Sidechain"] = later;
        auto& branch = *(*plugins["Plugin 0"].dictionary())["subGraph"].dictionary();
        (*branch["Plugin 0"].dictionary())["Oversampling"] = later;
        writePlist(fileOf("Live"), file);

        auto read = readBack("Live");
        ASSERT_TRUE(read);
        // The engine hands back a copy that knows nothing of the file.
        auto engineCopy = read->deepCopy();
        keepFileOnlyParts(*read, *engineCopy);
        engineCopy->bufferSize = 128;
        storePreset(engineCopy);

        fnd::Dictionary expected = file;
        expected["File Version"] = kPresetFileVersion;
        (*expected["Options"].dictionary())["Buffer Size"] = 128u;
        EXPECT_EQ(fnd::Value(readPlist(fileOf("Live"))), fnd::Value(expected));
    }
}

// A stage that cannot be read — only a name, empty, a string, without its id, in the chain or in
// a branch — keeps its place and its entry, is never archived, and the readable stages load. An
// unchanged preset leaves its file as it was; one log line names what was kept.
TEST_F(PresetFile, AStageThatCannotBeReadIsKeptAsItIsAndTheOthersLoad) {
    auto preset = PresetStruct::initWithID("id", "Mixed");
    auto splitter = stage("Split", subButtonType::splitter, 0);
    splitter->subGraph->plugins = {stage("Branch EQ", subButtonType::none, 0)};
    preset->plugins = {splitter, stage("EQ", subButtonType::none, 5)};
    storePreset(preset);
    storePreset(readBack("Mixed"));  // as a first reading completes it
    fnd::Dictionary file = readPlist(fileOf("Mixed"));
    auto& plugins = *file["Plugins"].dictionary();
    plugins["Plugin 2"] = fnd::Dictionary{{"PluginName", "Only a name"}};
    plugins["Plugin 3"] = fnd::Dictionary{};
    plugins["Plugin 4"] = "a string";
    fnd::Dictionary withoutID = *plugins["Plugin 1"].dictionary();
    withoutID.erase("pluginID");
    withoutID["PluginName"] = "No id";
    plugins["Plugin 5"] = withoutID;
    (*(*plugins["Plugin 0"].dictionary())["subGraph"].dictionary())["Plugin 1"] = 7;
    writePlist(fileOf("Mixed"), file);
    const std::string bytes = presets::bytesOf(fileOf("Mixed"));

    devicetest::LogCapture log(true);
    auto read = readBack("Mixed");
    const auto lines = log.lines();
    ASSERT_TRUE(read);
    EXPECT_EQ(names(read->plugins), (std::vector<std::string>{"Split", "EQ", "Only a name", "", "", "No id"}));
    const std::vector<bool> unreadable{false, false, true, true, true, true};
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
        EXPECT_EQ(read->plugins[i]->unreadableEntry != nullptr, unreadable[i]) << i;
        EXPECT_EQ(read->plugins[i]->pluginPosition, static_cast<std::int64_t>(i)) << i;
    }
    ASSERT_TRUE(read->plugins[4]->unreadableEntry);
    EXPECT_EQ(*read->plugins[4]->unreadableEntry, fnd::Value("a string"));
    const auto& branch = read->plugins[0]->subGraph->plugins;
    ASSERT_EQ(branch.size(), 2u);
    ASSERT_TRUE(branch[1]->unreadableEntry);
    EXPECT_EQ(*branch[1]->unreadableEntry, fnd::Value(7));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("The preset \"Mixed\" holds stages that cannot be read") != std::string::npos &&
                         line.find("Plugin 0 / Plugin 1 (it is no dictionary)") != std::string::npos &&
                         line.find("Plugin 5 (it has no id)") != std::string::npos;
              }),
              1);

    // The engine gets the readable stages only, and its copy gets the others back before it is listed.
    const auto sent = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(presets::archive(fnd::Object(read)));
    ASSERT_TRUE(sent);
    EXPECT_EQ(names(sent->plugins), (std::vector<std::string>{"Split", "EQ"}));
    EXPECT_EQ(names(sent->plugins[0]->subGraph->plugins), std::vector<std::string>{"Branch EQ"});
    keepFileOnlyParts(*read, *sent);
    EXPECT_EQ(sent->plugins.size(), 6u);
    EXPECT_EQ(sent->plugins[0]->subGraph->plugins.size(), 2u);
    storePreset(sent);
    EXPECT_EQ(presets::bytesOf(fileOf("Mixed")), bytes) << "nothing the user changed, nothing written";
}

// A long chain's dictionary is digested in runs of stages, on several threads, when the store
// checks whether its file already holds it: the file holds, byte for byte, what writing each stage
// on its own gives (sub-chains, unreadable entries and device checks too); an unchanged chain
// leaves the file alone, and an edit in its middle, or in a branch there, is stored.
TEST_F(PresetFile, ALongChainIsWrittenAsItsStagesAreAloneAndAnEditInItsMiddleIsStored) {
    constexpr int kStages = 1500;
    const subButtonType kinds[] = {subButtonType::none, subButtonType::delay, subButtonType::audioOut,
                                   subButtonType::audioInPlugin, subButtonType::splitter, subButtonType::ms};
    auto preset = PresetStruct::initWithID("id", "Long");
    for (int i = 0; i < kStages; ++i) {
        // Positions run backwards: the writer sorts them.
        auto s = stage("stage " + std::to_string(i), kinds[i % std::size(kinds)], kStages - i);
        s->sliderVal = static_cast<float>(i) / kStages;
        s->associatedAudioDeviceUID = i % 3 ? "mic" : "gone";
        if (i % 7 == 0) s->Settings = {{"Instance Settings 0", fnd::Dictionary{{"state", fnd::Data{static_cast<std::uint8_t>(i), 2}}}}};
        if (s->subType == subButtonType::splitter && i % 4 == 0) {
            auto unit = stage("out", subButtonType::none, 0);
            unit->componentDescription = {fourCC("auou"), fourCC("def "), fourCC("appl"), 0, 0};
            auto branchOut = stage("branch " + std::to_string(i), subButtonType::audioOut, 1);
            branchOut->associatedAudioDeviceUID = i % 8 ? "mic" : "gone";
            s->subGraph->plugins = {unit, branchOut};
        }
        if (s->subType == subButtonType::ms && i % 4 == 1) {
            s->msGraph = std::make_shared<MSGraph>();
            s->msGraph->plugins = {stage("X", subButtonType::none, 0), stage("Y", subButtonType::delay, 1)};
        }
        preset->plugins.push_back(s);
    }
    preset->plugins[700]->unreadableEntry = std::make_shared<const fnd::Value>("kept as it was read");
    presentDevices.insert("mic");
    const PluginList chain = sortedByPluginPosition(preset->plugins);
    auto expectedFile = [&] {
        fnd::Dictionary plugins;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            auto alone = PresetStruct::initWithID("alone", "Alone");
            alone->plugins = {chain[i]};
            fnd::Dictionary one;
            presetToDictionary(alone, one);
            plugins.emplace("Plugin " + std::to_string(i), one.at("Plugin 0"));
        }
        fnd::Dictionary root = readPlist(fileOf("Long"));
        root["Plugins"] = std::move(plugins);
        return *fnd::writeXMLPropertyList(root);
    };

    storePreset(preset);
    EXPECT_EQ(presets::bytesOf(fileOf("Long")), expectedFile());
    const auto inode = inodeOf(fileOf("Long"));
    storePreset(preset);
    EXPECT_EQ(inodeOf(fileOf("Long")), inode);

    const auto& middle = chain[kStages / 2];
    middle->sliderVal = 2;
    storePreset(preset);
    EXPECT_NE(inodeOf(fileOf("Long")), inode);
    EXPECT_EQ(stageDictionary(fileOf("Long"), "Plugin " + std::to_string(kStages / 2)).at("sliderVal"), fnd::Value(2));
    EXPECT_EQ(presets::bytesOf(fileOf("Long")), expectedFile());

    const auto splitter = std::find_if(chain.begin() + kStages / 2, chain.end(), [](const auto& s) { return !s->subGraph->plugins.empty(); });
    ASSERT_NE(splitter, chain.end());
    (*splitter)->subGraph->plugins[1]->pluginName = "renamed";
    const auto beforeRename = inodeOf(fileOf("Long"));
    storePreset(preset);
    EXPECT_NE(inodeOf(fileOf("Long")), beforeRename);
    EXPECT_EQ(presets::bytesOf(fileOf("Long")), expectedFile());
    EXPECT_NE(presets::bytesOf(fileOf("Long")).find("renamed"), std::string::npos);
}

// Presets stored together at the quit, one of them a chain long enough for its stages to be made
// on several threads: every file holds byte for byte what making the chain stage after stage
// (presetToDictionary) gives, even when a branch's default output unit is also a stage of the
// chain ahead of it; unchanged presets leave their files alone, and an edit in the middle of the
// long chain or in one short preset among many is written.
TEST_F(PresetFile, PresetsStoredTogetherHoldWhatMakingTheirChainsStageByStageGives) {
    const subButtonType kinds[] = {subButtonType::none, subButtonType::splitter, subButtonType::audioOut, subButtonType::ms};
    // The same preset every time it is made: a twin made alongside is made stage after stage.
    auto make = [&](const std::string& name, int count) {
        auto preset = PresetStruct::initWithID("id " + name, name);
        for (int i = 0; i < count; ++i) {
            const std::string id = name + " " + std::to_string(i);
            auto s = stage(id, kinds[i % std::size(kinds)], count - i);
            s->id = id;
            s->shortcuts = std::make_shared<ShortcutWrapper>("main " + id, "secondary " + id);
            s->sliderVal = static_cast<float>(i) / count;
            s->associatedAudioDeviceUID = i % 3 ? "mic" : "gone";
            if (s->subType == subButtonType::splitter) {
                auto unit = stage("out " + id, subButtonType::none, 0);
                unit->id = "out " + id;
                unit->shortcuts = std::make_shared<ShortcutWrapper>("main out " + id, "");
                unit->componentDescription = {fourCC("auou"), fourCC("def "), fourCC("appl"), 0, 0};
                auto branchOut = stage("branch " + id, subButtonType::audioOut, 1);
                branchOut->id = "branch " + id;
                branchOut->shortcuts = std::make_shared<ShortcutWrapper>("main branch " + id, "");
                branchOut->associatedAudioDeviceUID = i % 4 == 1 ? "mic" : "gone";
                s->subGraph->plugins = {unit, branchOut};
            }
            if (s->subType == subButtonType::ms) {
                s->msGraph = std::make_shared<MSGraph>();
                s->msGraph->plugins = {stage("X", subButtonType::none, 0)};
                s->msGraph->plugins[0]->id = "X " + id;
                s->msGraph->plugins[0]->shortcuts = std::make_shared<ShortcutWrapper>("main X " + id, "");
            }
            preset->plugins.push_back(s);
        }
        if (count > 100) {
            preset->plugins[20]->unreadableEntry = std::make_shared<const fnd::Value>("kept as it was read");
            // A stage near the chain's end (so ahead of it in chain order) is also the default
            // output unit of a splitter's branch in the middle.
            auto& branch = preset->plugins[749]->subGraph->plugins;
            EXPECT_EQ(branch.size(), 2u);
            preset->plugins[count - 3] = branch[0];
            preset->plugins[count - 3]->pluginPosition = 3;
        }
        return preset;
    };
    const std::vector<std::pair<std::string, int>> sizes{{"Long", 1500}, {"A", 5}, {"B", 5}, {"C", 9}, {"D", 5}};
    std::vector<std::shared_ptr<PresetStruct>> stored, twins;
    for (const auto& [name, count] : sizes) {
        stored.push_back(make(name, count));
        twins.push_back(make(name, count));
    }
    presentDevices.insert("mic");
    auto storeAll = [&] {
        fnd::AtomicWriteBatch batch;
        storePresetFilesTogether(stored, presetsFolderPath());
    };
    auto expectFilesAsMadeStageByStage = [&] {
        for (const auto& twin : twins) {
            SCOPED_TRACE(twin->name);
            fnd::Dictionary plugins;
            presetToDictionary(twin, plugins);
            fnd::Dictionary root = readPlist(fileOf(twin->name));
            EXPECT_EQ(root.at("Plugins"), fnd::Value(plugins));
            root["Plugins"] = std::move(plugins);
            EXPECT_EQ(presets::bytesOf(fileOf(twin->name)), *fnd::writeXMLPropertyList(root));
        }
    };
    auto inodes = [&] {
        std::vector<ino_t> out;
        for (const auto& [name, count] : sizes) out.push_back(inodeOf(fileOf(name)));
        return out;
    };

    storeAll();
    expectFilesAsMadeStageByStage();
    // The shared stage: the chain's entry ahead of its branch holds it as it was.
    EXPECT_EQ(stageDictionary(fileOf("Long"), "Plugin 2").at("pluginID"), fnd::Value("out Long 749"));
    EXPECT_NE(stageDictionary(fileOf("Long"), "Plugin 2").at("buttonType"), fnd::Value(std::string(rawValue(myButtonType::popUp))));
    // Become the pop-up, the next store writes it so there too; then the files stay as they are.
    storeAll();
    expectFilesAsMadeStageByStage();
    EXPECT_EQ(stageDictionary(fileOf("Long"), "Plugin 2").at("buttonType"), fnd::Value(std::string(rawValue(myButtonType::popUp))));
    const auto first = inodes();
    storeAll();
    EXPECT_EQ(inodes(), first);

    for (auto* list : {&stored, &twins}) {
        sortedByPluginPosition((*list)[0]->plugins)[750]->sliderVal = 2;
        (*list)[2]->plugins[1]->pluginName = "renamed";
    }
    storeAll();
    expectFilesAsMadeStageByStage();
    EXPECT_EQ(stageDictionary(fileOf("Long"), "Plugin 750").at("sliderVal"), fnd::Value(2));
    const auto second = inodes();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i].first);
        EXPECT_EQ(second[i] != first[i], i == 0 || i == 2);
    }
}

// The engine's copy takes the listed stages' archived shortcuts where it holds the same ones:
// unchanged, the file stays as it was; a shortcut the engine changed (a stage's, the preset's)
// is stored as the copy holds it.
TEST_F(PresetFile, TheEngineCopysShortcutsAreStoredAsItHoldsThem) {
    auto preset = PresetStruct::initWithID("keys-id", "Keys");
    preset->plugins = {stage("EQ", subButtonType::none, 0), stage("Comp", subButtonType::none, 1)};
    storePreset(preset);
    auto read = readBack("Keys");
    ASSERT_TRUE(read && read->plugins.size() == 2 && read->plugins[1]->shortcuts);
    storePreset(read);  // every shortcut of the listed preset archived once
    const std::string bytes = presets::bytesOf(fileOf("Keys"));

    const auto engineCopy = [&] {
        auto copy = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(presets::archive(fnd::Object(read)));
        EXPECT_TRUE(copy && copy->plugins.size() == 2 && copy->plugins[1]->shortcuts && copy->shortcuts &&
                    copy->mainOutputShortcut);
        return copy;
    };
    auto same = engineCopy();
    ASSERT_TRUE(same);
    keepFileOnlyParts(*read, *same);
    storePreset(same);
    EXPECT_EQ(presets::bytesOf(fileOf("Keys")), bytes);

    auto changed = engineCopy();
    ASSERT_TRUE(changed);
    // (A stage's keys and the main output's are taken from the shortcut registry when stored.)
    changed->plugins[1]->shortcuts->secondaryButtonID = "engine secondary";
    changed->shortcuts->secondaryButtonKeyCode = 13;
    keepFileOnlyParts(*read, *changed);
    storePreset(changed);
    auto back = readBack("Keys");
    ASSERT_TRUE(back && back->plugins.size() == 2 && back->plugins[0]->shortcuts && back->plugins[1]->shortcuts && back->shortcuts);
    EXPECT_EQ(back->plugins[1]->shortcuts->secondaryButtonID, "engine secondary");
    EXPECT_EQ(back->plugins[0]->shortcuts->secondaryButtonID, read->plugins[0]->shortcuts->secondaryButtonID);
    EXPECT_EQ(back->shortcuts->secondaryButtonKeyCode, 13u);
}

// Stages sharing an id get new ones after the first, so each has its row and its engine stage;
// the store writes the new ids, and the log says so once.
TEST_F(PresetFile, StagesSharingAnIDGetNewOnesAfterTheFirst) {
    auto preset = PresetStruct::initWithID("id", "Same");
    auto splitter = stage("Split", subButtonType::splitter, 0);
    splitter->subGraph->plugins = {stage("Branch", subButtonType::none, 0)};
    preset->plugins = {splitter, stage("A", subButtonType::none, 1), stage("B", subButtonType::none, 2), stage("C", subButtonType::none, 3)};
    for (const auto& s : allPlugins(*preset)) s->id = "same";
    storePreset(preset);

    devicetest::LogCapture log(true);
    auto read = readBack("Same");
    const auto lines = log.lines();
    ASSERT_TRUE(read);
    std::set<std::string> ids;
    for (const auto& s : allPlugins(*read)) ids.insert(s->id);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(read->plugins[0]->id, "same") << "the first keeps its id";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("The preset \"Same\" holds stages that share an id") != std::string::npos; }),
              1);
    storePreset(read);
    std::set<std::string> stored;
    for (const auto& s : allPlugins(*readBack("Same"))) stored.insert(s->id);
    EXPECT_EQ(stored, ids);
}

// Each splitter read from a file owns its branch under the id it ends with: two splitters that
// share an id in the file must not both link the first one's nested table. Stages read from a
// file carry the file's id, routing and shortcut record from the start.
TEST_F(PresetFile, SplittersSharingAnIDEachLinkTheirOwnBranchTable) {
    auto preset = PresetStruct::initWithID("id", "Twins");
    auto first = stage("First", subButtonType::splitter, 0);
    auto second = stage("Second", subButtonType::splitter, 1);
    first->subGraph->plugins = {stage("First branch", subButtonType::none, 0)};
    second->subGraph->plugins = {stage("Second branch", subButtonType::none, 0)};
    first->routing = ChannelRouting::initWithRouting(kStageRouting);
    first->shortcuts = std::make_shared<ShortcutWrapper>("firstmain", "firstbypass");
    preset->plugins = {first, second};
    first->id = second->id = "twin";
    storePreset(preset);

    auto table = std::make_shared<CustomTableView>();
    subGraphTables().push_back({"twin", table});
    auto read = readBack("Twins");
    subGraphTables().clear();
    ASSERT_TRUE(read);
    ASSERT_EQ(names(read->plugins), (std::vector<std::string>{"First", "Second"}));
    const auto& one = read->plugins[0];
    const auto& two = read->plugins[1];
    EXPECT_EQ(one->id, "twin");
    EXPECT_NE(two->id, "twin");
    for (const auto& s : read->plugins) EXPECT_EQ(s->subGraph->_associatedPluginID, s->id) << s->pluginName;
    EXPECT_EQ(one->subGraph->subGraphTable.lock(), table);
    EXPECT_EQ(two->subGraph->subGraphTable.lock(), nullptr) << "the second splitter linked the first one's table";
    EXPECT_EQ(names(two->subGraph->plugins), std::vector<std::string>{"Second branch"});

    EXPECT_EQ(one->routing->routing, kStageRouting);
    EXPECT_EQ(one->shortcuts->mainButtonID, "firstmain");
    EXPECT_EQ(one->shortcuts->secondaryButtonID, "firstbypass");
}
