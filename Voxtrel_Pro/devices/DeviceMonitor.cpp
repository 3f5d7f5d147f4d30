/*
 * Turns hardware changes into preset changes. A device-list notification is queued to the main
 * queue, where a fresh list of outputs is compared with the remembered one and one difference goes
 * to the added or removed handling, which may load a preset or, for a new device, offer a switch.
 * A separate listener follows one device's data source and picks a preset by the jack in use. The
 * remembered list, the installed listener and the offered snapshot are process-wide state without
 * a lock, so they depend on main-queue use.
 */
#include "devices/DeviceMonitor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "devices/DeviceLookups.h"
#include "devices/NotificationManager.h"
#include "devices/PresetSwitching.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/AppValues.h"
#include "model/GuiLog.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "platform/foundation/Dispatch.h"

using namespace ca;

namespace {

// The UIDs of the list in the list's order, once each, without the engine device.
struct UIDSet {
    std::vector<std::string> ordered;
    std::unordered_set<std::string> members;
};

// The engine device is left out so that its coming and going does not count as a change, and
// repeated UIDs count once so that sizes can be compared: A, engine device, B, A gives A, B.
UIDSet uidSet(const AudioDeviceList& list) {
    UIDSet set;
    for (const auto& device : list.devices) {
        if (device.uid == kEngineDeviceUID) continue;
        if (set.members.insert(device.uid).second) set.ordered.push_back(device.uid);
    }
    return set;
}

// The first member of `of` that `minus` lacks.
std::optional<std::string> firstDifference(const UIDSet& of, const UIDSet& minus) {
    for (const auto& uid : of.ordered) {
        if (!minus.members.contains(uid)) return uid;
    }
    return std::nullopt;
}

AudioDeviceList freshOutputList() {
    AudioDeviceList list(false);
    list.refreshDevices(false);
    return list;
}

void load(const std::shared_ptr<PresetStruct>& preset) { switchPresetTo(preset, true, true); }

// Stops at the first answer that fits: a preset bound to the device with auto-load on, then the
// latest recent preset that used it, then a notification offering the switch.
void handleAddedDevice(const std::string& added) {
    guiLog("outputDevicesUpdated: " + added + " added");
    for (const auto& preset : presetManager().allPresets()) {
        if (preset->associatedOutputUID == added && preset->autoLoadWithDevice) return load(preset);
    }
    // A copy: loading a preset adds to the recent ids.
    const auto recent = recentPresetIDs();
    for (auto id = recent.rbegin(); id != recent.rend(); ++id) {
        const auto preset = presetManager().presetForID(*id);
        if (preset->associatedOutputUID != added) continue;
        guiLog("Auto Loading " + *id);
        return load(preset);
    }
    // Tested only after the presets, so a preset bound to an aggregate device can still load; just
    // the offer is withheld.
    if (added.starts_with(kAggregateDeviceUIDPrefix) || added == kEngineDeviceUID) return;

    const std::string name = deviceNameForUID(added);
    UserNotification notification;
    notification.title = name + " Detected";
    notification.informativeText = "New Audio Output " + name + " Detected";
    notification.actionButtonTitle = "Switch";
    notification.hasActionButton = true;
    notification.privateValues.emplace(kShowsButtonsKey, true);
    notificationManager()->offerDeviceSwitch(notification, added);
}

// Acts only when the current preset was on the lost device. Its chosen disconnect preset wins;
// otherwise the recent presets are searched backwards for one whose output is still connected.
void handleRemovedDevice(const std::string& removed) {
    guiLog("outputDevicesUpdated: " + removed + " removed");
    const auto current = currentPreset();
    if (removed != current->associatedOutputUID) return;
    for (const auto& preset : allPresetStructs()) {
        if (preset && sameText(preset->id, current->presetToLoadOnDeviceDisconnect)) return load(preset);
    }
    const auto recent = recentPresetIDs();
    for (auto id = recent.rbegin(); id != recent.rend(); ++id) {
        const auto preset = presetManager().presetForID(*id);
        const auto& uid = preset->associatedOutputUID;
        // The look-up also gives 0 for an empty UID, so a preset bound to no device is passed
        // over.
        if (uid != removed && deviceIDForUID(uid) != kAudioObjectUnknown) return load(preset);
    }
}

// The data-source listener that is installed, with the device it watches.
struct JackListener {
    // Both are kept because removing a listener needs the same device and block it was installed
    // with.
    AudioObjectID deviceID = kAudioObjectUnknown;
    AudioObjectPropertyListenerBlock block;
};

std::optional<JackListener>& jackListener() {
    static std::optional<JackListener> listener;
    return listener;
}

constexpr AudioObjectPropertyAddress kDataSourceAddress{kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput,
                                                        kAudioObjectPropertyElementMain};

std::optional<AudioDeviceList>& offeredOutputSnapshot() {
    static std::optional<AudioDeviceList> offered;
    return offered;
}

}  // namespace

void offerOutputSnapshot(const AudioDeviceList& outputs) {
    offeredOutputSnapshot() = outputs;
    // Queued behind whatever the main queue holds now, so a nested loop that runs any of it
    // (an alert's) ends the offer too.
    fnd::DispatchQueue::main().async([] { offeredOutputSnapshot().reset(); });
}

AudioDeviceList firstOutputSnapshot() {
    // Taking the offer also clears it, so it serves one call at most.
    if (auto offered = std::exchange(offeredOutputSnapshot(), std::nullopt)) return std::move(*offered);
    AudioDeviceList list(false);
    list.refreshDevices(true);
    return list;
}

AudioDeviceList& knownOutputDevices() {
    static auto* devices = new AudioDeviceList(firstOutputSnapshot());
    return *devices;
}

OSStatus outputDeviceMonitorCallback(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void*) {
    // The current preset belongs to the main queue: even the log line waits until there.
    fnd::DispatchQueue::main().async([] {
        guiLog("OutputDeviceMonitor: updated " + currentPreset()->associatedOutputUID);
        outputDevicesUpdated();
    });
    return 0;
}

void outputDevicesUpdated() {
    // A change during a recording is handled with the next change after it.
    if (sharedEngineConnection()->numberOfRecorders() > 0) return;
    // The sets hold their own copies of the UIDs, so they outlive the replacement of the known
    // list below. That replacement comes before any preset is loaded, so code run by the load
    // already sees the new devices.
    const auto oldSet = uidSet(knownOutputDevices());
    auto fresh = freshOutputList();
    const auto newSet = uidSet(fresh);
    knownOutputDevices() = std::move(fresh);
    engineNeighbours().refresh(true);
    engineNeighbours().updateSharedAudioDeviceMenu();

    // A larger set means an addition; otherwise an old UID that is gone means a removal. With A, B
    // before and A, C after, the sizes are equal, so B is handled as removed.
    if (newSet.ordered.size() > oldSet.ordered.size()) {
        if (const auto added = firstDifference(newSet, oldSet)) handleAddedDevice(*added);
    } else if (const auto removed = firstDifference(oldSet, newSet)) {
        handleRemovedDevice(*removed);
    }
}

void installJackConnectListener(AudioObjectID deviceID) {
    UInt32 size = 0;
    UInt32 source = 0;
    // The source is read before the old listener is touched, so a failed read leaves the earlier
    // listener in place.
    if (AudioObjectGetPropertyDataSize(deviceID, kDataSourceAddress, nullptr, size) != kAudioHardwareNoError ||
        AudioObjectGetPropertyData(deviceID, kDataSourceAddress, nullptr, source) != kAudioHardwareNoError) {
        return;
    }
    auto& installed = jackListener();
    if (installed) {
        AudioObjectRemovePropertyListenerBlock(installed->deviceID, kDataSourceAddress, &fnd::DispatchQueue::main(),
                                               installed->block);
        installed.reset();
    }
    auto block = makePropertyListenerBlock([deviceID](UInt32, const AudioObjectPropertyAddress*) {
        jackConnectListenerBlock(deviceID);
    });
    if (AudioObjectAddPropertyListenerBlock(deviceID, kDataSourceAddress, &fnd::DispatchQueue::main(), block) ==
        kAudioHardwareNoError) {
        // Recorded only when the audio system accepted the block, so a later call has no failed
        // installation to remove.
        installed = JackListener{deviceID, std::move(block)};
    }
}

void jackConnectListenerBlock(AudioObjectID deviceID) {
    guiLog("jackConnectListenerBlock: JACK DETECT");
    const std::uint32_t source = outputDataSource(deviceID);
    // Keeps a repeated notification for the same source from loading a preset again.
    if (source == currentPreset()->dataSource) return;
    const std::string builtInUID = builtInOutputDevice().getUID();
    // Without a built-in output no preset is bound to it, not even one bound to no device.
    if (builtInUID.empty()) return;
    for (const auto& preset : presetManager().allPresets()) {
        if (preset->associatedOutputUID == builtInUID && preset->autoLoadWithDevice && preset->dataSource == source) {
            return load(presetManager().presetForID(preset->id));
        }
    }
}
