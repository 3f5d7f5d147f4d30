// What the preset files and the preset list need from the layers above the model: the device
// layer's look-ups and the engine connection's load state. The application installs them at
// start-up (installPresetDeviceServices in the device layer); until then each answers with
// the neutral value given below. Main queue.
#pragma once

#include <string>
#include <vector>

#include "model/Hook.h"

struct PresetNeighbours {
    // The UID of the output getPriorityOutput chooses; empty when there is none.
    Hook<std::string()> priorityOutputUID{"priorityOutputUID"};
    // Whether a device with the UID is present (neutral: no).
    Hook<bool(const std::string& uid)> isDevicePresent{"isDevicePresent"};
    // Whether the engine has reported the current preset as loaded (neutral: not yet).
    Hook<bool()> enginePresetLoaded{"enginePresetLoaded"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, priorityOutputUID, isDevicePresent, enginePresetLoaded);
    }
};

// The one set of neighbours, empty until installed.
PresetNeighbours& presetNeighbours();

// The hooks by name, as the preset code calls them.
std::string priorityOutputUID();
bool isDevicePresent(const std::string& uid);
bool enginePresetLoaded();
