#include "devices/AudioDevice.h"

#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

}  // namespace

AudioDevice::AudioDevice(AudioObjectID id, bool isInput)
    : id(id), isInput(isInput), routing(makeDeviceRouting(defaultRoutingDictionary())) {
    if (id == kAudioObjectUnknown) return;
    UID = getUID();
    const std::pair<AudioObjectPropertyAddress, std::uint32_t*> frameCounts[] = {
        {address(kAudioDevicePropertySafetyOffset, scope()), &safetyOffset},
        {address(kAudioDevicePropertyLatency, kAudioObjectPropertyScopeOutput), &latency},
        {address(kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeOutput), &bufferSizeFrames},
    };
    for (const auto& [property, field] : frameCounts) {
        if (!AudioObjectHasProperty(id, property)) continue;
        UInt32 value = 0;
        if (AudioObjectGetPropertyData(id, property, nullptr, value) == kAudioHardwareNoError) *field = value;
    }
}

AudioObjectPropertyScope AudioDevice::scope() const {
    return isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

int AudioDevice::channelCount() const {
    const auto property = address(kAudioDevicePropertyStreamConfiguration, scope());
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(id, property, nullptr, size) != kAudioHardwareNoError) return 0;
    AudioBufferList streams;
    if (AudioObjectGetPropertyData(id, property, nullptr, streams) != kAudioHardwareNoError) return 0;
    int channels = 0;
    for (const auto& buffer : streams.mBuffers) channels += static_cast<int>(buffer.mNumberChannels);
    return channels;
}

std::string AudioDevice::deviceName() const {
    if (id == kAudioObjectUnknown) return {};
    std::string name;
    if (AudioObjectGetPropertyData(id, address(kAudioDevicePropertyDeviceName, scope()), nullptr, name) !=
        kAudioHardwareNoError) {
        return {};
    }
    // The name is a C string: it ends at its first NUL, and never runs past the data.
    return name.substr(0, name.find('\0'));
}

std::string AudioDevice::getUID() {
    if (_uid) return *_uid;
    if (id == kAudioObjectUnknown) return {};
    std::string uid;
    if (AudioObjectGetPropertyData(id, address(kAudioDevicePropertyDeviceUID, scope()), nullptr, uid) !=
        kAudioHardwareNoError) {
        return {};
    }
    _uid = uid;
    return uid;
}
