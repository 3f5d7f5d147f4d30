/*
 * Brings the dictionary of an older preset file up to the present layout by running the steps its
 * version still needs, oldest step first. Before that, the presets folder is copied once per
 * version. The steps change the dictionary in place: those that touch stages build a new "Plugins"
 * dictionary under normalised keys and put it in place of the old one, while the "Options" entries
 * are converted where they are. Stage migration calls itself for sub-chains, and the later steps
 * rely on its result already being in "Plugins".
 */
#include "model/PresetMigrator.h"

#include <array>
#include <functional>

#include "model/ChannelRouting.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/MyMidiPacket.h"
#include "model/PresetFileValues.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutWrapper.h"
#include "platform/foundation/Files.h"
#include "platform/audiotoolbox/AudioComponent.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace fs = std::filesystem;
using atb::fourCC;

namespace {

// Keys of an old stage that are not the audio unit's own state.
constexpr std::array<const char*, 20> kNonSettingsKeys = {
    "Routing",     "Floating",      "buttonActive",     "buttonID",       "buttonType",
    "customShorcut-midiPacket",     "vXPEnabled",       "vXPWindowPosition", "midiMap",
    "mixMain",     "sliderVal",     "subButtonType",    "inputDevice",    "subGraph",
    "touchBarEnabled",              "compensateLatency", "subGraphOutputChannels", "subGraphOutput",
    "subGraphName", "bypassButton-midiPacket"};

// The stage key of format 7. The whole number after "Plugin " is kept, so "Plugin 1" and
// "Plugin 11" stay apart; a bare number gains the prefix.
std::string newStageKey(const std::string& oldKey, std::size_t storedSoFar) {
    // With two stages stored, an empty key becomes "Plugin 2"; "12" becomes "Plugin 12", and
    // "Plugin 12" stays as it is.
    if (oldKey.empty()) return "Plugin " + std::to_string(storedSoFar);
    if (oldKey.starts_with("Plugin ")) return oldKey;
    return "Plugin " + oldKey;
}

// Returns a copy, so the callers can replace "Plugins" afterwards. A missing or unfitting entry
// counts as empty, which means that a preset always has a "Plugins" dictionary after a rebuild.
fnd::Dictionary pluginsOf(const fnd::Dictionary& preset) {
    const fnd::Dictionary* plugins = presetfile::dictionary(preset, "Plugins");
    return plugins ? *plugins : fnd::Dictionary{};
}

// Rebuilds "Plugins": every stage dictionary through the step, under its new key; entries that
// are no dictionary are dropped.
void rebuildStages(fnd::Dictionary& preset, const std::function<void(const std::string&, fnd::Dictionary&)>& step) {
    fnd::Dictionary rebuilt;
    for (const auto& [key, value] : pluginsOf(preset)) {
        if (!value.dictionary()) continue;
        fnd::Dictionary stage = *value.dictionary();
        step(key, stage);
        rebuilt[newStageKey(key, rebuilt.size())] = std::move(stage);
    }
    preset["Plugins"] = std::move(rebuilt);
}

// Applies the change to each dictionary entry of the stage's "subGraph", when it has one.
void forEachSubChainStage(fnd::Dictionary& stage, const std::function<void(fnd::Dictionary&)>& change) {
    // The entries are changed in place and keep their keys, unlike the top-level stages, which are
    // rebuilt under new ones.
    fnd::Value* subGraph = nullptr;
    if (auto it = stage.find("subGraph"); it != stage.end()) subGraph = &it->second;
    if (!subGraph || !subGraph->dictionary()) return;
    for (auto& [key, inner] : *subGraph->dictionary())
        if (auto* d = inner.dictionary()) change(*d);
}

fnd::Value sixPairRouting() {
    // The pairs are {0, 0}, {1, 1} up to {5, 5}, the same for input and output, so each channel
    // maps to itself.
    fnd::Array pairs;
    for (int i = 0; i < 6; ++i) pairs.emplace_back(fnd::Array{i, i});
    return fnd::Dictionary{{"input", pairs}, {"output", pairs}};
}

// The routing of a legacy channel list, when the value is one that can be turned into a
// routing; a list that names no channel pair is left as it is.
std::optional<fnd::Value> legacyRouting(const fnd::Value& value, bool separateInput) {
    auto channels = presetfile::int32List(value);
    // Channels count from 1 here: {1, 2} is converted, while {3}, {0, 0} or a value that is no
    // number list gives nothing and the caller leaves the entry alone.
    if (!channels || channels->size() < 2 || (*channels)[0] < 1 || (*channels)[1] < 1) return std::nullopt;
    ChannelRouting::Routing routing;
    routingForChannelPair(*channels, routing, separateInput);
    return routingValue(routing);
}

// The routing is complete before anything is written, so `key` and `into` may be the same. In that
// case removeKey must be false, or the new routing would be erased at once.
void replaceWithRouting(fnd::Dictionary& d, const std::string& key, const std::string& into, bool separateInput, bool removeKey) {
    const fnd::Value* value = presetfile::member(d, key);
    if (!value) return;
    auto routing = legacyRouting(*value, separateInput);
    if (!routing) return;
    d[into] = std::move(*routing);
    if (removeKey) d.erase(key);
}

// A window frame in the platform's dictionary form gets its top edge from its bottom edge.
void flipWindowFrame(fnd::Dictionary& stage) {
    auto it = stage.find("vXPWindowPosition");
    if (it == stage.end() || !it->second.dictionary()) return;
    fnd::Dictionary& rect = *it->second.dictionary();
    auto x = presetfile::real(rect, "X"), y = presetfile::real(rect, "Y");
    auto width = presetfile::real(rect, "Width"), height = presetfile::real(rect, "Height");
    // All four numbers must be there, though only Y changes: Y 100 with Height 300 becomes 400. A
    // second run would add the height again, so a stage may pass through here only once.
    if (!x || !y || !width || !height) return;
    rect["Y"] = *y + *height;
}

std::shared_ptr<MyMidiPacket> legacyPacket(const fnd::Dictionary& d, const std::string& key) {
    auto data = presetfile::data(d, key);
    // Old files come from anywhere: only a packet may be built from them.
    return data ? fnd::KeyedUnarchiver::unarchivedObjectOfClass<MyMidiPacket>(*data) : nullptr;
}

std::optional<std::uint64_t> legacyNumber(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = presetfile::member(d, key);
    return v ? v->exactUInt64() : std::nullopt;
}

void setWrapperArchive(fnd::Dictionary& d, const std::shared_ptr<ShortcutWrapper>& wrapper) {
    // When no archive can be made, "shortcuts" stays as it was.
    if (auto data = archivedWrapper(wrapper)) d["shortcuts"] = std::move(*data);
}

// A stage's shortcut record from its legacy keys, under two new ids.
void addStageShortcuts(fnd::Dictionary& stage) {
    // A stage without any legacy shortcut keys still gets a record, with its two ids and no key
    // codes or packets. The legacy keys themselves stay in the stage.
    auto wrapper = std::make_shared<ShortcutWrapper>(newIdentifier(), newIdentifier());
    wrapper->mainButtonKeyCode = legacyNumber(stage, "customShorcut-keyCode");
    wrapper->mainButtonModifier = legacyNumber(stage, "customShorcut-modifierFlags");
    wrapper->secondaryButtonKeyCode = legacyNumber(stage, "bypassButton-keyCode");
    wrapper->secondaryButtonModifier = legacyNumber(stage, "bypassButton-modifierFlags");
    wrapper->mainButtonMidiPacket = legacyPacket(stage, "customShorcut-midiPacket");
    wrapper->secondaryButtonMidiPacket = legacyPacket(stage, "bypassButton-midiPacket");
    setWrapperArchive(stage, wrapper);
}

void stageStep(PresetMigrator& migrator, fnd::Dictionary& preset) {
    fnd::Dictionary rebuilt;
    for (const auto& [key, value] : pluginsOf(preset))
        if (const auto* stage = value.dictionary()) migrator.migratePluginSettings(key, *stage, rebuilt);
    preset["Plugins"] = std::move(rebuilt);
}

void channelLayoutStep(fnd::Dictionary& preset) {
    auto it = preset.find("Options");
    if (it == preset.end() || !it->second.dictionary()) return;
    // Source and target are the same key, so the list is replaced by its routing and must not be
    // removed afterwards.
    replaceWithRouting(*it->second.dictionary(), "Channel Layout", "Channel Layout", false, false);
}

void shortcutStep(fnd::Dictionary& preset) {
    rebuildStages(preset, [](const std::string&, fnd::Dictionary& stage) {
        // Each sub-chain stage gets a record with ids of its own, just as the stage that holds it
        // does.
        forEachSubChainStage(stage, addStageShortcuts);
        addStageShortcuts(stage);
    });
    auto it = preset.find("Options");
    if (it == preset.end() || !it->second.dictionary()) return;
    fnd::Dictionary& options = *it->second.dictionary();
    // The record in "Options" has a main id only; the second one is left empty, unlike a stage's.
    auto wrapper = std::make_shared<ShortcutWrapper>(newIdentifier(), "");
    wrapper->mainButtonKeyCode = legacyNumber(options, "customShorcut-keyCode");
    wrapper->mainButtonModifier = legacyNumber(options, "customShorcut-modifierFlags");
    wrapper->mainButtonMidiPacket = legacyPacket(options, "customShorcut-midiPacket");
    wrapper->secondaryButtonMidiPacket = legacyPacket(options, "bypassButton-midiPacket");
    setWrapperArchive(options, wrapper);
}

bool textIs(const fnd::Dictionary& d, const std::string& key, std::string_view text) {
    auto value = presetfile::string(d, key);
    // The whole text must match, so "inputPopUp" is not taken for "input". A missing value matches
    // nothing.
    return value && *value == text;
}

void kindStep(fnd::Dictionary& preset) {
    // The new kind names are not among the old ones that get replaced, so a stage that already
    // uses them passes through unchanged.
    rebuildStages(preset, [](const std::string&, fnd::Dictionary& stage) {
        forEachSubChainStage(stage, [](fnd::Dictionary& inner) {
            if (textIs(inner, "buttonType", "recorder")) inner["subButtonType"] = "recorder";
            if (textIs(inner, "subButtonType", "inputPopUp")) inner["subButtonType"] = "audioInPlugin";
            if (textIs(inner, "subButtonType", "outputPopUp")) inner["subButtonType"] = "audioOut";
        });
        // "input" was the top-level recorder's kind only.
        if (textIs(stage, "subButtonType", "input")) stage["subButtonType"] = "recorder";
        if (textIs(stage, "subButtonType", "inputPopUp")) stage["subButtonType"] = "audioInPlugin";
        if (textIs(stage, "subButtonType", "outputPopUp")) stage["subButtonType"] = "audioOut";
        // Tested last so that the button type wins: a recorder stage whose kind was "inputPopUp"
        // is "audioInPlugin" for a moment and ends as "recorder".
        if (textIs(stage, "buttonType", "recorder")) stage["subButtonType"] = "recorder";
    });
}

// Copies the presets folder's visible items into ".v" + version, unless that exists already.
void backUpPresetsFolder(std::int32_t version) {
    const fs::path folder = fs::path(libraryPath()) / presetsFolderPath();
    const fs::path backup = folder / (".v" + std::to_string(version));
    // The first preset of a version makes the copy, for example ".v5"; later presets of that
    // version find it and leave it alone. Version 7 is the present layout and needs none.
    if (version == 7 || fnd::itemExists(backup)) return;
    // Hidden items are left out, which keeps earlier ".v" folders from being copied into the new
    // one.
    const auto items = fnd::listDirectory(folder, false).value_or(std::vector<std::string>{});
    if (auto error = fnd::createDirectories(backup)) guiLog("Error creating directory: " + error->description);
    for (const auto& item : items) {
        // A failed copy is logged and the loop goes on, so one bad item does not keep the others
        // out of the backup.
        if (auto error = fnd::copyItem(folder / item, backup / item)) guiLog("Error copying preset: " + error->description);
    }
}

}  // namespace

PresetMigrator& presetMigrator() {
    static auto* migrator = new PresetMigrator;
    return *migrator;
}

bool& presetsMigrated() {
    static bool migrated = false;
    return migrated;
}

fnd::Dictionary PresetMigrator::migratePreset(std::int32_t version, fnd::Dictionary preset) {
    // Runs before the version test, so a preset of version 8, which is returned unchanged, has the
    // folder copied to ".v8" as well.
    backUpPresetsFolder(version);
    if (version < 0 || version > 6) return preset;

    presetsMigrated() = true;
    // Version 2 runs all four steps, version 5 the shortcut and kind steps, and version 6 the kind
    // step alone. Stages must be rebuilt before shortcuts are added: the rebuild copies every key
    // not listed in kNonSettingsKeys into "Settings", and the new "shortcuts" archive would be
    // copied along.
    if (version >= 1 && version <= 3) {
        stageStep(*this, preset);
        channelLayoutStep(preset);
    }
    if (version <= 5) shortcutStep(preset);
    kindStep(preset);
    return preset;
}

void PresetMigrator::migratePluginSettings(const std::string& key, const fnd::Dictionary& original, fnd::Dictionary& into) {
    fnd::Dictionary stage = original;
    if (!stage.count("Routing")) stage["Routing"] = sixPairRouting();
    flipWindowFrame(stage);
    replaceWithRouting(stage, "subGraphOutputChannels", "subGraphOutputChannels", false, false);
    // Both layouts are written to "Routing", replacing the default set above. The output layout
    // comes last, so its routing stands when a stage has both. A layout that names no channel pair
    // stays under its old key.
    replaceWithRouting(stage, "inputChannelLayout", "Routing", true, true);
    replaceWithRouting(stage, "outputChannelLayout", "Routing", false, true);
    // A splitter is described as the platform's sample delay effect. This has to happen before the
    // remainder is copied below, so that the settings carry the same component description as the
    // stage.
    if (textIs(stage, "subButtonType", "splitter")) {
        stage["type"] = fourCC("aufx");
        stage["subtype"] = fourCC("sdly");
        stage["manufacturer"] = fourCC("appl");
        stage["flags"] = 0u;
        stage["flagsMask"] = 0u;
    }

    // Sub-chains are migrated to any depth, and their keys are numbered by their own dictionary,
    // not by the parent's. A stage without a sub-chain gets an empty one.
    fnd::Dictionary subChain;
    if (const fnd::Dictionary* old = presetfile::dictionary(stage, "subGraph")) {
        for (const auto& [innerKey, value] : *old)
            if (const auto* inner = value.dictionary()) migratePluginSettings(innerKey, *inner, subChain);
    }
    stage["subGraph"] = std::move(subChain);

    // The remainder is copied out, not moved: these keys stay in the stage and are repeated as its
    // first instance's settings. "Routing" and the migrated sub-chain are among the keys taken
    // out.
    fnd::Dictionary remainder = stage;
    for (const char* k : kNonSettingsKeys) remainder.erase(k);
    // Has to come before the next statement, which moves the remainder away. If it cannot be
    // written as XML, an empty text is logged and the migration goes on.
    guiLog(fnd::writeXMLPropertyList(fnd::Value(remainder)).value_or(""));
    stage["Settings"] = fnd::Dictionary{{"Instance Settings 0", std::move(remainder)}};

    into[newStageKey(key, into.size())] = std::move(stage);
}
