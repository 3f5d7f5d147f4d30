/*
 * Writes settings to the engine device and reads back what is stored outside it. Writes share one
 * helper that wraps a property-list value and returns the audio system's status. Curves read from
 * the settings file are checked point by point, with a linear curve to fall back on.
 */
#include "devices/EngineDeviceProperties.h"

#include <cmath>
#include <limits>

#include "devices/DeviceLookups.h"
#include "model/Defaults.h"
#include "model/SettingsVocabulary.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/foundation/Files.h"

using namespace ca;

namespace {

// Looks the engine device up again for each write, so no stale id is used after the device
// reappears. When it is absent the id is 0, and the status is the caller's only sign of that.
OSStatus setEngineDeviceProperty(AudioObjectPropertySelector selector, fnd::Value value) {
    // Made in place: moving a PropertyListValue into the variant trips a false
    // -Wmaybe-uninitialized in g++ 12 at -O3.
    PropertyValue data(std::in_place_type<PropertyListValue>);
    std::get<PropertyListValue>(data).value = std::move(value);
    return AudioObjectSetPropertyData(engineDevice().id,
                                      {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
                                      nullptr, data);
}

// A number that a 32-bit float holds: finite and within its range.
std::optional<Float32> float32(const fnd::Value& value) {
    // The range is tested before the cast because converting a double beyond the float range is
    // undefined: 1e39 is rejected, 0.5 passes.
    const auto number = value.asDouble();
    if (!number || !std::isfinite(*number) || std::fabs(*number) > std::numeric_limits<Float32>::max()) {
        return std::nullopt;
    }
    return static_cast<Float32>(*number);
}

}  // namespace

void setEngineDeviceVxcc(UInt32 count) { setEngineDeviceProperty(kVoxtrelDevicePropertyChannelCount, count); }

bool setEngineDeviceVolumeCurve(const std::vector<Float32>& curve) {
    return setEngineDeviceProperty(kVoxtrelDevicePropertyVolumeCurve, fnd::Array(curve.begin(), curve.end())) ==
           kAudioHardwareNoError;
}

std::optional<std::vector<Float32>> volumeCurveFromValue(const fnd::Value& value) {
    if (value.array() == nullptr) return std::nullopt;
    std::vector<Float32> curve;
    for (const auto& point : *value.array()) {
        const auto number = float32(point);
        // One unusable point discards the whole curve, since skipping it would shift the later
        // points.
        if (!number) return std::nullopt;
        curve.push_back(*number);
    }
    return curve;
}

const std::vector<Float32>& defaultVolumeCurve() {
    static const auto* curve = [] {
        auto* points = new std::vector<Float32>;
        // Both ends are included, hence 17 points: i = 0 gives 0, i = 4 gives 0.25 and i = 16
        // gives 1.
        for (int i = 0; i <= 16; ++i) points->push_back(static_cast<Float32>(i) / 16.0f);
        return points;
    }();
    return *curve;
}

std::vector<Float32> storedCustomVolumeCurve() {
    const auto settings = fnd::readPropertyListFile(audioServerSettingsPath());
    const fnd::Value* driver = settings ? settings->find(kDriverSettingsKey) : nullptr;
    const fnd::Value* stored = driver != nullptr ? driver->find(kCustomVolumeCurveKey) : nullptr;
    if (stored == nullptr) return defaultVolumeCurve();
    // An empty stored array is a valid curve here, so it comes back empty and not as the default.
    return volumeCurveFromValue(*stored).value_or(defaultVolumeCurve());
}

bool sendKeyboardVolumeToHardware() {
    const auto setting = sharedDefaults().value(std::string(kSendKeyboardVolumeToHardwareKey));
    const bool* on = setting ? setting->boolean() : nullptr;
    return on != nullptr ? *on : true;
}
