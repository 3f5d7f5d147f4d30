// Shared pieces of the audio server tests: addresses, device descriptions, and the system
// object's device list and UID look-up through the audio object API.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/DeviceDescription.h"

namespace catest {

using namespace ca;

constexpr AudioObjectPropertyScope kGlobal = kAudioObjectPropertyScopeGlobal;
constexpr AudioObjectPropertyScope kInput = kAudioObjectPropertyScopeInput;
constexpr AudioObjectPropertyScope kOutput = kAudioObjectPropertyScopeOutput;

inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope = kGlobal,
                                          AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
    return {selector, scope, element};
}

// The two lists hold a channel count for each stream, so {2, 2} is two stereo streams and {} a
// direction the device does not have. The name is made from the UID: "mic" becomes "mic name".
inline DeviceDescription device(std::string uid, std::vector<UInt32> in, std::vector<UInt32> out) {
    DeviceDescription d;
    d.uid = uid;
    d.manufacturer = "Maker";
    d.name = uid + " name";
    d.input.streams = std::move(in);
    d.output.streams = std::move(out);
    return d;
}

inline std::vector<UInt32> deviceIDs() {
    std::vector<UInt32> ids;
    // A failed read is recorded against the calling test, which then goes on with an empty list.
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), nullptr, ids),
              kAudioHardwareNoError);
    return ids;
}

inline UInt32 idForUID(const std::string& uid) {
    const PropertyValue qualifier = uid;
    // The start value is not 0, because 0 is the answer for a UID nobody has: a look-up that
    // writes nothing must not pass for one that found nothing.
    UInt32 id = 99;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyTranslateUIDToDevice),
                                         &qualifier, id),
              kAudioHardwareNoError);
    return id;
}

}  // namespace catest
