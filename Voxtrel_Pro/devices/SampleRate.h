// Setting a device's nominal sample rate. Reading it is nominalSampleRate (DeviceLookups.h).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/coreaudio/AudioObjectTypes.h"

// Writes the rate when the device lets it be set. Returns 1 when it cannot be set, else the
// write's status (0 = the rate was written).
std::int32_t setNominalSampleRate(ca::AudioObjectID id, ca::Float64 rate);

// Sets the rate and runs the completion (when given) at most once: when the device reports
// the change, at once when the rate is already set or cannot be written, or, when blocking,
// once the device has not reported the change within 2.0 seconds of the process clock. A
// device whose rate cannot be read is left alone and the completion never runs. The
// completion may run on the audio server's notification thread. Callable from any thread;
// a blocking call waits on the caller's thread.
void setSampleRate(ca::AudioObjectID id, ca::Float64 rate, bool blocking, std::function<void()> completion = {});
