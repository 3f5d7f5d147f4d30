#include "buttons/StageBypass.h"

#include "buttons/QtCustomButton.h"
#include "buttons/RowListener.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "engine/PresetLoader.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/RecordCoding.h"
#include "model/SettingsVariables.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Events.h"
#include "themes/ColouredButtons.h"
#include "themes/Globals.h"

std::shared_ptr<PluginSettings> stageOfRow(const CustomButton& row) {
    const auto& preset = currentPreset();
    return preset ? pluginForButton(*preset, &row) : nullptr;
}

bool enabledStateFromPreset(const CustomButton& row) {
    const auto setting = sharedDefaults().value("DisablePluginsOnBypass");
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
