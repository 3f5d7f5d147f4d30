/*
 * Reads, tests and sets output volume and mute through Core Audio properties in the output scope.
 * The main element is tried first, and the preferred stereo pair serves as the fallback. No state
 * is kept between calls, but the two volume queries do write to the device: they prove that the
 * volume is writable by storing the value just read.
 */
#include "devices/OutputVolume.h"

#include <array>
#include <vector>

#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

AudioObjectPropertyAddress outputAddress(AudioObjectPropertySelector selector,
                                         AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
    return {selector, kAudioObjectPropertyScopeOutput, element};
}

// Whether the device has an output stream configuration at all.
bool hasOutputConfiguration(AudioObjectID id) {
    // Only the size is asked for; success alone answers the question, and the size itself is not
    // used.
    UInt32 size = 0;
    return AudioObjectGetPropertyDataSize(id, outputAddress(kAudioDevicePropertyStreamConfiguration), nullptr, size) ==
           kAudioHardwareNoError;
}

// The device's preferred stereo pair (1-based channel numbers); nothing when unreadable.
std::optional<std::array<UInt32, 2>> preferredStereoPair(AudioObjectID id) {
    std::vector<UInt32> channels;
    if (AudioObjectGetPropertyData(
            id, outputAddress(kAudioDevicePropertyPreferredChannelsForStereo, kAudioObjectPropertyElementWildcard),
            nullptr, channels) != kAudioHardwareNoError ||
        channels.size() < 2) {
        return std::nullopt;
    }
    return std::array<UInt32, 2>{channels[0], channels[1]};
}

AudioObjectPropertyAddress volumeAddress(AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
    return outputAddress(kAudioDevicePropertyVolumeScalar, element);
}

// The volume at the address, when it can be read and written back unchanged.
std::optional<Float32> volumeWrittenBack(AudioObjectID id, const AudioObjectPropertyAddress& address) {
    Float32 volume = 1.0f;
    if (AudioObjectGetPropertyData(id, address, nullptr, volume) != kAudioHardwareNoError ||
        AudioObjectSetPropertyData(id, address, nullptr, volume) != kAudioHardwareNoError) {
        return std::nullopt;
    }
    return volume;
}

// The volume of the first channel of the preferred stereo pair, read and written back.
std::optional<Float32> firstChannelVolumeWrittenBack(AudioObjectID id) {
    const auto pair = preferredStereoPair(id);
    if (!pair) return std::nullopt;
    // The channel number doubles as the element number: a pair of 3 and 4 reads and writes element
    // 3.
    return volumeWrittenBack(id, volumeAddress((*pair)[0]));
}

}  // namespace

std::optional<Float32> readOutputVolume(AudioObjectID id) {
    if (!hasOutputConfiguration(id)) return std::nullopt;
    // A main volume that reads but cannot be written back does not send us to the channels.
    Float32 volume = 1.0f;
    // Only a failed read leads on to the stereo pair. The writability query below differs: it
    // tries the pair after a failed main write as well.
    if (AudioObjectGetPropertyData(id, volumeAddress(), nullptr, volume) == kAudioHardwareNoError) {
        if (AudioObjectSetPropertyData(id, volumeAddress(), nullptr, volume) != kAudioHardwareNoError) return std::nullopt;
        return volume;
    }
    return firstChannelVolumeWrittenBack(id);
}

bool outputVolumeIsWritable(AudioObjectID id) {
    if (!hasOutputConfiguration(id)) return false;
    // The optionals are tested for presence, not for their number, so a volume of 0.0 still counts
    // as writable.
    return volumeWrittenBack(id, volumeAddress()) || firstChannelVolumeWrittenBack(id);
}

void setOutputVolume(AudioObjectID id, Float32 volume) {
    if (id == kAudioObjectUnknown) return;
    const auto main = volumeAddress();
    // The read only shows whether a main volume exists; its value is discarded.
    Float32 scratch = 0;
    if (AudioObjectGetPropertyData(id, main, nullptr, scratch) == kAudioHardwareNoError &&
        AudioObjectSetPropertyData(id, main, nullptr, volume) == kAudioHardwareNoError) {
        return;
    }
    const auto pair = preferredStereoPair(id);
    if (!pair) return;
    // Each channel is written whatever the other returned, and the volume is passed on as given,
    // without clamping.
    for (UInt32 channel : *pair) {
        AudioObjectSetPropertyData(id, volumeAddress(channel), nullptr, volume);
    }
}

UInt32 readOutputMute(AudioObjectID id) {
    UInt32 mute = 0;
    if (AudioObjectGetPropertyData(id, outputAddress(kAudioDevicePropertyMute), nullptr, mute) == kAudioHardwareNoError) {
        return mute;
    }
    const auto pair = preferredStereoPair(id);
    if (!pair) return 0;
    mute = 0;
    // The first channel speaks for the pair: with only the second one muted, the result is 0.
    if (AudioObjectGetPropertyData(id, outputAddress(kAudioDevicePropertyMute, (*pair)[0]), nullptr, mute) !=
        kAudioHardwareNoError) {
        return 0;
    }
    return mute;
}
