// What a simulated hardware device is: the values its properties answer with at the start.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioObjectTypes.h"

namespace ca {

// One direction (input or output) of a device.
struct DirectionDescription {
    std::vector<UInt32> streams;  // the channel count of each stream; empty: no channels this way
    UInt32 safetyOffset = 0;      // frames
    UInt32 latency = 0;           // frames
    std::optional<UInt32> dataSource;  // the jack or speaker in use, when the device tells
    // Volume (0...1) and mute by element: the main element 0 and/or channels 1...n.
    std::map<AudioObjectPropertyElement, Float32> volumes;
    std::map<AudioObjectPropertyElement, bool> mutes;
    std::optional<std::array<UInt32, 2>> preferredStereoPair;  // 1-based channel numbers

    UInt32 channelCount() const;
    bool operator==(const DirectionDescription&) const = default;
};

// How a device reports a change of its nominal rate: once, as hardware does; never, or
// twice, as some devices do (tests use these to check the callers' waits).
enum class RateChangeNotification { Once, Never, Twice };

struct DeviceDescription {
    std::string uid;
    std::string manufacturer;
    std::string name;
    DirectionDescription input;
    DirectionDescription output;
    UInt32 bufferFrameSize = 512;
    Float64 nominalSampleRate = 44100;
    std::vector<Float64> availableSampleRates;  // empty: any rate is accepted
    bool sampleRateSettable = true;
    RateChangeNotification rateChangeNotification = RateChangeNotification::Once;
    // Properties of the global scope holding property-list data, readable and writable.
    std::map<AudioObjectPropertySelector, fnd::Value> customProperties;

    bool operator==(const DeviceDescription&) const = default;
};

}  // namespace ca
