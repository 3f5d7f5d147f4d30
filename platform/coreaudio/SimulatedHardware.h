// The simulated hardware: the devices of a configuration, published on the audio server,
// and the controls that plug devices in and out as a person at the machine would.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/coreaudio/DeviceDescription.h"
#include "platform/coreaudio/DeviceProvider.h"
#include "platform/coreaudio/SimulatedDevice.h"

namespace ca {

class SimulatedHardware final : public DeviceProvider {
public:
    // Devices with an empty or repeated UID are left out.
    explicit SimulatedHardware(const std::vector<DeviceDescription>& devices = {});

    void start(AudioServer& server) override;
    void stop() override;

    // Plugs devices in, with one device-list notification. Returns false, adding nothing,
    // when a UID is empty or already present.
    bool addDevices(const std::vector<DeviceDescription>& devices);
    bool addDevice(const DeviceDescription& device) { return addDevices({device}); }
    // Unplugs the devices with these UIDs, with one device-list notification; unknown UIDs
    // are ignored.
    void removeDevices(const std::vector<std::string>& uids);
    void removeDevice(const std::string& uid) { removeDevices({uid}); }

    // The present device with this UID, to read or change its values; null when absent.
    std::shared_ptr<SimulatedDevice> device(const std::string& uid) const;
    // Changes a device's data source (headphones plugged in or out); false when absent.
    bool setDataSource(const std::string& uid, UInt32 dataSource);

private:
    struct Entry {
        std::string uid;
        std::shared_ptr<SimulatedDevice> device;
        AudioObjectID id = kAudioObjectUnknown;  // while published
    };

    // Held across calls into the server, which never calls back into this object from them.
    mutable std::mutex m_;
    std::vector<Entry> devices_;  // in the order plugged in
    std::unordered_map<std::string, std::shared_ptr<SimulatedDevice>> byUID_;  // the same devices
    AudioServer* server_ = nullptr;
};

}  // namespace ca
