// How the device layer makes another preset current: PresetStruct.switchTo of the engine
// connection, reached through one replaceable action so that tests can record the switches
// that device changes and deletions ask for. Main queue.
#pragma once

#include <functional>
#include <memory>

#include "model/PresetStruct.h"

using SwitchToAction = std::function<void(const std::shared_ptr<PresetStruct>& preset, bool showNotice, bool keepEngineCopy)>;

// switchTo until something else is put in its place; an empty action brings it back.
SwitchToAction& switchToAction();
// Switches through the current action.
void switchPresetTo(const std::shared_ptr<PresetStruct>& preset, bool showNotice, bool keepEngineCopy);
