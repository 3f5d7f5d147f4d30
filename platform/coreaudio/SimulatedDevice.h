// A simulated hardware device: answers the device properties from its description and
// keeps the values that are written (rate, volume, mute, custom properties).
#pragma once

#include <mutex>

#include "platform/coreaudio/AudioDeviceObject.h"
#include "platform/coreaudio/DeviceDescription.h"

namespace ca {

class SimulatedDevice final : public AudioDeviceObject {
public:
    explicit SimulatedDevice(DeviceDescription description);

    // The device's present values.
    DeviceDescription description() const;
    // The jack or speaker in use changes, as when headphones are plugged in.
    void setDataSource(UInt32 dataSource);
    // The device is renamed: its name and maker properties report the change.
    void setNames(const std::string& manufacturer, const std::string& name);

    void attach(AudioObjectID id, PropertyChangeSink& sink) override;
    void detach() override;
    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                             PropertyValue& data) const override;
    OSStatus setPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                             const PropertyValue& data) override;

private:
    // Caller holds m_. The direction of a scope; null for the global scope and others.
    const DirectionDescription* direction(AudioObjectPropertyScope scope) const;
    DirectionDescription* direction(AudioObjectPropertyScope scope);
    // Caller holds m_. Every readable property, with whether it can be written.
    OSStatus read(const AudioObjectPropertyAddress& address, PropertyValue& data, bool& settable) const;
    OSStatus write(const AudioObjectPropertyAddress& address, const PropertyValue& data, int& notifications);
    // Reports a change to the server, once per notification asked for.
    void notify(const AudioObjectPropertyAddress& address, int times = 1);

    mutable std::mutex m_;
    DeviceDescription state_;
    PropertyChangeReporter reporter_;
};

}  // namespace ca
