/*
 * Takes a snapshot of one direction's devices and holds the two application-wide lists; nothing
 * here follows later device changes, so a list is as old as its last refreshDevices call.
 */
#include "devices/AudioDeviceList.h"

#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "platform/coreaudio/AudioObject.h"

using namespace ca;

void AudioDeviceList::refreshDevices(bool excludeOwn) {
    // One pass reading only what an entry holds: the direction's channels, then UID and name.
    std::vector<Device> found;
    for (UInt32 id : allDeviceIDs()) {
        // A failed read also counts as 0 channels, so such a device is left out.
        if (device_reads::channelCount(id, areInputs) < 1) continue;
        std::string uid = device_reads::uid(id, areInputs).value_or(std::string());
        if (excludeOwn && isOwnDeviceUID(uid)) continue;
        found.emplace_back(device_reads::name(id, areInputs), id, std::move(uid));
    }
    // Replaced only after the full pass; until then the previous snapshot stays in place.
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
