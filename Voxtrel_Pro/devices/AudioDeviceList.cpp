#include "devices/AudioDeviceList.h"

#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

bool isOwnDevice(const std::string& uid) {
    return uid == kEngineDeviceUID || uid.starts_with(kAggregateDeviceUIDPrefix);
}

}  // namespace

void AudioDeviceList::refreshDevices(bool excludeOwn) {
    std::vector<Device> found;
    for (UInt32 id : allDeviceIDs()) {
        AudioDevice device(id, areInputs);
        if (device.channelCount() < 1) continue;
        if (excludeOwn && isOwnDevice(device.UID)) continue;
        found.emplace_back(device.deviceName(), id, device.getUID());
    }
    devices = std::move(found);
}

std::optional<AudioDeviceList>& outputDeviceList() {
    static std::optional<AudioDeviceList> list;
    return list;
}

std::optional<AudioDeviceList>& inputDeviceList() {
    static std::optional<AudioDeviceList> list;
    return list;
}
