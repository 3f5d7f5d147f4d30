#include "devices/DeviceLookups.h"

#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

}  // namespace

// The UID is read first: it rules out every device but one, whose channels are then read.
AudioObjectID listedDeviceID(bool inputs, bool excludeOwn, const std::string& uid) {
    if (excludeOwn && isOwnDeviceUID(uid)) return kAudioObjectUnknown;
    for (AudioObjectID id : allDeviceIDs()) {
        if (device_reads::uid(id, inputs).value_or(std::string()) != uid) continue;
        if (device_reads::channelCount(id, inputs) >= 1) return id;
    }
    return kAudioObjectUnknown;
}

std::vector<AudioObjectID> allDeviceIDs() {
    const auto devices = address(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, devices, nullptr, size) != kAudioHardwareNoError ||
        size < sizeof(UInt32)) {
        return {};
    }
    std::vector<UInt32> ids;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, devices, nullptr, ids) != kAudioHardwareNoError) return {};
    return ids;
}

// The plug-in's device is looked for among the inputs, where the engine reads it.
AudioDevice engineDevice() { return AudioDevice(listedDeviceID(true, false, std::string(kEngineDeviceUID)), false); }

AudioObjectID deviceIDForUID(const std::string& uid) {
    if (uid.empty()) return kAudioObjectUnknown;
    const PropertyValue qualifier = uid;
    UInt32 id = kAudioObjectUnknown;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyTranslateUIDToDevice),
                                   &qualifier, id) != kAudioHardwareNoError) {
        return kAudioObjectUnknown;
    }
    return id;
}

std::string uidForDeviceID(AudioObjectID id) {
    if (id == kAudioObjectUnknown) return {};
    std::string uid;
    if (AudioObjectGetPropertyData(id, address(kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeOutput), nullptr,
                                   uid) != kAudioHardwareNoError) {
        return {};
    }
    return uid;
}

std::string deviceNameForUID(const std::string& uid) {
    if (uid.empty()) return {};
    const PropertyValue qualifier = uid;
    UInt32 id = kAudioObjectUnknown;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyTranslateUIDToDevice),
                                   &qualifier, id) != kAudioHardwareNoError) {
        return {};
    }
    if (id == kAudioObjectUnknown) return "Error Getting Device Name";
    std::string name;
    if (AudioObjectGetPropertyData(id, address(kAudioObjectPropertyName), nullptr, name) != kAudioHardwareNoError) {
        return {};
    }
    return name;
}

AudioDevice defaultOutputDevice() {
    UInt32 id = kAudioObjectUnknown;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice),
                                   nullptr, id) != kAudioHardwareNoError) {
        id = kAudioObjectUnknown;
    }
    return AudioDevice(id, false);
}

AudioDevice builtInOutputDevice() {
    std::string builtInUID;
    for (AudioObjectID id : allDeviceIDs()) {
        std::string manufacturer, name, uid;
        if (AudioObjectGetPropertyData(id, address(kAudioObjectPropertyManufacturer), nullptr, manufacturer) !=
                kAudioHardwareNoError ||
            manufacturer != "Apple Inc.") {
            continue;
        }
        if (AudioObjectGetPropertyData(id, address(kAudioObjectPropertyName), nullptr, name) != kAudioHardwareNoError ||
            name != "Built-in Output") {
            continue;
        }
        if (AudioObjectGetPropertyData(id, address(kAudioDevicePropertyDeviceUID), nullptr, uid) !=
            kAudioHardwareNoError) {
            continue;
        }
        builtInUID = uid;
        break;
    }
    if (builtInUID.empty()) return AudioDevice(kAudioObjectUnknown, false);
    return AudioDevice(listedDeviceID(false, true, builtInUID), false);
}

std::uint32_t outputDataSource(AudioObjectID id) {
    if (id == kAudioObjectUnknown) return 0;
    UInt32 source = 0;
    if (AudioObjectGetPropertyData(id, address(kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput), nullptr,
                                   source) != kAudioHardwareNoError) {
        return 0;
    }
    return source;
}

double nominalSampleRate(AudioObjectID id) {
    Float64 rate = 0;
    if (AudioObjectGetPropertyData(id, address(kAudioDevicePropertyNominalSampleRate), nullptr, rate) !=
        kAudioHardwareNoError) {
        rate = 0;
    }
    return rate == 0 ? 44100 : rate;
}
