// The presets the whole application shares: the preset list, the current preset with its
// placeholder, and the one shortcut pair of the main output. Main queue only; each is made on
// first use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/PresetStruct.h"
#include "model/ShortcutWrapper.h"

// The shortcut pair of the main output, shared by every preset: encoding a preset puts it into
// the preset, decoding one (or reading a preset file) replaces it.
std::shared_ptr<ShortcutWrapper>& globalMainOutputShortcut();

// The preset with id and name "none" that is current until the first preset is loaded.
const std::shared_ptr<PresetStruct>& placeholderPreset();
// The preset the application shows and the engine plays; the placeholder at first.
std::shared_ptr<PresetStruct>& currentPreset();
// The id of the preset last made current; empty at first.
std::string& currentPresetID();

// Every preset of the user, in list order.
std::vector<std::shared_ptr<PresetStruct>>& globalPresets();
// The presets of globalPresets in order, as a new list.
std::vector<std::shared_ptr<PresetStruct>> allPresetStructs();
