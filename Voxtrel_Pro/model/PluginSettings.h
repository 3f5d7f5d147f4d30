// One stage of a chain: an audio-unit plug-in or a utility stage (input trim, audio input,
// stereo/mono, delay, splitter, mid/side wrapper, recorder, audio output). Stages are shared
// records; the user interface finds them again by id, never by object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ButtonTypes.h"
#include "model/ChannelRouting.h"
#include "model/ShortcutWrapper.h"
#include "model/StageSettings.h"
#include "model/componentForDescriptionData.h"
#include "model/midiMapping.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

class MSGraph;
class SubGraph;

class PluginSettings final : public fnd::Codable, public std::enable_shared_from_this<PluginSettings> {
public:
    static constexpr std::string_view kArchiveIdentity = "PluginSettings";
    // The stored state of the stage's audio unit, carried and never interpreted; stages in the
    // same state share it.
    using SettingsDictionary = StageSettings;

    // A new stage. From the dictionary only its "Settings" entry is taken, and only when it is a
    // dictionary of dictionaries. The stage gets a new SubGraph bound to it. Main queue.
    static std::shared_ptr<PluginSettings> initWithEnabled(bool enabled, const std::optional<fnd::Dictionary>& dictionary);

    std::string id;
    std::string associatedPresetID;  // archived as "presetID"
    SettingsDictionary Settings;     // archived as "settings"
    std::int64_t numberOfInstances = 1;
    std::shared_ptr<ChannelRouting> routing;
    std::int64_t lastPluginView = 0;
    using MidiMappings = std::vector<std::vector<std::shared_ptr<midiMapping>>>;
    MidiMappings midiMappings;
    std::string pluginName;
    std::string presetName;
    fnd::Point topLeftCorner;
    std::int64_t pluginPosition = 0;
    std::optional<std::int64_t> previousPluginPosition;
    std::shared_ptr<SubGraph> subGraph;
    std::shared_ptr<MSGraph> msGraph;
    std::shared_ptr<ShortcutWrapper> shortcuts;
    std::string associatedAudioDeviceName;
    std::string associatedAudioDeviceUID;
    // What the stage's dictionary in its preset file holds that this version does not read (a
    // newer version's keys): written back unchanged. Never archived. Held apart and never changed,
    // only when there are some: nearly every stage has none.
    std::shared_ptr<const fnd::Dictionary> unreadFileKeys;
    // A stage its preset file holds but that could not be read (an entry that is no dictionary,
    // or one without its id): the entry as the file holds it, written back unchanged. Such a
    // stage only keeps its place in the chain: it is never archived, so the engine never gets it.
    // Held apart and never changed: the readable stages, nearly all of them, pay one pointer.
    std::shared_ptr<const fnd::Value> unreadableEntry;
    // The small fields last and side by side: a large presets folder holds tens of thousands of
    // stages at once, and each of these between wider ones would cost a padded word.
    AudioComponentDescription componentDescription;
    myButtonType buttonType = myButtonType::plugin;
    subButtonType subType = subButtonType::none;
    float sliderVal = 0.5f;
    bool enabled = true;
    bool touchBarEnabled = false;
    bool flagToOpenRoutingView = false;
    bool linkChannels = true;
    bool pluginBypassed = false;
    bool flagForDefault = false;
    bool userInit = false;
    bool wasVisible = false;
    bool windowPinned = false;
    bool settingsHaveBeenEdited = true;
    bool outputMuted = false;
    bool tableShowing = false;
    bool buttonActive = false;

    // Stages are the same stage when their ids are equal; nothing else is compared.
    friend bool operator==(const PluginSettings& a, const PluginSettings& b) { return a.id == b.id; }
    std::size_t hash() const { return std::hash<std::string>{}(id); }
    // "Plugin: <name> Postion:<position> " for debug lines.
    std::string description() const;

    // A separate record with the same id and every archived field, made by archiving this one
    // and reading it back. Refreshes this stage's shortcuts and registers the copy's.
    std::shared_ptr<PluginSettings> deepCopy();

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    // Refreshes the shortcut wrapper from the shortcut registry before archiving it. Main queue;
    // on a helper thread of a trace in runs (coder.encodesOnHelperThreads()) it only reads the
    // stage, and the wrapper is archived as the caller last refreshed it.
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // What archiving does to the stage's shortcut record, without the archive: both sides take
    // the first registry binding with their id, or lose their values.
    void refreshShortcutRecord();
    // No object without "id", "presetID", "routing", "componentDescription", "pluginName",
    // "buttonType", "subType" (each naming a kind) and "associatedAudioDeviceUID". A decoded
    // stage registers its shortcuts, on the main queue.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);

    // The same values as initWithEnabled(true) with no dictionary, but without a SubGraph.
    PluginSettings();
    // For readers that give the stage its id, routing and shortcut record from what they read
    // (and make new ones only for what is missing): the three are left empty here, so that tens
    // of thousands of stages read at a start make no ids and records only to replace them.
    struct Unfilled {};
    explicit PluginSettings(Unfilled) {}
};

// The MIDI mappings as the keyed archive of their own that a stage keeps them in: an array of
// rows, each an array of mappings. Nothing when they cannot be archived.
std::optional<fnd::Data> archivedMidiMappings(const PluginSettings::MidiMappings& mappings);
