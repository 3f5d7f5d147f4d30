// The devices of one direction, as a snapshot taken by refreshDevices().
#pragma once

#include <optional>
#include <vector>

#include "devices/Device.h"

class AudioDeviceList {
public:
    explicit AudioDeviceList(bool areInputs) : areInputs(areInputs) {}

    // Replaces `devices` with every device that has channels in the list's direction, in the
    // audio system's order; with excludeOwn, without the application's own virtual and
    // aggregate devices.
    void refreshDevices(bool excludeOwn);

    std::vector<Device> devices;
    bool areInputs;
};

// The application-wide lists start-up stores: the outputs without the application's own
// devices and the inputs including them; nothing until then (main queue only).
std::optional<AudioDeviceList>& outputDeviceList();
std::optional<AudioDeviceList>& inputDeviceList();
