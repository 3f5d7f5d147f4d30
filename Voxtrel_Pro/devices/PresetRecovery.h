// Loading every preset of the presets folder, after offering to recover the backup folder an
// earlier run of this version left behind (".v7"). Main queue; the question is modal.
#pragma once

#include <memory>
#include <vector>

#include "model/PresetStruct.h"

// Offers the backup's presets ("Cancel" / "Recover") when ".v7" exists; "Recover" replaces the
// folder's visible items with the backup's. The backup is removed afterwards, unless a copy
// failed: then it stays, so that nothing is lost and recovery can be tried again. Then the
// presets of the folder; empty when it cannot be listed.
std::vector<std::shared_ptr<PresetStruct>> loadPresetsWithRecovery();
