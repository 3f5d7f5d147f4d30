#include "devices/DeviceLookups.h"

#include <optional>

#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// The audio system's own look-up of a UID: the id of the one device that has it, 0 when none
// has; nothing when the look-up fails.
std::optional<AudioObjectID> translatedUID(const std::string& uid) {
    const PropertyValue qualifier = uid;
    UInt32 id = kAudioObjectUnknown;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyTranslateUIDToDevice),
                                   &qualifier, id) != kAudioHardwareNoError) {
        return std::nullopt;
    }
    return id;
}

// Whether a list of that direction would list the device under that UID.
bool listedUnder(AudioObjectID id, bool inputs, const std::string& uid) {
    return device_reads::uid(id, inputs).value_or(std::string()) == uid && device_reads::channelCount(id, inputs) >= 1;
}

}  // namespace

// The audio system finds the device with the UID, so only that one is read, as a list reads
// it. The empty UID (which the system finds for no device, though a device whose UID cannot be
// read lists under it) and a failed look-up ask every device in turn.
AudioObjectID listedDeviceID(bool inputs, bool excludeOwn, const std::string& uid) {
    if (excludeOwn && isOwnDeviceUID(uid)) return kAudioObjectUnknown;
    if (const auto id = uid.empty() ? std::nullopt : translatedUID(uid)) {
        return *id != kAudioObjectUnknown && listedUnder(*id, inputs, uid) ? *id : kAudioObjectUnknown;
    }
    for (AudioObjectID id : allDeviceIDs()) {
        if (listedUnder(id, inputs, uid)) return id;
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
    return translatedUID(uid).value_or(kAudioObjectUnknown);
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
    const auto id = translatedUID(uid);
    if (!id) return {};
    if (*id == kAudioObjectUnknown) return "Error Getting Device Name";
    std::string name;
    if (AudioObjectGetPropertyData(*id, address(kAudioObjectPropertyName), nullptr, name) != kAudioHardwareNoError) {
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
