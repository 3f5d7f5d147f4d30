// The stage dictionaries inside a preset file: writing a preset's chain and its sub-chains,
// and reading them back into stages.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetFileValues.h"
#include "model/PresetFunctions.h"
#include "model/PresetNeighbours.h"
#include "model/ShortcutManager.h"
#include "model/ShortcutWrapper.h"
#include "model/SubGraph.h"
#include "platform/audiotoolbox/AudioComponent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace {

using atb::fourCC;
using presetfile::boolean;

std::string stageKey(std::size_t index) { return "Plugin " + std::to_string(index); }

// The ranks below `count` in the order of their keys, the order of their decimal texts (0, 1,
// 10, 100, ..., 11, ...): each rank's text followed by those that extend it, then the next.
std::vector<std::size_t> ranksInKeyOrder(std::size_t count) {
    std::vector<std::size_t> order;
    order.reserve(count);
    if (count > 0) order.push_back(0);  // "0" extends to no other rank
    for (std::size_t rank = 1; order.size() < count;) {
        order.push_back(rank);
        if (rank <= (count - 1) / 10) {
            rank *= 10;
        } else {
            while (rank % 10 == 9 || rank + 1 >= count) rank /= 10;
            ++rank;
        }
    }
    return order;
}

// The keys this version reads or writes in a top-level stage dictionary and in a sub-chain's.
constexpr std::string_view kTopLevelStageKeys[]{
    "Settings", "numberOfInstances", "shortcuts", "pluginID", "sliderVal", "touchBarEnabled", "buttonActive",
    "manufacturer", "subtype", "type", "flags", "flagsMask", "vXPEnabled", "pluginBypassed", "buttonType",
    "subButtonType", "PluginName", "midiMap", "vXPWindowPosition", "Floating", "subGraph", "linkChannels", "Routing",
    "Instances", "inputDevice", "outputDevice", "Device Name", "subGraphOutputName", "outputMuted", "subGraphName",
    "subGraphOutput", "compensateLatency", "subGraphOutputChannels", "vXPFloatingWindow"};
constexpr std::string_view kSubChainStageKeys[]{
    "Settings", "PluginName", "numberOfInstances", "sliderVal", "touchBarEnabled", "buttonActive", "pluginID",
    "midiMap", "shortcuts", "manufacturer", "subtype", "type", "flags", "flagsMask", "linkChannels", "Routing",
    "pluginBypassed", "vXPEnabled", "inputDevice", "outputDevice", "buttonType", "subButtonType",
    "vXPWindowPosition", "Floating", "vXPFloatingWindow"};

fnd::Value settingsValue(const PluginSettings::SettingsDictionary& settings) {
    fnd::Dictionary out;
    for (const auto& [key, inner] : settings) out.emplace(key, inner);
    return out;
}

fnd::Value pointValue(const fnd::Point& p) { return fnd::Dictionary{{"X", p.x}, {"Y", p.y}}; }

// The entries a stage dictionary may hold, each in a slot of its own, put into the dictionary in
// key order: each goes in at the end, with no search, as its key's one text.
class StageEntries {
public:
    enum Slot : std::uint8_t {
        Settings, numberOfInstances, shortcuts, pluginID, sliderVal, touchBarEnabled, buttonActive, manufacturer,
        subtype, type, flags, flagsMask, vXPEnabled, pluginBypassed, buttonType, subButtonType, PluginName, midiMap,
        vXPWindowPosition, Floating, linkChannels, Routing, Instances, inputDevice, outputDevice, subGraph, DeviceName,
        subGraphOutputName, outputMuted, subGraphName, subGraphOutput, compensateLatency, subGraphOutputChannels,
        kSlots
    };

    // Nothing in a slot (Null, which no entry is) leaves its key out.
    fnd::Value& operator[](Slot slot) { return values_[slot]; }

    fnd::Dictionary dictionary() {
        fnd::Dictionary d;
        const auto& keys = slotKeys();
        for (const Slot slot : slotsInKeyOrder()) {
            if (!values_[slot].isNull()) d.emplace_hint(d.end(), keys[slot], std::move(values_[slot]));
        }
        return d;
    }

private:
    static const std::array<std::string, kSlots>& slotKeys() {
        static const std::array<std::string, kSlots> keys{
            "Settings", "numberOfInstances", "shortcuts", "pluginID", "sliderVal", "touchBarEnabled", "buttonActive",
            "manufacturer", "subtype", "type", "flags", "flagsMask", "vXPEnabled", "pluginBypassed", "buttonType",
            "subButtonType", "PluginName", "midiMap", "vXPWindowPosition", "Floating", "linkChannels", "Routing",
            "Instances", "inputDevice", "outputDevice", "subGraph", "Device Name", "subGraphOutputName", "outputMuted",
            "subGraphName", "subGraphOutput", "compensateLatency", "subGraphOutputChannels"};
        return keys;
    }
    static const std::array<Slot, kSlots>& slotsInKeyOrder() {
        static const std::array<Slot, kSlots> order = [] {
            std::array<Slot, kSlots> slots{};
            for (std::size_t i = 0; i < kSlots; ++i) slots[i] = static_cast<Slot>(i);
            std::sort(slots.begin(), slots.end(), [](Slot a, Slot b) { return slotKeys()[a] < slotKeys()[b]; });
            return slots;
        }();
        return order;
    }

    std::array<fnd::Value, kSlots> values_;
};

// The entries that top-level and sub-chain stage dictionaries share.
void writeCommonKeys(const PluginSettings& s, StageEntries& d) {
    using E = StageEntries;
    d[E::Settings] = settingsValue(s.Settings);
    d[E::numberOfInstances] = s.numberOfInstances;
    // Shortcut records and MIDI mappings are kept in the file as plain keyed archives of their own.
    if (s.shortcuts) {
        if (auto data = archivedWrapper(s.shortcuts)) d[E::shortcuts] = std::move(*data);
    }
    d[E::pluginID] = s.id;
    d[E::sliderVal] = s.sliderVal;
    d[E::touchBarEnabled] = s.touchBarEnabled;
    d[E::buttonActive] = s.buttonActive;
    d[E::manufacturer] = s.componentDescription.componentManufacturer;
    d[E::subtype] = s.componentDescription.componentSubType;
    d[E::type] = s.componentDescription.componentType;
    d[E::flags] = s.componentDescription.componentFlags;
    d[E::flagsMask] = s.componentDescription.componentFlagsMask;
    d[E::vXPEnabled] = s.enabled;
    d[E::pluginBypassed] = s.pluginBypassed;
    d[E::buttonType] = rawValue(s.buttonType);
    d[E::subButtonType] = rawValue(s.subType);
    d[E::PluginName] = s.pluginName;
    if (auto mappings = archivedMidiMappings(s.midiMappings)) d[E::midiMap] = std::move(*mappings);
    d[E::vXPWindowPosition] = pointValue(s.topLeftCorner);
    d[E::Floating] = s.windowPinned;
    d[E::linkChannels] = s.linkChannels;
    d[E::Routing] = routingValue(s.routing ? s.routing->routing : ChannelRouting::Routing{});
}

bool runsDefaultOutputUnit(const PluginSettings& s) {
    const AudioComponentDescription defaultOutputUnit{fourCC("auou"), fourCC("def "), fourCC("appl"), 0, 0};
    return s.componentDescription == defaultOutputUnit;
}

// A branch stage running the platform's default output unit becomes the branch's output pop-up.
void adoptOutputPopUp(PluginSettings& s) {
    if (!runsDefaultOutputUnit(s)) return;
    s.buttonType = myButtonType::popUp;
    s.subType = subButtonType::subGraphOutputPopUp;
}

// Whether adoptOutputPopUp would change the stage.
bool becomesOutputPopUp(const PluginSettings& s) {
    return runsDefaultOutputUnit(s) && (s.buttonType != myButtonType::popUp || s.subType != subButtonType::subGraphOutputPopUp);
}

// Whether a branch device is present: isDevicePresent asked on the main queue, or its answers
// taken there before.
using DevicePresence = std::function<bool(const std::string& uid)>;

// A branch stage's dictionary; with `adopt`, the default output unit becomes the pop-up first
// (otherwise that was done before).
fnd::Dictionary subChainStageDictionary(PluginSettings& s, const DevicePresence& present, bool adopt) {
    if (adopt) adoptOutputPopUp(s);
    StageEntries e;
    writeCommonKeys(s, e);
    // A branch's device is kept only while it is present.
    if (s.subType == subButtonType::audioInPlugin && present(s.associatedAudioDeviceUID))
        e[StageEntries::inputDevice] = s.associatedAudioDeviceUID;
    if (s.subType == subButtonType::audioOut && present(s.associatedAudioDeviceUID))
        e[StageEntries::outputDevice] = s.associatedAudioDeviceUID;
    fnd::Dictionary d = e.dictionary();
    if (s.unreadFileKeys) presetfile::addUnreadEntries(d, *s.unreadFileKeys);
    return d;
}

fnd::Dictionary subChainDictionary(const PluginList& stages, const DevicePresence& present, bool adopt) {
    fnd::Dictionary out;
    const PluginList sorted = sortedByPluginPosition(stages);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (!sorted[i]) continue;
        auto& s = *sorted[i];
        if (s.unreadableEntry) {
            out[stageKey(i)] = *s.unreadableEntry;
        } else {
            out[stageKey(i)] = fnd::Value(subChainStageDictionary(s, present, adopt));
        }
    }
    return out;
}

fnd::Dictionary topLevelStageDictionary(const PluginSettings& s, const DevicePresence& present, bool adopt) {
    using E = StageEntries;
    StageEntries e;
    writeCommonKeys(s, e);
    e[E::Instances] = s.numberOfInstances;
    if (s.subType == subButtonType::audioInPlugin) e[E::inputDevice] = s.associatedAudioDeviceUID;
    if (s.subType == subButtonType::audioOut) e[E::outputDevice] = s.associatedAudioDeviceUID;
    // A stage has one "subGraph" key: its mid/side sub-chain replaces its splitter branch.
    // Both are written, as writing a branch also turns its default output unit into a pop-up.
    if (s.subGraph && !pluginsOfStorage(*s.subGraph).empty())
        e[E::subGraph] = subChainDictionary(pluginsOfStorage(*s.subGraph), present, adopt);
    if (s.msGraph && !pluginsOfStorage(*s.msGraph).empty())
        e[E::subGraph] = subChainDictionary(pluginsOfStorage(*s.msGraph), present, adopt);
    e[E::DeviceName] = s.associatedAudioDeviceName;
    if (const auto& g = s.subGraph) {
        e[E::subGraphOutputName] = g->associatedOutputName;
        e[E::outputMuted] = g->outputMuted;
        e[E::subGraphName] = g->subGraphName.value_or("");
        e[E::subGraphOutput] = g->subGraphOutputUID;
        e[E::compensateLatency] = g->compensateLatency;
        e[E::subGraphOutputChannels] =
            routingValue(g->subGraphOutputLayout ? g->subGraphOutputLayout->routing : ChannelRouting::Routing{});
    }
    fnd::Dictionary d = e.dictionary();
    if (s.unreadFileKeys) presetfile::addUnreadEntries(d, *s.unreadFileKeys);
    return d;
}

template <class Kind>
Kind kindOf(const fnd::Dictionary& d, const std::string& key, Kind fallback) {
    auto text = presetfile::string(d, key);
    auto kind = text ? fromRawValue<Kind>(*text) : std::nullopt;
    return kind.value_or(fallback);
}

// The keys of a stage's dictionary that this version does not read; nothing when there are none.
std::shared_ptr<const fnd::Dictionary> unreadKeysOf(const fnd::Dictionary& d, std::span<const std::string_view> known) {
    auto unread = presetfile::unreadEntries(d, known);
    return unread.empty() ? nullptr : std::make_shared<const fnd::Dictionary>(std::move(unread));
}

// What reading one preset's stages notices, for the one log line per file.
struct StageReading {
    const PresetStruct& preset;
    bool keepUnread;                      // a file of this version or a newer one
    std::vector<std::string> unreadable;  // "Plugin 2 (it has no id)"
};

// Why a stage entry cannot be read; nothing when it can. Only a file of this version or a newer
// one must give each stage its id: older files had none, and their stages get new ones.
std::optional<std::string> stageEntryProblem(const fnd::Value& entry, bool idRequired) {
    const fnd::Dictionary* d = entry.dictionary();
    if (!d) return std::string("it is no dictionary");
    if (!idRequired) return std::nullopt;
    const auto id = presetfile::string(*d, "pluginID");
    if (!id || id->empty()) return std::string("it has no id");
    return std::nullopt;
}

// The stand-in of an entry that cannot be read: its place in the chain, the name stored with it,
// an id of its own for its row, and the entry itself to be written back.
std::shared_ptr<PluginSettings> unreadableStage(const std::string& key, const fnd::Value& entry, StageReading& reading,
                                                const std::string& problem, const std::string& where) {
    reading.unreadable.push_back(where + key + " (" + problem + ")");
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->id = newIdentifier();
    s->associatedPresetID = reading.preset.id;
    s->pluginPosition = presetfile::stageKeyNumber(key);
    if (const fnd::Dictionary* d = entry.dictionary()) s->pluginName = presetfile::string(*d, "PluginName").value_or("");
    s->unreadableEntry = std::make_shared<const fnd::Value>(entry);
    return s;
}

// The stages of a "subGraph" dictionary, in key-text order; none for a value of another kind.
PluginList subChainStages(const fnd::Dictionary& d, StageReading& reading, const std::string& ownerKey) {
    const fnd::Value* value = presetfile::member(d, "subGraph");
    if (!value || !value->dictionary()) return {};
    PluginList stages;
    for (const auto& [key, inner] : *value->dictionary()) {
        if (const auto problem = stageEntryProblem(inner, reading.keepUnread)) {
            stages.push_back(unreadableStage(key, inner, reading, *problem, ownerKey + " / "));
            continue;
        }
        auto stage = pluginSettingsFromDictionary(*inner.dictionary(), presetfile::stageKeyNumber(key));
        stage->associatedPresetID = reading.preset.id;
        if (reading.keepUnread) stage->unreadFileKeys = unreadKeysOf(*inner.dictionary(), kSubChainStageKeys);
        stages.push_back(std::move(stage));
    }
    return stages;
}

// The rows and the engine find stages by id: a later stage that shares its id with an earlier
// one gets a new id, which the next store writes.
void giveSharedIDsNewOnes(const PresetStruct& preset) {
    std::set<std::string> seen;
    std::vector<std::string> renewed;
    for (const auto& stage : allPlugins(preset)) {
        if (seen.insert(stage->id).second) continue;
        renewed.push_back("\"" + stage->pluginName + "\" (" + stage->id + ")");
        const std::string shared = std::exchange(stage->id, newIdentifier());
        seen.insert(stage->id);
        // Its branch was made for the id it was read with, and would link the other stage's table.
        if (stage->subGraph && stage->subGraph->_associatedPluginID == shared) stage->subGraph->setAssociatedPluginID(stage->id);
    }
    if (renewed.empty()) return;
    std::string list;
    for (const auto& entry : renewed) list += (list.empty() ? "" : ", ") + entry;
    fnd::systemLog("The preset \"" + preset.name + "\" holds stages that share an id; these were given new ids: " + list);
}

void readSubGraphKeys(SubGraph& g, const fnd::Dictionary& d) {
    g.subGraphName = presetfile::string(d, "subGraphName").value_or("");
    g.outputMuted = boolean(d, "outputMuted").value_or(false);
    if (auto output = presetfile::string(d, "subGraphOutput")) {
        g.subGraphOutputUID = std::move(*output);
        g.subGraphOutputLayout =
            ChannelRouting::initWithRouting(presetfile::routing(d, "subGraphOutputChannels").value_or(ChannelRouting::Routing{}));
    }
    g.compensateLatency = boolean(d, "compensateLatency").value_or(true);
    g.associatedOutputName = presetfile::string(d, "subGraphOutputName").value_or("");
}

}  // namespace

void presetToDictionary(const std::shared_ptr<PresetStruct>& preset, fnd::Dictionary& plugins) {
    const PluginList stages = sortedByPluginPosition(pluginsOfStorage(*preset));
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto& s = *stages[i];
        // Not a conditional expression: with a const entry on one side it is a const value, which
        // is copied into the list, a whole stage at a time, rather than moved.
        if (s.unreadableEntry) {
            plugins[stageKey(i)] = *s.unreadableEntry;
        } else {
            plugins[stageKey(i)] = fnd::Value(topLevelStageDictionary(s, isDevicePresent, true));
        }
    }
}

fnd::Dictionary subGraphToDictionary(const PluginList& stages) { return subChainDictionary(stages, isDevicePresent, true); }

StageDictionaries::StageDictionaries(const PresetStruct& preset) : chain_(sortedByPluginPosition(pluginsOfStorage(preset))) {
    order_.reserve(chain_.size());
    for (const std::size_t i : ranksInKeyOrder(chain_.size())) order_.push_back({stageKey(i), chain_[i].get(), i});
    made_.resize(order_.size());
    // What making a branch's dictionary changes or asks the device layer is done here, on this
    // queue: the dictionaries can then be made on any thread, reading the stages alone.
    PluginList branchStages;
    for (const auto& s : chain_) {
        if (s->unreadableEntry) continue;
        for (const PluginStorage* branch : {static_cast<const PluginStorage*>(s->subGraph.get()),
                                            static_cast<const PluginStorage*>(s->msGraph.get())}) {
            if (!branch) continue;
            for (auto& inner : pluginsOfStorage(*branch))
                if (!inner->unreadableEntry) branchStages.push_back(std::move(inner));
        }
    }
    // A branch stage that is also a stage of the chain, and is about to become the pop-up: the
    // chain's dictionaries made before its branch's hold it as it was. Such a chain is made
    // here, stage after stage, as presetToDictionary makes it.
    std::set<const PluginSettings*> becomingPopUps;
    for (const auto& s : branchStages)
        if (becomesOutputPopUp(*s)) becomingPopUps.insert(s.get());
    if (!becomingPopUps.empty() &&
        std::any_of(chain_.begin(), chain_.end(), [&](const auto& s) { return becomingPopUps.count(s.get()) != 0; })) {
        std::vector<std::size_t> placeOf(chain_.size());
        for (std::size_t j = 0; j < order_.size(); ++j) placeOf[order_[j].chainIndex] = j;
        for (std::size_t i = 0; i < chain_.size(); ++i) {
            if (!chain_[i]->unreadableEntry) made_[placeOf[i]] = fnd::Value(topLevelStageDictionary(*chain_[i], isDevicePresent, true));
        }
        return;
    }
    for (const auto& inner : branchStages) {
        adoptOutputPopUp(*inner);
        if (inner->subType == subButtonType::audioInPlugin || inner->subType == subButtonType::audioOut)
            present_.try_emplace(inner->associatedAudioDeviceUID, isDevicePresent(inner->associatedAudioDeviceUID));
    }
}

DevicePresence StageDictionaries::presence() const {
    return [this](const std::string& uid) {
        const auto found = present_.find(uid);
        return found != present_.end() && found->second;
    };
}

void StageDictionaries::make(std::size_t first, std::size_t end, const fnd::EntrySink& take) {
    makeUnkept(first, end);
    for (std::size_t j = first; j < end; ++j) {
        const Entry& entry = order_[j];
        take(entry.key, entry.stage->unreadableEntry ? *entry.stage->unreadableEntry : made_[j]);
    }
}

void StageDictionaries::lend(std::size_t first, std::size_t end, const fnd::EntrySink& take) {
    const DevicePresence present = presence();
    for (std::size_t j = first; j < end; ++j) {
        const Entry& entry = order_[j];
        if (entry.stage->unreadableEntry) {
            take(entry.key, *entry.stage->unreadableEntry);
        } else if (!made_[j].isNull()) {
            take(entry.key, made_[j]);
        } else {
            take(entry.key, fnd::Value(topLevelStageDictionary(*entry.stage, present, false)));
        }
    }
}

// Makes and keeps the dictionaries of [first, end) that are not kept yet.
void StageDictionaries::makeUnkept(std::size_t first, std::size_t end) {
    const DevicePresence present = presence();
    for (std::size_t j = first; j < end; ++j) {
        const Entry& entry = order_[j];
        if (!entry.stage->unreadableEntry && made_[j].isNull()) made_[j] = fnd::Value(topLevelStageDictionary(*entry.stage, present, false));
    }
}

fnd::Dictionary StageDictionaries::take() {
    if (made_.size() >= fnd::kDigestRunsFrom) {
        const std::size_t runs = (made_.size() + fnd::kDigestRunEntries - 1) / fnd::kDigestRunEntries;
        fnd::concurrentPerform(runs, [this](std::size_t r) {
            makeUnkept(r * fnd::kDigestRunEntries, std::min(made_.size(), (r + 1) * fnd::kDigestRunEntries));
        });
    } else {
        makeUnkept(0, made_.size());
    }
    fnd::Dictionary plugins;
    for (std::size_t j = 0; j < order_.size(); ++j) {
        const Entry& entry = order_[j];
        if (entry.stage->unreadableEntry) {
            plugins.emplace_hint(plugins.end(), entry.key, *entry.stage->unreadableEntry);
        } else {
            plugins.emplace_hint(plugins.end(), entry.key, std::move(made_[j]));
        }
    }
    made_.clear();
    return plugins;
}

std::shared_ptr<PluginSettings> pluginSettingsFromDictionary(const fnd::Dictionary& d, std::int64_t position) {
    // As initWithEnabled makes a stage, but with the id, routing and shortcut record it reads:
    // new ones are made only for those the dictionary lacks.
    auto s = std::make_shared<PluginSettings>(PluginSettings::Unfilled{});
    s->enabled = boolean(d, "vXPEnabled").value_or(true);
    auto id = presetfile::string(d, "pluginID");
    s->id = id ? std::move(*id) : newIdentifier();
    s->subGraph = SubGraph::initWithPluginID(std::nullopt, s->id, s->associatedPresetID);
    if (const fnd::Value* settings = presetfile::member(d, "Settings")) {
        if (auto state = StageSettings::fromValue(*settings)) s->Settings = std::move(*state);
    }
    s->pluginBypassed = boolean(d, "pluginBypassed").value_or(false);
    s->buttonType = kindOf(d, "buttonType", myButtonType::plugin);
    s->subType = kindOf(d, "subButtonType", subButtonType::none);
    s->wasVisible = boolean(d, "vXPFloatingWindow").value_or(false);
    s->pluginPosition = position;
    auto& c = s->componentDescription;
    c.componentType = presetfile::uint32(d, "type").value_or(0);
    c.componentSubType = presetfile::uint32(d, "subtype").value_or(0);
    c.componentManufacturer = presetfile::uint32(d, "manufacturer").value_or(0);
    c.componentFlags = presetfile::uint32(d, "flags").value_or(0);
    c.componentFlagsMask = presetfile::uint32(d, "flagsMask").value_or(0);
    s->windowPinned = boolean(d, "Floating").value_or(false);
    if (s->subType == subButtonType::audioInPlugin) s->associatedAudioDeviceUID = presetfile::string(d, "inputDevice").value_or("");
    if (s->subType == subButtonType::audioOut) s->associatedAudioDeviceUID = presetfile::string(d, "outputDevice").value_or("");
    if (const fnd::Dictionary* point = presetfile::dictionary(d, "vXPWindowPosition")) {
        auto x = presetfile::real(*point, "X");
        auto y = presetfile::real(*point, "Y");
        s->topLeftCorner = x && y ? fnd::Point{*x, *y} : fnd::Point{};
    }
    s->pluginName = presetfile::string(d, "PluginName").value_or("");
    s->numberOfInstances = presetfile::int64(d, "numberOfInstances").value_or(1);
    s->sliderVal = presetfile::realFloat(d, "sliderVal").value_or(0.5f);
    s->touchBarEnabled = boolean(d, "touchBarEnabled").value_or(false);
    if (auto data = presetfile::data(d, "midiMap")) s->midiMappings = midiMappingsFromData(*data);
    // Read with the classes a wrapper holds only: preset files are imported from anywhere.
    if (auto data = presetfile::data(d, "shortcuts"))
        if (auto wrapper = fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(*data)) s->shortcuts = std::move(wrapper);
    if (!s->shortcuts) s->shortcuts = std::make_shared<ShortcutWrapper>(newIdentifier());
    s->buttonActive = boolean(d, "buttonActive").value_or(false);
    auto routing = presetfile::routing(d, "Routing");
    s->routing = ChannelRouting::initWithRouting(routing ? std::move(*routing) : ChannelRouting::Routing{});
    s->linkChannels = boolean(d, "linkChannels").value_or(true);
    return s;
}

void readPresetStages(PresetStruct& preset, const fnd::Dictionary& plugins, bool keepUnread) {
    StageReading reading{preset, keepUnread, {}};
    std::int64_t index = 0;
    for (const auto& [key, value] : plugins) {
        if (const auto problem = stageEntryProblem(value, keepUnread)) {
            addPluginToStorage(unreadableStage(key, value, reading, *problem, ""), preset);
            continue;
        }
        const fnd::Dictionary* d = value.dictionary();
        auto s = pluginSettingsFromDictionary(*d, index++);
        s->associatedPresetID = preset.id;
        if (s->subGraph) readSubGraphKeys(*s->subGraph, *d);

        if (keepUnread) s->unreadFileKeys = unreadKeysOf(*d, kTopLevelStageKeys);

        PluginList subChain = subChainStages(*d, reading, key);
        if (s->subType == subButtonType::splitter && s->subGraph) {
            s->subGraph->plugins = std::move(subChain);
        } else if (s->subType == subButtonType::ms) {
            if (!s->msGraph) s->msGraph = std::make_shared<MSGraph>();
            guiLog("setting plugins storage");
            s->msGraph->plugins = std::move(subChain);
        }

        s->associatedAudioDeviceName = presetfile::string(*d, "Device Name").value_or("");
        s->pluginPosition = presetfile::stageKeyNumber(key);
        if (s->shortcuts) shortcutManager().addShortcuts(*s->shortcuts, preset.id);
        addPluginToStorage(std::move(s), preset);
    }
    giveSharedIDsNewOnes(preset);
    if (reading.unreadable.empty()) return;
    std::string list;
    for (const auto& entry : reading.unreadable) list += (list.empty() ? "" : ", ") + entry;
    fnd::systemLog("The preset \"" + preset.name + "\" holds stages that cannot be read; they stay in its file as they are " +
                   "and are not played: " + list);
}

void keepFileOnlyParts(const PresetStruct& listed, PresetStruct& engineCopy) {
    engineCopy.unreadFileKeys = listed.unreadFileKeys;
    engineCopy.unreadOptionKeys = listed.unreadOptionKeys;
    std::unordered_map<std::string, const PluginSettings*> listedStages;
    for (const auto& stage : allPlugins(listed)) listedStages.emplace(stage->id, stage.get());
    for (const auto& stage : allPlugins(engineCopy)) {
        const auto found = listedStages.find(stage->id);
        if (found == listedStages.end()) continue;
        stage->unreadFileKeys = found->second->unreadFileKeys;
        // A shortcut the copy holds as the listed stage does archives to the same bytes.
        if (stage->shortcuts && found->second->shortcuts) stage->shortcuts->keepArchiveOf(*found->second->shortcuts);
    }
    if (engineCopy.shortcuts && listed.shortcuts) engineCopy.shortcuts->keepArchiveOf(*listed.shortcuts);
    if (engineCopy.mainOutputShortcut && listed.mainOutputShortcut) {
        engineCopy.mainOutputShortcut->keepArchiveOf(*listed.mainOutputShortcut);
    }
    // The engine never had the stages that could not be read: they go back into their chains.
    auto unreadableOf = [](const PluginStorage& chain) {
        PluginList stages = pluginsOfStorage(chain);
        std::erase_if(stages, [](const auto& stage) { return !stage->unreadableEntry; });
        return stages;
    };
    for (const auto& stage : unreadableOf(listed)) addPluginToStorage(stage, engineCopy);
    std::unordered_map<std::string, std::shared_ptr<PluginSettings>> copies;
    for (const auto& stage : pluginsOfStorage(engineCopy)) copies.emplace(stage->id, stage);
    for (const auto& stage : pluginsOfStorage(listed)) {
        const auto copy = copies.find(stage->id);
        if (copy == copies.end()) continue;
        if (stage->subGraph && copy->second->subGraph) {
            for (const auto& inner : unreadableOf(*stage->subGraph)) addPluginToStorage(inner, *copy->second->subGraph);
        }
        if (stage->msGraph && copy->second->msGraph) {
            for (const auto& inner : unreadableOf(*stage->msGraph)) addPluginToStorage(inner, *copy->second->msGraph);
        }
    }
}
