// The engine device's custom properties that the application writes (channel count and
// volume curve), the volume curve the plug-in keeps in the audio server's settings, and the
// setting that says whether keyboard volume keys go to the hardware.
#pragma once

#include <optional>
#include <vector>

#include "platform/coreaudio/AudioObjectTypes.h"
#include "platform/foundation/PropertyList.h"

// The plug-in's entry in the audio server's settings file, and the curve it stores there.
inline constexpr const char* kDriverSettingsKey = "Plug-In.com.quillmere.voxtrel.driver";
inline constexpr const char* kCustomVolumeCurveKey = ca::kVoxtrelVolumeCurveSettingsKey;

// Sets the engine device's channel count ('vxcc'). Failures are ignored; without the engine
// device nothing changes.
void setEngineDeviceVxcc(ca::UInt32 count);
// Sets the engine device's volume curve ('vxvc'); true when the curve was stored. The editor
// ignores the answer; a caller that deletes the curve's only other copy must not.
bool setEngineDeviceVolumeCurve(const std::vector<ca::Float32>& curve);
// The debounce key and delay of every curve sent to the device: a burst of edits sends only the
// last curve, 0.3 s after it.
inline constexpr const char* kVolumeCurveDebounceKey = "Volume Curve";
inline constexpr double kVolumeCurveDebounceDelay = 0.3;
// The curve an array holds: nothing unless it is an array of numbers that each fit a 32-bit
// float.
std::optional<std::vector<ca::Float32>> volumeCurveFromValue(const fnd::Value& value);

// The linear curve of 17 points, i / 16 for i = 0…16.
const std::vector<ca::Float32>& defaultVolumeCurve();
// The curve the plug-in stored in the audio server's settings; the default curve when the
// file, the plug-in's entry or the curve is missing, or the curve holds anything but numbers
// that fit a 32-bit float.
std::vector<ca::Float32> storedCustomVolumeCurve();

// The setting "Send Keyboard Volume To Hardware"; true unless it is the Boolean false. Main queue.
bool sendKeyboardVolumeToHardware();
