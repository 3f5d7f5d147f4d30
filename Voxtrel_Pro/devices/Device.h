// One device as listed in menus.
#pragma once

#include <string>
#include <utility>

#include "platform/coreaudio/AudioObjectTypes.h"

// Holds plain copies of a device's name, id and UID, taken at construction and not refreshed here.
struct Device {
    Device(std::string name, ca::AudioObjectID id, std::string uid)
        : name(std::move(name)), id(id), uid(std::move(uid)) {}

    std::string name;
    ca::AudioObjectID id;
    std::string uid;
};
