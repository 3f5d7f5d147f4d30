#include "buttons/StageBypass.h"

#include <string>
#include <unordered_map>

#include "buttons/QtCustomButton.h"
#include "buttons/RowListener.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "engine/PresetLoader.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/ShortcutManager.h"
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
    return pluginForButton(*preset, &row);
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
    const std::string bypassID = bypassButton()->shortcutId();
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
