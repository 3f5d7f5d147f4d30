/*
 * Creates, copies, archives and restores one stage of a chain, together with its nested graphs,
 * MIDI mappings and shortcut record. Encoding first brings the shortcut record up to date from the
 * shortcut registry, and decoding hands the restored record back to that registry, so the two
 * directions mirror each other. The mappings and the shortcut record are each stored as an archive
 * inside the stage's archive. Decoding refuses a stage that lacks an essential field, but replaces
 * or leaves empty the optional parts.
 */
#include "model/PluginSettings.h"

#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/RecordCoding.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"

namespace {

// Both sides take the key shortcut and MIDI packet of the first binding with their id, or
// lose them when there is none, so the archive holds what is live at this moment.
void refreshFromRegistry(ShortcutWrapper& wrapper) {
    // One lambda serves the main and the secondary button, so both sides follow the same rule.
    const auto& registry = shortcutManager();
    auto side = [&](const std::string& id, OptionalWord& keyCode, OptionalWord& modifier,
                    std::shared_ptr<KeyShortcut>& shortcut, std::shared_ptr<MyMidiPacket>& packet) {
        const auto binding = registry.firstBinding(id);
        shortcut = binding ? binding->shortcut : nullptr;
        // The two words are derived from the shortcut, so they cannot disagree with it. A binding
        // that has only a MIDI packet clears both words and still sets the packet.
        keyCode = shortcut ? std::optional(shortcut->keyCode) : std::nullopt;
        modifier = shortcut ? std::optional(shortcut->modifierFlags) : std::nullopt;
        packet = binding ? binding->midiPacket : nullptr;
    };
    side(wrapper.mainButtonID, wrapper.mainButtonKeyCode, wrapper.mainButtonModifier, wrapper.mainButtonMASShortcut,
         wrapper.mainButtonMidiPacket);
    side(wrapper.secondaryButtonID, wrapper.secondaryButtonKeyCode, wrapper.secondaryButtonModifier,
         wrapper.secondaryButtonMASShortcut, wrapper.secondaryButtonMidiPacket);
}

std::optional<fnd::Data> archiveOfMappings(const PluginSettings::MidiMappings& mappings) {
    fnd::Object::Array rows;
    // Each row becomes an array of its own, so the row structure survives: a row of two mappings
    // and an empty row are stored as an array of two arrays.
    for (const auto& row : mappings) rows.emplace_back(fnd::Object::Array(row.begin(), row.end()));
    return fnd::KeyedArchiver::archivedData(fnd::Object(std::move(rows)), false);
}

// Most stages have no mappings, and that archive is always the same bytes: made once.
const std::optional<fnd::Data>& noMappingsArchive() {
    // Stages may be encoded on helper threads; the language makes the initialisation of a local
    // static happen once even when several threads arrive together.
    static const auto none = archiveOfMappings({});
    return none;
}

// An archived field's bytes as a data object, or nil when there are none.
void encodeData(fnd::KeyedArchiver& coder, const std::optional<fnd::Data>& data, std::string_view key) {
    if (data) {
        coder.encodeObject(*data, key);
    } else {
        coder.encodeObject(fnd::Object(), key);
    }
}

}  // namespace

std::optional<fnd::Data> archivedMidiMappings(const PluginSettings::MidiMappings& mappings) {
    // Tests for no rows at all. A list with one empty row is not empty and gets an archive of its
    // own.
    return mappings.empty() ? noMappingsArchive() : archiveOfMappings(mappings);
}

// The stage and its shortcut record get separate new identifiers.
PluginSettings::PluginSettings()
    : id(newIdentifier()),
      routing(ChannelRouting::initWithRouting(ChannelRouting::Routing{})),
      shortcuts(std::make_shared<ShortcutWrapper>(newIdentifier())) {}

std::shared_ptr<PluginSettings> PluginSettings::initWithEnabled(bool enabled, const std::optional<fnd::Dictionary>& dictionary) {
    auto stage = std::make_shared<PluginSettings>();
    stage->enabled = enabled;
    if (dictionary) {
        // A missing or unsuitable entry is no error: the stage keeps empty Settings.
        if (auto it = dictionary->find("Settings"); it != dictionary->end())
            if (auto settings = StageSettings::fromValue(it->second)) stage->Settings = std::move(*settings);
    }
    // Made last because the graph is given the stage's id, which has to be final by then.
    stage->subGraph = SubGraph::initWithPluginID(std::nullopt, stage->id, stage->associatedPresetID);
    return stage;
}

std::string PluginSettings::description() const {
    return "Plugin: " + pluginName + " Postion:" + std::to_string(pluginPosition) + " ";
}

// Needs a stage already owned by a shared_ptr, otherwise shared_from_this throws. Fields that
// encodeWithCoder does not write, such as presetName, previousPluginPosition and outputMuted, have
// their default values in the copy.
std::shared_ptr<PluginSettings> PluginSettings::deepCopy() { return records::copyByArchiving(shared_from_this()); }

void PluginSettings::refreshShortcutRecord() {
    if (shortcuts) refreshFromRegistry(*shortcuts);
}

// The keys written here are the ones decode reads, so a key changed on one side has to change on
// the other. Each optional part has its own way of being absent: a graph is written as a null
// object, empty Settings write no key, and a lacking shortcut record is written as nil.
void PluginSettings::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(id, "id");
    coder.encodeBool(pluginBypassed, "pluginBypassed");
    coder.encodeObject(associatedPresetID, "presetID");
    coder.encodeBool(enabled, "enabled");
    coder.encodeBool(flagToOpenRoutingView, "flagToOpenRoutingView");
    coder.encodeInt64(numberOfInstances, "numberOfInstances");
    coder.encodeObject(routing, "routing");
    coder.encodeBool(linkChannels, "linkChannels");
    coder.encodeObject(subGraph ? fnd::Object(subGraph) : fnd::Object(fnd::NullObject{}), "subGraph");
    coder.encodeObject(msGraph ? fnd::Object(msGraph) : fnd::Object(fnd::NullObject{}), "msGraph");
    coder.encodeObject(std::make_shared<componentForDescriptionData>(componentDescription), "componentDescription");
    if (!Settings.empty()) coder.encodeDictionaryEntries(Settings.entries(), "settings");
    // Goes to the cached archive directly, since archivedMidiMappings returns by value and would
    // copy the bytes for each stage without mappings.
    if (midiMappings.empty()) {
        encodeData(coder, noMappingsArchive(), "midiMappings");
    } else {
        encodeData(coder, archiveOfMappings(midiMappings), "midiMappings");
    }
    coder.encodeObject(pluginName, "pluginName");
    coder.encodeInt64(pluginPosition, "pluginPosition");
    coder.encodeBool(flagForDefault, "flagForDefault");
    coder.encodeBool(userInit, "userInit");
    coder.encodeBool(wasVisible, "wasVisible");
    coder.encodeBool(windowPinned, "windowPinned");
    coder.encodePoint(topLeftCorner, "topLeftCorner");
    coder.encodeBool(settingsHaveBeenEdited, "settingsHaveBeenEdited");
    // Both kinds are stored as their raw text. Decoding looks that text up again and refuses the
    // stage when it matches no kind, so changing a raw value makes stages archived earlier
    // unreadable.
    coder.encodeObject(std::string(rawValue(buttonType)), "buttonType");
    coder.encodeObject(std::string(rawValue(subType)), "subType");
    coder.encodeBool(tableShowing, "tableShowing");
    coder.encodeFloat(sliderVal, "sliderVal");
    coder.encodeBool(buttonActive, "buttonActive");
    coder.encodeBool(touchBarEnabled, "touchBarEnabled");
    coder.encodeObject(associatedAudioDeviceName, "associatedAudioDeviceName");
    std::optional<fnd::Data> wrapperData;
    if (shortcuts) {
        // On a helper thread the registry is not read: whoever traces in runs refreshes the
        // records on the main queue first (PresetStruct::refreshShortcutRecords).
        if (!coder.encodesOnHelperThreads()) refreshFromRegistry(*shortcuts);
        // Archived separately, so that decode can read these bytes with a restricted set of
        // classes.
        wrapperData = archivedWrapper(shortcuts);
    }
    encodeData(coder, wrapperData, "shortcuts");
    coder.encodeObject(associatedAudioDeviceUID, "associatedAudioDeviceUID");
}

std::shared_ptr<fnd::Codable> PluginSettings::decode(fnd::KeyedUnarchiver& coder) {
    // Starts without id, routing and shortcut record; the code below has to fill all three before
    // the stage is returned.
    auto stage = std::make_shared<PluginSettings>(Unfilled{});
    stage->associatedAudioDeviceName = coder.decodeString("associatedAudioDeviceName").value_or("");

    // Everything that can refuse the stage is read before its sub-chains, whose stages
    // register their shortcuts as they are decoded.
    auto id = coder.decodeString("id");
    auto presetID = coder.decodeString("presetID");
    auto routing = coder.decodeObjectOfClass<ChannelRouting>("routing");
    auto component = coder.decodeObjectOfClass<componentForDescriptionData>("componentDescription");
    auto pluginName = coder.decodeString("pluginName");
    auto buttonText = coder.decodeString("buttonType");
    auto subText = coder.decodeString("subType");
    auto buttonType = buttonText ? fromRawValue<myButtonType>(*buttonText) : std::nullopt;
    auto subType = subText ? fromRawValue<subButtonType>(*subText) : std::nullopt;
    auto deviceUID = coder.decodeString("associatedAudioDeviceUID");
    // One missing field refuses the whole stage. A buttonType text that names no kind counts as
    // missing, while a missing device name was already read as empty text above.
    if (!id || !presetID || !routing || !component || !pluginName || !buttonType || !subType || !deviceUID) return nullptr;

    stage->id = std::move(*id);
    stage->associatedPresetID = std::move(*presetID);
    stage->enabled = coder.decodeBool("enabled");
    stage->pluginBypassed = coder.decodeBool("pluginBypassed");
    stage->flagToOpenRoutingView = coder.decodeBool("flagToOpenRoutingView");
    stage->numberOfInstances = coder.decodeInt64("numberOfInstances");
    stage->routing = std::move(routing);
    stage->linkChannels = coder.decodeBool("linkChannels");
    stage->componentDescription = component->description();
    stage->pluginName = std::move(*pluginName);
    stage->pluginPosition = coder.decodeInt64("pluginPosition");
    stage->flagForDefault = coder.decodeBool("flagForDefault");
    stage->userInit = coder.decodeBool("userInit");
    stage->wasVisible = coder.decodeBool("wasVisible");
    stage->windowPinned = coder.decodeBool("windowPinned");
    stage->touchBarEnabled = coder.decodeBool("touchBarEnabled");
    stage->tableShowing = coder.decodeBool("tableShowing");
    stage->buttonActive = coder.decodeBool("buttonActive");
    stage->buttonType = *buttonType;
    stage->subType = *subType;
    stage->sliderVal = coder.decodeFloat("sliderVal");
    stage->associatedAudioDeviceUID = std::move(*deviceUID);
    stage->settingsHaveBeenEdited = coder.decodeBool("settingsHaveBeenEdited");
    stage->topLeftCorner = coder.decodePoint("topLeftCorner");
    // The plain reads above return bare values and cannot report a failure themselves, so the
    // coder is asked once for all of them. This is the last point at which the stage can be
    // refused; a refusal after the graphs were read would leave shortcuts registered for stages
    // that nobody holds.
    if (coder.currentObjectFailed()) return nullptr;

    // From here on a part that cannot be read is left at its default and the stage is kept.
    if (auto value = records::decodePlainValue(coder, "settings"))
        if (auto settings = StageSettings::fromValue(*value)) stage->Settings = std::move(*settings);
    stage->subGraph = coder.decodeObjectOfClass<SubGraph>("subGraph");
    stage->msGraph = coder.decodeObjectOfClass<MSGraph>("msGraph");
    if (auto data = coder.decodeData("midiMappings")) stage->midiMappings = midiMappingsFromData(*data);
    // Read with the classes a wrapper holds only: the data may come from another process or an
    // imported file, and a plain decode would build any record named in it.
    if (auto data = coder.decodeData("shortcuts"))
        if (auto wrapper = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(*data))
            stage->shortcuts = std::move(wrapper);
    // Covers both a missing entry and one that could not be read as a wrapper. The registration
    // below dereferences the record, so it must exist by now.
    if (!stage->shortcuts) stage->shortcuts = std::make_shared<ShortcutWrapper>(newIdentifier());

    // The record and the preset id are captured by value, so the task does not depend on the stage
    // still being alive when it runs.
    records::onMainQueue([wrapper = stage->shortcuts, presetID = stage->associatedPresetID] {
        shortcutManager().addShortcuts(*wrapper, presetID);
    });
    return stage;
}
