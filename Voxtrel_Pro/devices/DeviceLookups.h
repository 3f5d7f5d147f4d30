// Look-ups of devices that every part of the application uses. Each asks the audio system
// afresh; none keeps state between calls. Callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/AudioDevice.h"
#include "model/ChannelRouting.h"

// The virtual device that the application's audio-server plug-in publishes.
inline constexpr std::string_view kEngineDeviceUID = "VoxtrelEngine:0";
// The UIDs of the application's own aggregate devices begin with this.
inline constexpr std::string_view kAggregateDeviceUIDPrefix = "com.quillmere.voxtrelaggregatedevice";

// The engine device and the application's aggregate devices.
inline bool isOwnDeviceUID(std::string_view uid) {
    return uid == kEngineDeviceUID || uid.starts_with(kAggregateDeviceUIDPrefix);
}

// Every device id, in the audio system's order; none when the list cannot be read.
std::vector<ca::AudioObjectID> allDeviceIDs();
// The id that a fresh AudioDeviceList of that direction would list first with that UID
// (without the application's own devices with excludeOwn); id 0 when none. Reads only the
// device the audio system finds for the UID, not a whole list (every device's UID for the
// empty UID, or when the system cannot look UIDs up).
ca::AudioObjectID listedDeviceID(bool inputs, bool excludeOwn, const std::string& uid);
// The engine device as an output record; id 0 when it is absent.
AudioDevice engineDevice();
// 0 for the empty UID (without asking the audio system) or a UID no device has.
ca::AudioObjectID deviceIDForUID(const std::string& uid);
// The UID read in the output scope; empty for id 0 or when it cannot be read.
std::string uidForDeviceID(ca::AudioObjectID id);
// The name shown to users: empty for the empty UID or a failed read, "Error Getting Device
// Name" when no device has the UID.
std::string deviceNameForUID(const std::string& uid);
// The system's default output; id 0 when it cannot be read.
AudioDevice defaultOutputDevice();
// The machine's built-in output ("Apple Inc." / "Built-in Output") when it has output
// channels; id 0 otherwise.
AudioDevice builtInOutputDevice();
// The output's current data source (the jack or speaker in use); 0 for id 0 or a failed read.
std::uint32_t outputDataSource(ca::AudioObjectID id);
// The nominal rate; a rate of 0 or a failed read is 44100.
double nominalSampleRate(ca::AudioObjectID id);
