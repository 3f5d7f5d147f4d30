// What the preset files and the preset list need from the layers above the model: the device
// layer's look-ups and the engine connection's load state. The application installs them at
// start-up (installPresetDeviceServices in the device layer); until then each answers with
// the neutral value given below. Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/ChannelRouting.h"

struct PresetServices {
    // The UID of the output getPriorityOutput chooses; empty when there is none (default: empty).
    std::function<std::string()> priorityOutputUID;
    // Whether a device with the UID is present (default: no).
    std::function<bool(const std::string& uid)> isDevicePresent;
    // The routing of a legacy pair of 1-based output channels (default: none, the value is
    // left as it was).
    std::function<ChannelRouting::Routing(const std::vector<std::int32_t>& channels, bool separateInput)>
        routingForChannelPair;
    // Whether the engine has reported the current preset as loaded (default: not yet).
    std::function<bool()> presetLoaded;
};

// The one set of services, empty until installed.
PresetServices& presetServices();

// The services, each falling back to its neutral value when not installed.
std::string priorityOutputUID();
bool isDevicePresent(const std::string& uid);
std::optional<ChannelRouting::Routing> legacyChannelPairRouting(const std::vector<std::int32_t>& channels, bool separateInput);
bool enginePresetLoaded();
