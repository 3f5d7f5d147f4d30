#include "buttons/StageBypass.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "buttons/QtCustomButton.h"
#include "buttons/RowListener.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "engine/PresetLoader.h"
#include "model/Defaults.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/RecordCoding.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/appkit/Events.h"
#include "themes/ColouredButtons.h"
#include "themes/Globals.h"

namespace {

struct StageIndex {
    int scopes = 0;
    const PresetStruct* preset = nullptr;
    // The first stage of each id, in the order pluginInAllPlugins looks.
    std::unordered_map<std::string, std::shared_ptr<PluginSettings>> byID;
};

StageIndex& stageIndex() {
    static StageIndex index;
    return index;
}

// Where each stage of one preset sat when the index was made: the list (the main chain, or the
// mid/side sub-chain or splitter branch of a main stage) and the place in it. Every hit is checked
// against the preset as it is now, so a stage inserted, removed, replaced or moved since, or one
// whose id changed, is looked for in the preset itself and the index is made again.
struct StagePlace {
    enum class List : std::uint8_t { main, midSide, branch };
    List list;
    std::size_t owner;  // the main stage whose sub-chain holds it
    std::size_t place;
};

struct StageIndexByID {
    const PresetStruct* preset = nullptr;
    bool stale = true;
    // The first place of each id, in the order pluginInAllPlugins looks.
    std::unordered_map<std::string, StagePlace> places;
};

StageIndexByID& stagePlaces() {
    static StageIndexByID index;
    return index;
}

bool onlyStages(const PluginList& list) {
    return std::all_of(list.begin(), list.end(), [](const auto& stage) { return stage != nullptr; });
}

// The list a place names in the preset as it is now; none when that list is gone.
const PluginList* listAt(const PresetStruct& preset, const StagePlace& at) {
    if (at.list == StagePlace::List::main) return &preset.plugins;
    if (at.owner >= preset.plugins.size() || !preset.plugins[at.owner]) return nullptr;
    const PluginSettings& owner = *preset.plugins[at.owner];
    if (at.list == StagePlace::List::midSide) return owner.msGraph ? &owner.msGraph->plugins : nullptr;
    return owner.subGraph ? &owner.subGraph->plugins : nullptr;
}

void indexStages(StageIndexByID& index, const PresetStruct& preset) {
    index.preset = &preset;
    index.stale = false;
    index.places.clear();
    // The lists pluginInAllPlugins reads, in its order; one holding a non-stage is never read.
    if (!onlyStages(preset.plugins)) return;
    const auto add = [&](const PluginList& list, StagePlace::List kind, std::size_t owner) {
        if (!onlyStages(list)) return;
        for (std::size_t i = 0; i < list.size(); ++i) index.places.try_emplace(list[i]->id, StagePlace{kind, owner, i});
    };
    add(preset.plugins, StagePlace::List::main, 0);
    for (std::size_t k = 0; k < preset.plugins.size(); ++k) {
        if (const auto& graph = preset.plugins[k]->msGraph) add(graph->plugins, StagePlace::List::midSide, k);
    }
    for (std::size_t k = 0; k < preset.plugins.size(); ++k) {
        if (const auto& graph = preset.plugins[k]->subGraph) add(graph->plugins, StagePlace::List::branch, k);
    }
}

// pluginInAllPlugins(preset, id) through the index: engine reports on a chain of thousands of
// rows ask once per row.
std::shared_ptr<PluginSettings> indexedStage(const PresetStruct& preset, const std::string& id) {
    auto& index = stagePlaces();
    if (index.stale || index.preset != &preset) indexStages(index, preset);
    if (const auto found = index.places.find(id); found != index.places.end()) {
        const PluginList* list = listAt(preset, found->second);
        const std::size_t at = found->second.place;
        if (list && at < list->size() && (*list)[at] && (*list)[at]->id == id) return (*list)[at];
    }
    auto stage = pluginInAllPlugins(preset, id);
    // The preset changed since the index was made.
    if (stage) index.stale = true;
    return stage;
}

}  // namespace

StageLookupScope::StageLookupScope() {
    auto& index = stageIndex();
    if (index.scopes++ > 0) return;
    const auto& preset = currentPreset();
    index.preset = preset.get();
    if (!preset) return;
    for (const auto& stage : allPlugins(*preset)) {
        if (stage) index.byID.emplace(stage->id, stage);
    }
}

StageLookupScope::~StageLookupScope() {
    auto& index = stageIndex();
    if (--index.scopes > 0) return;
    index.preset = nullptr;
    index.byID.clear();
}

std::shared_ptr<PluginSettings> stageOfRow(const CustomButton& row) {
    const auto& preset = currentPreset();
    if (!preset) return nullptr;
    const auto& index = stageIndex();
    if (index.scopes > 0 && index.preset == preset.get() && !row.associatedPluginID.empty()) {
        const auto found = index.byID.find(row.associatedPluginID);
        if (found != index.byID.end() && found->second->id == row.associatedPluginID) return found->second;
    }
    if (row.associatedPluginID.empty()) return nullptr;
    return indexedStage(*preset, row.associatedPluginID);
}

bool enabledStateFromPreset(const CustomButton& row) {
    const auto setting = sharedDefaults().value(std::string(kDisablePluginsOnBypassKey));
    const bool keptInChain = setting && setting->boolean() && !*setting->boolean();
    const auto stage = stageOfRow(row);
    if (keptInChain) return stage ? !stage->pluginBypassed : true;
    return stage ? stage->enabled : false;
}

void toggleStageBypass(QtCustomButton& row, appkit::Button* sender) {
    if (appkit::currentModifierFlags() == appkit::kEventModifierFlagOption) {
        row.QtCustomButton::secondaryButtonAction(sender);
        return;
    }
    if (sharedEngineConnection()->presetLoaded && !globalBypassOn()) toggleElementEnabled(row.associatedPluginID);
}

std::weak_ptr<IPCNotification> registerBypassListener(QtCustomButton& row) {
    return registerRowListener(row, EngineWritesTypes::pluginBypassValue,
                               [](QtCustomButton& target, const std::shared_ptr<MessageDataClass>& message) {
                                   if (message) target.handleBypassValue(*message);
                               });
}

void QtCustomButton::handleBypassValue(const MessageDataClass& message) {
    if (!message.param1) return;
    const auto bypassed = unarchivedBool(*message.param1);
    if (!bypassed) return;
    set_enabled(!*bypassed);
    if (const auto stage = stageOfRow(*this)) stage->pluginBypassed = *bypassed;
    const std::string bypassID = bypassShortcutId();
    if (bypassID.empty()) return;
    const auto binding = shortcutManager().firstBinding(bypassID);
    if (!binding || !binding->midiPacket) return;
    shortcutManager().monitor().sendMidiFeedback(*binding->midiPacket, *bypassed ? 127 : 0);
}

void QtCustomButton::refreshBypassImages() {
    auto& glyphs = colouredButtons();
    auto& disabled = _isHighlighted ? glyphs.bypassDisabledHighlighted : glyphs.bypassDisabledUnhighlighted;
    auto& enabledGlyph = _isHighlighted ? glyphs.bypassEnabledHighlighted : glyphs.bypassEnabledUnhighlighted;
    bypassedImage = disabled.refreshedImage();
    unbypassedImage = enabledGlyph.refreshedImage();
}
