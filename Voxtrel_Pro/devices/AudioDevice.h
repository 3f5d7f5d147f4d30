// One audio device in one direction, read from the audio system when the record is made.
// Id 0 stands for no device. Two records are equal when their ids and UIDs are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/ChannelRouting.h"
#include "platform/coreaudio/AudioObjectTypes.h"

class AudioDevice {
public:
    // Reads the UID, safety offset, latency and buffer size of the device; never fails.
    AudioDevice(ca::AudioObjectID id, bool isInput);

    // The number of channels in the record's direction; 0 when it cannot be read.
    int channelCount() const;
    // The name in the record's direction; empty for id 0 or when it cannot be read.
    std::string deviceName() const;
    // The UID, read once and then kept; empty for id 0 or when it cannot be read (and then
    // asked again next time).
    std::string getUID();

    friend bool operator==(const AudioDevice& a, const AudioDevice& b) { return a.id == b.id && a.UID == b.UID; }

    ca::AudioObjectID id = 0;
    bool isInput = false;
    std::uint32_t safetyOffset = 0;      // frames
    std::uint32_t latency = 0;           // frames
    std::uint32_t bufferSizeFrames = 0;  // frames
    // The routing that goes with the device; callers replace the default with a preset's.
    std::shared_ptr<ChannelRouting> routing;
    std::string UID;
    std::optional<std::string> _uid;

private:
    ca::AudioObjectPropertyScope scope() const;
};

// The single reads behind the record, for callers that need one value of many devices (a
// device list) without making a whole record of each.
namespace device_reads {
int channelCount(ca::AudioObjectID id, bool isInput);
std::string name(ca::AudioObjectID id, bool isInput);
// Nothing when it cannot be read.
std::optional<std::string> uid(ca::AudioObjectID id, bool isInput);
}  // namespace device_reads
