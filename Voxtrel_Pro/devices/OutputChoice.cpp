/*
 * Finds a hardware output by trying sources in a fixed order and stopping at the first that yields
 * a device: the stored history, a legacy setting, the built-in output, then the device list. The
 * history links reading and writing: recording a device appends to it, and the legacy source feeds
 * it too, so a later search can find that device there. The remaining functions resolve the
 * current output from the settings and write the system's default output through Core Audio.
 */
#include "devices/OutputChoice.h"

#include <string>
#include <utility>

#include "devices/AudioDeviceList.h"
#include "devices/DeviceLookups.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/coreaudio/AudioObject.h"

using namespace ca;

namespace {

constexpr std::size_t kOutputHistoryLimit = 20;

// The stored history as it is; anything but a list counts as empty.
fnd::Array storedOutputHistory() {
    auto history = sharedDefaults().value(std::string(kOutputHistoryKey));
    if (!history || history->array() == nullptr) return {};
    return std::move(*history->array());
}

// Logs a choice only when it differs from the last one, then remembers it.
AudioDevice choose(AudioDevice device, const std::string& described) {
    // The reference reaches the stored optional itself, so the comparison must come before the
    // assignment below overwrites the earlier choice.
    auto& last = lastPriorityOutput();
    if (!last || !(*last == device)) guiLog("getPriorityOutput: OK device-" + described);
    last = device;
    return device;
}

// The oldest entry whose device is present, with its stored routing when that is well formed.
std::optional<AudioDevice> firstPresentHistoryDevice() {
    // With A absent and B and C present, the result is B, even though C was added later. The
    // pointers taken below reach into this temporary array, which the loop keeps alive until it
    // ends.
    for (const auto& entry : storedOutputHistory()) {
        // An entry of another shape is skipped rather than costing the user the whole history.
        const fnd::Value* uidValue = entry.find(std::string(kOutputDeviceKey));
        const std::string* uid = uidValue != nullptr ? uidValue->string() : nullptr;
        if (uid == nullptr || uid->empty()) continue;
        const AudioObjectID id = deviceIDForUID(*uid);
        if (id == kAudioObjectUnknown) continue;
        AudioDevice device(id, false);
        // A missing or rejected layout still yields the device, with its routing left as
        // constructed.
        if (const auto* layout = entry.find(std::string(kChannelLayoutKey))) {
            if (auto routing = routingFromValue(*layout)) device.routing = ChannelRouting::initWithRouting(std::move(routing));
        }
        return choose(std::move(device), *uid);
    }
    return std::nullopt;
}

// The preferred output of an older settings layout, taken into the history once. A value that
// names no present device is dropped, so it cannot hide the built-in and listed outputs.
std::optional<AudioDevice> legacyPriorityDevice() {
    const auto stored = sharedDefaults().value(std::string(kOldDefaultsPriorityDeviceKey));
    const std::string* uid = stored ? stored->string() : nullptr;
    // A missing key or a value that is no string ends here, before the removal below, and is left
    // as it stands.
    if (uid == nullptr) return std::nullopt;
    if (uid->empty()) guiLog("getPriorityOutput: oldDefaultsPriorityDevice=nil");
    const std::string described = *uid;
    const AudioObjectID id = deviceIDForUID(described);
    // Removed first, so the settings file that the history writes no longer holds it.
    sharedDefaults().set(std::string(kOldDefaultsPriorityDeviceKey), std::nullopt, true);
    if (id == kAudioObjectUnknown) return std::nullopt;
    AudioDevice device(id, false);
    // The function takes its own copy, so the device is still whole when the next line moves it.
    addToOutputHistory(device);
    return choose(std::move(device), described);
}

std::string describe(const AudioDevice& device) {
    return "AudioDevice id=" + std::to_string(device.id) + " uid=" + device.UID;
}

AudioObjectPropertyAddress systemAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

}  // namespace

std::optional<AudioDevice>& lastPriorityOutput() {
    static auto* last = new std::optional<AudioDevice>;
    return *last;
}

AudioDevice getPriorityOutput() {
    if (auto device = firstPresentHistoryDevice()) return std::move(*device);
    // Reached only when no history entry names a present device; until then the legacy key stays
    // in the settings.
    if (auto device = legacyPriorityDevice()) return std::move(*device);

    AudioDevice builtIn = builtInOutputDevice();
    if (builtIn.id != kAudioObjectUnknown) {
        // The name is read before the call, because the move into the first argument could
        // otherwise empty the record before it is asked.
        const std::string name = builtIn.deviceName();
        return choose(std::move(builtIn), name);
    }

    AudioDeviceList outputs(false);
    outputs.refreshDevices(true);
    // This path bypasses choose, so the remembered choice stands and the failure is logged on
    // every such call.
    if (outputs.devices.empty()) {
        guiLog("getPriorityOutput: FAILED");
        return AudioDevice(kAudioObjectUnknown, false);
    }
    AudioDevice first(outputs.devices.front().id, false);
    const std::string described = describe(first);
    return choose(std::move(first), described);
}

void addToOutputHistory(AudioDevice device) {
    if (device == engineDevice()) return;
    // An entry without a UID could never be chosen again.
    const std::string uid = device.getUID();
    if (device.id == kAudioObjectUnknown || uid.empty()) return;

    // A UID that is already in the list is appended again and takes a place of its own.
    fnd::Array history = storedOutputHistory();
    history.emplace_back(fnd::Dictionary{
        {std::string(kChannelLayoutKey), routingValue(device.routing->routing)},
        {std::string(kOutputDeviceKey), uid},
    });
    // With 21 entries, end minus 20 is the second one, so just the oldest goes; a list that has
    // grown to 25 loses its first five.
    if (history.size() > kOutputHistoryLimit) {
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kOutputHistoryLimit));
    }
    sharedDefaults().set(std::string(kOutputHistoryKey), fnd::Value(std::move(history)), true);
    writeDefaultsFile();
}

AudioDevice getCurrentSystemDevice() {
    const auto stored = sharedDefaults().value(std::string(kOutputDeviceKey));
    // A stored value that is no string is treated like a missing one.
    const std::string uid = stored && stored->string() ? *stored->string() : std::string();
    if (!uid.empty()) guiLog("getCurrentSystemDevice: device-" + uid);

    AudioObjectID id = listedDeviceID(false, true, uid);
    // The engine device is ruled out by id, so a setting that names it leads to the built-in
    // output instead.
    if (id == kAudioObjectUnknown || id == engineDevice().id) id = builtInOutputDevice().id;
    guiLog("getCurrentSystemDevice: device-" + uidForDeviceID(id));
    return AudioDevice(id, false);
}

OSStatus setSystemOutput(AudioObjectID id) {
    UInt32 current = kAudioObjectUnknown;
    // A failed read counts as a different device, so the write below is still attempted.
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, systemAddress(kAudioHardwarePropertyDefaultOutputDevice),
                                   nullptr, current) == kAudioHardwareNoError &&
        current == id) {
        guiLog("setSystemOutput: output already correct");
        return kAudioHardwareNoError;
    }
    guiLog("setSystemOutput: " + uidForDeviceID(id));
    const OSStatus status = AudioObjectSetPropertyData(
        kAudioObjectSystemObject, systemAddress(kAudioHardwarePropertyDefaultOutputDevice), nullptr, UInt32{id});
    if (status != kAudioHardwareNoError) return status;

    // Only a stored boolean false keeps the alert output as it is; a missing setting or one of
    // another type lets alerts follow.
    const auto followAlerts = sharedDefaults().value(std::string(kSystemAlertsToOutputKey));
    if (followAlerts && followAlerts->boolean() && !*followAlerts->boolean()) return kAudioHardwareNoError;
    return AudioObjectSetPropertyData(kAudioObjectSystemObject,
                                      systemAddress(kAudioHardwarePropertyDefaultSystemOutputDevice), nullptr,
                                      UInt32{id});
}
