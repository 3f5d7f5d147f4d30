// The hardware output the application falls back on when a preset names no present device,
// the history of outputs the user chose (kept in the settings, oldest first), the output the
// settings name as current, and handing the system output back to a hardware device at quit.
// Main queue: these read and write the settings store.
#pragma once

#include <optional>

#include "devices/AudioDevice.h"
#include "platform/coreaudio/AudioObjectTypes.h"

// The device getPriorityOutput chose last; none at launch. Only decides whether a choice is
// logged.
std::optional<AudioDevice>& lastPriorityOutput();

// The oldest present device of "Output History" with its stored routing; else the legacy
// "oldDefaultsPriorityDevice" (taken into the history once); else the built-in output; else
// the first listed output. A record with id 0 when there is no output at all.
AudioDevice getPriorityOutput();

// Appends the device and its routing to "Output History" (at most 20 entries, the oldest
// dropped) and writes the settings file. The engine device, and a record with id 0 or
// without a UID, are never recorded.
void addToOutputHistory(AudioDevice device);

// The output named by "Output Device" when it is listed and is not the engine device; else
// the built-in output (id 0 when there is none).
AudioDevice getCurrentSystemDevice();

// Makes the device the system's default output and, unless "systemAlertsToOutput" is false,
// its alert output. Returns the status of the first write that failed, 0 on success. A
// device that already is the default output leaves both alone.
ca::OSStatus setSystemOutput(ca::AudioObjectID id);
