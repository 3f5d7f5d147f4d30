/*
 * Builds, archives and restores a preset, and keeps its archived shortcut data in step with the
 * shared shortcut registry. Encoding first copies current bindings from the registry into the
 * wrappers and then writes them as nested archives; decoding builds a preset from the stored
 * fields and hands its wrappers to the registry. Copying a preset runs both directions in turn, so
 * it touches the registry and the global main output wrapper too. Destruction and decoding pass
 * that work through records::onMainQueue, while the refresh methods reach the shared state
 * directly and need to be on the main queue already.
 */
#include "model/PresetStruct.h"

#include <cstdio>
#include <functional>
#include <set>

#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"

namespace {

// The wrappers of a preset travel as archives of their own, made with secure coding required;
// one that cannot be archived is written as nil and read back as a new wrapper.
fnd::Object wrapperData(const std::shared_ptr<ShortcutWrapper>& wrapper) {
    auto data = fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), true);
    return data ? fnd::Object(fnd::Value(std::move(*data))) : fnd::Object();
}

// A missing key and data that yields no ShortcutWrapper both come back as null, which decode takes
// as a sign to keep the wrapper the constructor made.
std::shared_ptr<ShortcutWrapper> wrapperFromData(fnd::KeyedUnarchiver& coder, std::string_view key) {
    auto data = coder.decodeData(key);
    return data ? fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(*data) : nullptr;
}

// The result is a new list, so adding to it or removing from it leaves the chain as it was.
PluginList stagesOfKind(const PluginStorage& storage, subButtonType kind) {
    PluginList out;
    for (const auto& stage : pluginsOfStorage(storage))
        if (stage->subType == kind) out.push_back(stage);
    return out;
}

}  // namespace

// Decoding starts from this state as well, so what the archive does not carry keeps the value set
// here: lastLaunch of a decoded preset is the time of decoding, not a stored time.
PresetStruct::PresetStruct(std::string id, std::string name)
    : PluginStorage(newIdentifier()),
      id(std::move(id)),
      name(std::move(name)),
      mainOutputShortcut(std::make_shared<ShortcutWrapper>(newIdentifier(), newIdentifier())),
      associatedChannelLayout(ChannelRouting::initWithRouting(std::nullopt)),
      shortcuts(std::make_shared<ShortcutWrapper>(newIdentifier())),
      lastLaunch(fnd::Date::now()) {}

// The constructor is private, which rules out std::make_shared. Going through a shared_ptr matters
// because shared_from_this, used by the chain lookups and deepCopy, needs a shared owner.
std::shared_ptr<PresetStruct> PresetStruct::initWithID(std::string id, std::string name) {
    return std::shared_ptr<PresetStruct>(new PresetStruct(std::move(id), std::move(name)));
}

PresetStruct::~PresetStruct() {
    // A key shortcut held by the preset itself goes out of the monitor with it.
    if (shortcut) {
        // The block takes over the pointer instead of capturing this, as it may run after the
        // preset is gone when destruction happens off the main queue.
        records::onMainQueue([shortcut = std::move(shortcut)] { shortcutManager().monitor().unregisterShortcut(*shortcut); });
    }
}

std::string PresetStruct::description() const {
    // A 64-bit address printed as 0x and 16 hex digits takes 18 characters plus the terminator,
    // and snprintf cuts longer text at the buffer's end.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<Voxtrel_Pro.PresetStruct: " + std::string(address) + ">:" + name;
}

PluginList PresetStruct::splitterPlugins() const { return stagesOfKind(*this, subButtonType::splitter); }
PluginList PresetStruct::midSidePlugins() const { return stagesOfKind(*this, subButtonType::ms); }

std::shared_ptr<PluginList> PresetStruct::pluginsForStorageID(const std::optional<std::string>& storageID) {
    if (!storageID) return nullptr;
    // Each result shares the ownership of the record that holds the list.
    if (*storageID == this->storageID) return {shared_from_this(), &plugins};
    for (const auto& stage : pluginsOfStorage(*this)) {
        if (stage->subGraph && stage->subGraph->storageID == *storageID) return {stage->subGraph, &stage->subGraph->plugins};
        if (stage->msGraph && stage->msGraph->storageID == *storageID) return {stage->msGraph, &stage->msGraph->plugins};
    }
    // Null means that no chain matched; a chain that matches but has no stages gives a non-null
    // pointer to an empty list.
    return nullptr;
}

std::vector<std::shared_ptr<PluginStorage>> PresetStruct::allStorages() { return nestedStorages(shared_from_this()); }

// Null when archiving or reading back fails. The copy keeps the storage id as well as the preset
// id, so neither tells it from the original, and fields that are not archived, such as
// unreadFileKeys and loadProblem, start afresh.
std::shared_ptr<PresetStruct> PresetStruct::deepCopy() { return records::copyByArchiving(shared_from_this()); }

void PresetStruct::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(id, "ID");
    coder.encodeObject(name, "name");
    const PluginList stages = archivedStagesOfStorage(*this);
    // An absent key stands for an empty chain; decode turns it back into an empty list.
    if (!stages.empty()) coder.encodeObject(fnd::Object::Array(stages.begin(), stages.end()), "plugins");
    coder.encodeInt64(position, "position");
    coder.encodeBool(isLaunchPreset, "isLaunchPreset");
    coder.encodeObject(presetToLoadOnDeviceDisconnect, "presetToLoadOnDeviceDisconnect");
    coder.encodeBool(outputMuted, "outputMuted");
    coder.encodeBool(autoLoadWithDevice, "autoLoadWithDevice");
    coder.encodeDouble(autoLoadWithSampleRate, "autoLoadWithSampleRate");
    coder.encodeDouble(setSampleRateOnLoad, "setSampleRateOnLoad");
    // A size of 2147483648 would be stored as -2147483648, and decode refuses the whole preset for
    // a negative size.
    coder.encodeInt32(static_cast<std::int32_t>(bufferSize), "bufferSize");
    coder.encodeObject(associatedOutputName, "associatedOutputName");
    coder.encodeObject(customOutputName, "customOutputName");
    coder.encodeObject(associatedOutputUID, "associatedOutputUID");
    coder.encodeObject(associatedChannelLayout, "associatedChannelLayout");
    coder.encodeInt32(static_cast<std::int32_t>(dataSource), "dataSource");
    coder.encodeObject(storageID, "storageID");

    // This has to come before the two wrappers are archived, since wrapperData captures their
    // contents at the moment of the call.
    refreshOwnShortcutRecords();
    coder.encodeObject(wrapperData(shortcuts), "shortcuts");
    coder.encodeObject(wrapperData(mainOutputShortcut), "mainOutputShortcut");
}

void PresetStruct::refreshOwnShortcutRecords() {
    // What is archived is what the registry holds now: the main output is the one shared
    // wrapper, and each side takes the first binding with its id, or loses its values.
    mainOutputShortcut = globalMainOutputShortcut();
    const auto& registry = shortcutManager();
    // These pass null through, so an id without a binding clears the stored values, and a binding
    // with only a MIDI packet leaves key code and modifier empty but keeps the packet.
    auto keyOf = [](const std::shared_ptr<ShortcutNotification>& b) { return b ? b->shortcut : nullptr; };
    auto packetOf = [](const std::shared_ptr<ShortcutNotification>& b) { return b ? b->midiPacket : nullptr; };
    auto code = [](const std::shared_ptr<KeyShortcut>& k) { return k ? std::optional(k->keyCode) : std::nullopt; };
    auto flags = [](const std::shared_ptr<KeyShortcut>& k) { return k ? std::optional(k->modifierFlags) : std::nullopt; };
    if (shortcuts) {
        const auto main = registry.firstBinding(shortcuts->mainButtonID);
        shortcuts->mainButtonMASShortcut = keyOf(main);
        shortcuts->mainButtonKeyCode = code(keyOf(main));
        shortcuts->mainButtonModifier = flags(keyOf(main));
        shortcuts->mainButtonMidiPacket = packetOf(main);
    }
    // The wrapper is the global one, not a copy, so these writes show up for every holder of it.
    if (mainOutputShortcut) {
        const auto main = registry.firstBinding(mainOutputShortcut->mainButtonID);
        const auto secondary = registry.firstBinding(mainOutputShortcut->secondaryButtonID);
        mainOutputShortcut->mainButtonKeyCode = code(keyOf(main));
        mainOutputShortcut->mainButtonModifier = flags(keyOf(main));
        mainOutputShortcut->mainButtonMidiPacket = packetOf(main);
        mainOutputShortcut->secondaryButtonKeyCode = code(keyOf(secondary));
        mainOutputShortcut->secondaryButtonModifier = flags(keyOf(secondary));
        mainOutputShortcut->secondaryButtonMidiPacket = packetOf(secondary);
    }
}

void PresetStruct::refreshShortcutRecords() {
    // The stages the archive reaches: each list as the archive reads it (none when it holds an
    // empty entry), every sub-chain once.
    std::set<const PluginStorage*> seen;
    std::function<void(const PluginStorage&)> refresh = [&](const PluginStorage& storage) {
        // Marking a chain before going into its stages also ends the recursion if a chain is
        // reachable from itself.
        if (!seen.insert(&storage).second) return;
        for (const auto& stage : archivedStagesOfStorage(storage)) {
            stage->refreshShortcutRecord();
            if (stage->subGraph) refresh(*stage->subGraph);
            if (stage->msGraph) refresh(*stage->msGraph);
        }
    };
    refresh(*this);
    refreshOwnShortcutRecords();
}

std::shared_ptr<fnd::Codable> PresetStruct::decode(fnd::KeyedUnarchiver& coder) {
    // Everything that can refuse the preset is read before its stages, whose decoding
    // registers their shortcuts: a refused preset changes nothing.
    auto id = coder.decodeString("ID");
    auto name = coder.decodeString("name");
    auto outputName = coder.decodeString("associatedOutputName");
    auto customName = coder.decodeString("customOutputName");
    auto outputUID = coder.decodeString("associatedOutputUID");
    auto layout = coder.decodeObjectOfClass<ChannelRouting>("associatedChannelLayout");
    const std::int32_t bufferSize = coder.decodeInt32("bufferSize");  // 0 when missing, unlike a new preset
    const std::int32_t dataSource = coder.decodeInt32("dataSource");
    // Zero passes for both numbers, so a missing "bufferSize" or "dataSource" does not refuse the
    // preset, while a missing string or layout does.
    if (!id || !name || !outputName || !customName || !outputUID || !layout || bufferSize < 0 || dataSource < 0)
        return nullptr;

    auto preset = initWithID(std::move(*id), std::move(*name));
    preset->position = coder.decodeInt64("position");
    preset->isLaunchPreset = coder.decodeBool("isLaunchPreset");
    preset->presetToLoadOnDeviceDisconnect = coder.decodeString("presetToLoadOnDeviceDisconnect").value_or("");
    preset->outputMuted = coder.decodeBool("outputMuted");
    preset->autoLoadWithDevice = coder.decodeBool("autoLoadWithDevice");
    preset->autoLoadWithSampleRate = coder.decodeDouble("autoLoadWithSampleRate");
    preset->setSampleRateOnLoad = coder.decodeDouble("setSampleRateOnLoad");
    preset->bufferSize = static_cast<std::uint32_t>(bufferSize);
    preset->associatedOutputName = std::move(*outputName);
    preset->customOutputName = std::move(*customName);
    preset->associatedOutputUID = std::move(*outputUID);
    preset->associatedChannelLayout = std::move(layout);
    preset->dataSource = static_cast<std::uint32_t>(dataSource);
    // Last point at which the preset can be refused: the stage decoding that follows has effects
    // on the registry that returning null would not undo.
    if (coder.currentObjectFailed()) return nullptr;

    preset->plugins = decodeStageList(coder, "plugins").value_or(PluginList{});
    if (auto storageID = coder.decodeString("storageID")) {
        preset->storageID = std::move(*storageID);
    } else {
        preset->storageID = newIdentifier();
    }
    // A wrapper is replaced only by a non-null one, so both pointers are still set when the block
    // below dereferences them.
    if (auto wrapper = wrapperFromData(coder, "shortcuts")) preset->shortcuts = std::move(wrapper);
    if (auto wrapper = wrapperFromData(coder, "mainOutputShortcut")) preset->mainOutputShortcut = std::move(wrapper);

    // The block holds the wrappers and the id, not the preset. Off the main queue, decode returns
    // before the registration has run. The global wrapper is simply overwritten: after decoding A
    // and then B on the main queue, it is B's, and A takes it over at its next refresh.
    records::onMainQueue([presetID = preset->id, shortcuts = preset->shortcuts, mainOutput = preset->mainOutputShortcut] {
        globalMainOutputShortcut() = mainOutput;
        shortcutManager().addShortcuts(*shortcuts, presetID);
        shortcutManager().addShortcuts(*mainOutput, presetID);
    });
    return preset;
}
