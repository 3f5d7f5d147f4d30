// Taking things out of the presets: a whole preset with its shortcut, file and button (and a
// new current preset when it was current), or one stage of a preset's chain. They belong to
// the preset model but drive the engine connection, so they live here, above both. Main queue.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "model/PresetStruct.h"

// The position of a preset without a button, so that it sorts after every other.
inline constexpr std::int64_t kNSNotFound = std::numeric_limits<std::int64_t>::max();

// PresetManager.removePresetAndButton: deletes the file of the name, removes the first preset
// of the name from the list (and its main shortcut binding), renumbers the presets from their
// buttons and rebuilds the buttons. A file that is there and cannot be removed stops it: an
// alert names the file and the reason, and the preset keeps its binding and its row. When the
// current preset has the name, the first preset other than the fallback, else the fallback, is
// switched to; while the engine has not reported the deleted preset as loaded, the successor
// is made current and the engine is told to quit first.
void removePresetAndButton(const std::string& name);

// Closes the open branch table of the splitter row with the stage id, wherever it stands.
void closeBranchTableOfStage(const std::string& stageID);

// PresetStruct.removePlugin: closes the open table of a splitter with the id, removes the first
// stage with the id from the preset's own chain, from the first splitter branch and from the
// first mid/side sub-chain that hold one (one level deep), then rebuilds the effects table,
// refreshes the window, sends the current preset to the engine once and clears every
// highlight of the effects table. An unknown id removes nothing but does the rest.
void removePlugin(const std::shared_ptr<PresetStruct>& preset, const std::string& stageID);
