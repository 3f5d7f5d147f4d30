/*
 * Answers property calls for a simulated device out of one description guarded by a mutex.
 * Presence, settability and value all come from the same read(), so the three cannot disagree
 * about an address. A write first passes through read(), which rejects unknown and read-only
 * addresses, and then through write(), which checks the value, stores it and says how many
 * notifications are due. Those are sent only after the mutex is released, because a listener that
 * reads the device back would otherwise lock it twice. Changes made directly, to the data source
 * or the names, follow the same order.
 */
#include "platform/coreaudio/SimulatedDevice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ca {

// Sums over the streams: streams of 2 and 1 channels give 3, and a direction without streams gives
// 0.
UInt32 DirectionDescription::channelCount() const {
    UInt32 total = 0;
    for (UInt32 channels : streams) total += channels;
    return total;
}

SimulatedDevice::SimulatedDevice(DeviceDescription description) : state_(std::move(description)) {}

DeviceDescription SimulatedDevice::description() const {
    // A copy taken under the lock, so it does not follow later changes.
    std::lock_guard lock(m_);
    return state_;
}

void SimulatedDevice::setDataSource(UInt32 dataSource) {
    {
        std::lock_guard lock(m_);
        // An unset source compares unequal to every value, so the first call on a device without
        // one stores it and reports it; from then on the property is also readable in the output
        // scope.
        if (state_.output.dataSource == dataSource) return;
        state_.output.dataSource = dataSource;
    }
    notify({kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput, kAudioObjectPropertyElementMain});
}

void SimulatedDevice::setNames(const std::string& manufacturer, const std::string& name) {
    bool manufacturerChanged = false;
    bool nameChanged = false;
    {
        // Both comparisons must come before the assignments, and both values change under one
        // lock, so that no reader sees the new maker with the old name. Each property is reported
        // only if its own value differs.
        std::lock_guard lock(m_);
        manufacturerChanged = state_.manufacturer != manufacturer;
        nameChanged = state_.name != name;
        state_.manufacturer = manufacturer;
        state_.name = name;
    }
    if (manufacturerChanged) notify({kAudioObjectPropertyManufacturer, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
    if (nameChanged) notify({kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
}

void SimulatedDevice::attach(AudioObjectID id, PropertyChangeSink& sink) { reporter_.attach(id, sink); }

void SimulatedDevice::detach() { reporter_.detach(); }

void SimulatedDevice::notify(const AudioObjectPropertyAddress& address, int times) {
    // Each pass is a report of its own, so a count of 2 reaches the server as two separate
    // changes, and a count of 0 sends nothing.
    for (int i = 0; i < times; ++i) reporter_.report({address});
}

const DirectionDescription* SimulatedDevice::direction(AudioObjectPropertyScope scope) const {
    if (scope == kAudioObjectPropertyScopeInput) return &state_.input;
    if (scope == kAudioObjectPropertyScopeOutput) return &state_.output;
    return nullptr;
}

DirectionDescription* SimulatedDevice::direction(AudioObjectPropertyScope scope) {
    // Casting const away is allowed because this overload runs on a non-const device, whose state_
    // is itself not const.
    return const_cast<DirectionDescription*>(std::as_const(*this).direction(scope));
}

// Checks run from the most specific address to the least: per-channel properties, then
// main-element properties of the device, then those of a direction, and last the custom ones.
// settable starts false and turns true only for volume, mute, custom properties and, if the
// description allows it, the rate.
OSStatus SimulatedDevice::read(const AudioObjectPropertyAddress& a, PropertyValue& data, bool& settable) const {
    settable = false;
    if (a.mScope != kAudioObjectPropertyScopeGlobal && a.mScope != kAudioObjectPropertyScopeInput &&
        a.mScope != kAudioObjectPropertyScopeOutput) {
        return kAudioHardwareUnknownPropertyError;
    }
    const DirectionDescription* dir = direction(a.mScope);
    const bool mainElement = a.mElement == kAudioObjectPropertyElementMain;

    // Properties with channel elements.
    if (a.mSelector == kAudioDevicePropertyVolumeScalar && dir != nullptr) {
        // The element is looked up as given, so a device with volumes on elements 1 and 2 alone
        // has no volume on the main element.
        auto it = dir->volumes.find(a.mElement);
        if (it == dir->volumes.end()) return kAudioHardwareUnknownPropertyError;
        data = it->second;
        settable = true;
        return kAudioHardwareNoError;
    }
    if (a.mSelector == kAudioDevicePropertyMute && dir != nullptr) {
        auto it = dir->mutes.find(a.mElement);
        if (it == dir->mutes.end()) return kAudioHardwareUnknownPropertyError;
        data = UInt32{it->second ? 1u : 0u};
        settable = true;
        return kAudioHardwareNoError;
    }
    // The stereo pair answers on every element, the wildcard included.
    if (a.mSelector == kAudioDevicePropertyPreferredChannelsForStereo && dir != nullptr && dir->preferredStereoPair) {
        data = std::vector<UInt32>{(*dir->preferredStereoPair)[0], (*dir->preferredStereoPair)[1]};
        return kAudioHardwareNoError;
    }
    // From here on just the main element is answered; volume, mute and the stereo pair had to be
    // handled above this line.
    if (!mainElement) return kAudioHardwareUnknownPropertyError;

    switch (a.mSelector) {
        case kAudioDevicePropertyDeviceUID:
            data = state_.uid;
            return kAudioHardwareNoError;
        case kAudioObjectPropertyManufacturer:
            data = state_.manufacturer;
            return kAudioHardwareNoError;
        case kAudioObjectPropertyName:
        case kAudioDevicePropertyDeviceName:
            data = state_.name;
            return kAudioHardwareNoError;
        case kAudioDevicePropertyBufferFrameSize:
            data = state_.bufferFrameSize;
            return kAudioHardwareNoError;
        case kAudioDevicePropertyNominalSampleRate:
            data = state_.nominalSampleRate;
            settable = state_.sampleRateSettable;
            return kAudioHardwareNoError;
        case kAudioDevicePropertyAvailableNominalSampleRates: {
            // Without a list the property is absent, although write() then accepts any finite
            // positive rate. With one, each rate becomes a range of no width, such as 44100 to
            // 44100.
            if (state_.availableSampleRates.empty()) return kAudioHardwareUnknownPropertyError;
            std::vector<AudioValueRange> ranges;
            for (Float64 rate : state_.availableSampleRates) ranges.push_back({rate, rate});
            data = std::move(ranges);
            return kAudioHardwareNoError;
        }
        default:
            break;
    }
    if (dir != nullptr) {
        switch (a.mSelector) {
            case kAudioDevicePropertyStreamConfiguration: {
                AudioBufferList list;
                // One buffer per stream: streams of 2 and 1 channels give two buffers, and no
                // streams gives an empty list with success, not an error.
                for (UInt32 channels : dir->streams) list.mBuffers.push_back({channels});
                data = std::move(list);
                return kAudioHardwareNoError;
            }
            case kAudioDevicePropertySafetyOffset:
                data = dir->safetyOffset;
                return kAudioHardwareNoError;
            case kAudioDevicePropertyLatency:
                data = dir->latency;
                return kAudioHardwareNoError;
            case kAudioDevicePropertyDataSource:
                if (!dir->dataSource) return kAudioHardwareUnknownPropertyError;
                data = *dir->dataSource;
                return kAudioHardwareNoError;
            default:
                return kAudioHardwareUnknownPropertyError;
        }
    }
    // Reached in the global scope only, since every input or output request has returned above.
    auto custom = state_.customProperties.find(a.mSelector);
    if (custom == state_.customProperties.end()) return kAudioHardwareUnknownPropertyError;
    data = PropertyListValue{custom->second};
    settable = true;
    return kAudioHardwareNoError;
}

// Expects that read() has accepted the address as settable under the same lock. On any error
// nothing is stored and notifications stays 0; a write of the value already held succeeds with 0
// as well.
OSStatus SimulatedDevice::write(const AudioObjectPropertyAddress& a, const PropertyValue& data, int& notifications) {
    notifications = 0;
    switch (a.mSelector) {
        case kAudioDevicePropertyNominalSampleRate: {
            // Written as a rate, or as a range whose minimum is the rate.
            Float64 rate;
            if (const auto* r = std::get_if<Float64>(&data)) {
                rate = *r;
            } else if (const auto* range = std::get_if<AudioValueRange>(&data)) {
                // A range of 44100 to 48000 asks for 44100; its maximum is ignored.
                rate = range->mMinimum;
            } else {
                return kAudioHardwareBadPropertySizeError;
            }
            const auto& rates = state_.availableSampleRates;
            // A listed rate must match exactly: with 44100 and 48000 listed, 96000 is refused. The
            // finite and positive test matters most when no rates are listed, as nothing else
            // limits the value then.
            if (!std::isfinite(rate) || rate <= 0 ||
                (!rates.empty() && std::find(rates.begin(), rates.end(), rate) == rates.end())) {
                return kAudioDeviceUnsupportedFormatError;
            }
            if (rate == state_.nominalSampleRate) return kAudioHardwareNoError;
            state_.nominalSampleRate = rate;
            // The new rate is already stored here, so under Never it changes silently and only a
            // read shows it.
            notifications = state_.rateChangeNotification == RateChangeNotification::Never  ? 0
                            : state_.rateChangeNotification == RateChangeNotification::Twice ? 2
                                                                                               : 1;
            return kAudioHardwareNoError;
        }
        case kAudioDevicePropertyVolumeScalar: {
            const auto* volume = std::get_if<Float32>(&data);
            if (volume == nullptr) return kAudioHardwareBadPropertySizeError;
            // NaN has no place in the range, and once stored it would differ from every later
            // value, itself included.
            if (std::isnan(*volume)) return kAudioHardwareIllegalOperationError;
            Float32& stored = direction(a.mScope)->volumes[a.mElement];
            const Float32 clamped = std::clamp(*volume, 0.0f, 1.0f);
            // The clamped value is what gets compared: writing 1.5 stores 1.0 and reports it if
            // the volume was lower, and writing 1.5 again reports nothing.
            if (stored != clamped) notifications = 1;
            stored = clamped;
            return kAudioHardwareNoError;
        }
        case kAudioDevicePropertyMute: {
            const auto* mute = std::get_if<UInt32>(&data);
            if (mute == nullptr) return kAudioHardwareBadPropertySizeError;
            bool& stored = direction(a.mScope)->mutes[a.mElement];
            // Any non-zero value means muted, so writing 2 over a stored 1 is no change, and it
            // reads back as 1.
            if (stored != (*mute != 0)) notifications = 1;
            stored = *mute != 0;
            return kAudioHardwareNoError;
        }
        default: {
            const auto* value = std::get_if<PropertyListValue>(&data);
            if (value == nullptr) return kAudioHardwareBadPropertySizeError;
            // The property exists already, because the only settable selectors that get to this
            // case are those read() found among the custom ones.
            fnd::Value& stored = state_.customProperties[a.mSelector];
            if (!(stored == value->value)) notifications = 1;
            stored = value->value;
            return kAudioHardwareNoError;
        }
    }
}

bool SimulatedDevice::hasProperty(const AudioObjectPropertyAddress& address) const {
    std::lock_guard lock(m_);
    PropertyValue data;
    bool settable;
    return read(address, data, settable) == kAudioHardwareNoError;
}

OSStatus SimulatedDevice::isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const {
    std::lock_guard lock(m_);
    PropertyValue data;
    return read(address, data, settable);
}

OSStatus SimulatedDevice::getPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue*,
                                          PropertyValue& data) const {
    std::lock_guard lock(m_);
    bool settable;
    return read(address, data, settable);
}

OSStatus SimulatedDevice::setPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue*,
                                          const PropertyValue& data) {
    int notifications = 0;
    {
        // One lock spans the check and the write, so no other writer can come between them. An
        // unknown address fails before a read-only one is considered: an absent property and a
        // data source that cannot be written give different errors.
        std::lock_guard lock(m_);
        PropertyValue current;
        bool settable = false;
        const OSStatus status = read(address, current, settable);
        if (status != kAudioHardwareNoError) return status;
        if (!settable) return kAudioHardwareUnsupportedOperationError;
        const OSStatus written = write(address, data, notifications);
        if (written != kAudioHardwareNoError) return written;
    }
    // The rate belongs to the whole device, so a write addressed to the input scope is still
    // reported in the global scope on the main element. Other properties are reported at the
    // address that was written.
    AudioObjectPropertyAddress changed = address;
    if (address.mSelector == kAudioDevicePropertyNominalSampleRate) {
        changed = {address.mSelector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    }
    notify(changed, notifications);
    return kAudioHardwareNoError;
}

}  // namespace ca
