// The output volume and mute of a device, on its main element or, for a device without one,
// on the channels of its preferred stereo pair. Main queue.
#pragma once

#include <optional>

#include "platform/coreaudio/AudioObjectTypes.h"

// The volume (0.0 to 1.0), or nothing when it cannot be read and written back unchanged.
std::optional<ca::Float32> readOutputVolume(ca::AudioObjectID id);
// Sets the main volume, or else both channels of the preferred stereo pair. Id 0: nothing.
void setOutputVolume(ca::AudioObjectID id, ca::Float32 volume);
// 1 when muted; 0 when not, or when the mute cannot be read.
ca::UInt32 readOutputMute(ca::AudioObjectID id);
// True when the volume can be read and written back.
bool outputVolumeIsWritable(ca::AudioObjectID id);
