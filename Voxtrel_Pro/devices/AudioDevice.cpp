/*
 * Reads a device's properties through Core Audio property calls, each asked with an address of
 * selector, scope and main element. The constructor takes a snapshot of the UID and the frame
 * counts, while channelCount and deviceName ask the system again on each call. The UID, name and
 * channel reads go through device_reads, which needs only an id and a direction and so also works
 * without a record.
 */
#include "devices/AudioDevice.h"

#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

AudioObjectPropertyAddress deviceAddress(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

AudioObjectPropertyScope scopeOf(bool isInput) {
    return isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

}  // namespace

AudioDevice::AudioDevice(AudioObjectID id, bool isInput)
    : id(id), isInput(isInput), routing(ChannelRouting::initWithRouting(std::nullopt)) {
    // Id 0 keeps the field defaults: an empty UID, zero frame counts and the default routing.
    if (id == kAudioObjectUnknown) return;
    UID = getUID();
    const std::pair<AudioObjectPropertyAddress, std::uint32_t*> frameCounts[] = {
        {deviceAddress(kAudioDevicePropertySafetyOffset, scope()), &safetyOffset},
        {deviceAddress(kAudioDevicePropertyLatency, kAudioObjectPropertyScopeOutput), &latency},
        {deviceAddress(kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeOutput), &bufferSizeFrames},
    };
    for (const auto& [property, field] : frameCounts) {
        if (!AudioObjectHasProperty(id, property)) continue;
        // Read into a local first, so a failed read leaves the field at 0, as does a property the
        // device lacks.
        UInt32 value = 0;
        if (AudioObjectGetPropertyData(id, property, nullptr, value) == kAudioHardwareNoError) *field = value;
    }
}

AudioObjectPropertyScope AudioDevice::scope() const { return scopeOf(isInput); }

int AudioDevice::channelCount() const { return device_reads::channelCount(id, isInput); }

std::string AudioDevice::deviceName() const { return device_reads::name(id, isInput); }

std::string AudioDevice::getUID() {
    if (_uid) return *_uid;
    // Kept as an optional so that a failure is not stored as an answer. UID, which equality
    // compares, is the copy the constructor took and is not updated here.
    _uid = device_reads::uid(id, isInput);
    return _uid.value_or(std::string());
}

namespace device_reads {

int channelCount(AudioObjectID id, bool isInput) {
    const auto property = deviceAddress(kAudioDevicePropertyStreamConfiguration, scopeOf(isInput));
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(id, property, nullptr, size) != kAudioHardwareNoError) return 0;
    AudioBufferList streams;
    if (AudioObjectGetPropertyData(id, property, nullptr, streams) != kAudioHardwareNoError) return 0;
    int channels = 0;
    // A device may spread its channels over several streams: two stereo buffers and a mono one
    // give 2 + 2 + 1 = 5.
    for (const auto& buffer : streams.mBuffers) channels += static_cast<int>(buffer.mNumberChannels);
    return channels;
}

std::string name(AudioObjectID id, bool isInput) {
    if (id == kAudioObjectUnknown) return {};
    std::string name;
    const auto property = deviceAddress(kAudioDevicePropertyDeviceName, scopeOf(isInput));
    if (AudioObjectGetPropertyData(id, property, nullptr, name) != kAudioHardwareNoError) {
        return {};
    }
    // The name is a C string: it ends at its first NUL, and never runs past the data.
    return name.substr(0, name.find('\0'));
}

std::optional<std::string> uid(AudioObjectID id, bool isInput) {
    if (id == kAudioObjectUnknown) return std::nullopt;
    std::string uid;
    if (AudioObjectGetPropertyData(id, deviceAddress(kAudioDevicePropertyDeviceUID, scopeOf(isInput)), nullptr, uid) !=
        kAudioHardwareNoError) {
        // Nothing rather than an empty string, which lets getUID tell a failed read from a UID it
        // may keep.
        return std::nullopt;
    }
    return uid;
}

}  // namespace device_reads
