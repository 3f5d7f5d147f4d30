// The presets the benchmarks read and store — numbered presets of numbered stages, each stage
// with a small block of instance settings, as a user's chains hold them — and the state a
// launch starts from, for the benchmarks that start up or read presets in their own process.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "devices/OutputChoice.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/SettingsLoading.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/PropertyList.h"

inline std::shared_ptr<PresetStruct> makeBenchPreset(int index, int stages) {
    // Each preset has an id of its own, as every preset a user makes does.
    auto preset = PresetStruct::initWithID("bench-preset-" + std::to_string(index), "Preset " + std::to_string(index));
    preset->position = index;
    for (int s = 0; s < stages; ++s) {
        auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
        stage->pluginName = "Stage " + std::to_string(s);
        stage->pluginPosition = s;
        stage->Settings = {{"Instance Settings 0", fnd::Dictionary{{"data", fnd::Data(256, 7)}, {"version", 3}}}};
        preset->plugins.push_back(stage);
    }
    return preset;
}

// What a launch starts from.
inline void resetLaunchState() {
    globalPresets().clear();
    currentPreset() = placeholderPreset();
    currentPresetID().clear();
    defaultsLoaded() = false;
    sharedDefaults().defaults.clear();
    lastPriorityOutput().reset();
    shortcutManager().notifications.clear();
}
