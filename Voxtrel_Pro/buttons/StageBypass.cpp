#include "buttons/StageBypass.h"

#include "buttons/QtCustomButton.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "engine/PresetLoader.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "platform/appkit/Events.h"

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
