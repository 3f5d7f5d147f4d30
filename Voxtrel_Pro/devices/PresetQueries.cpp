/*
 * Translates between the device UIDs stored in a preset and live device records, in both
 * directions. Reading resolves a UID to an id and falls back on the priority output; writing
 * copies UID and routing back into the preset. The same look-ups are handed to the model layer as
 * callbacks, which must be installed before that layer calls them.
 */
#include "devices/PresetQueries.h"

#include <string_view>

#include "devices/DeviceLookups.h"
#include "devices/OutputChoice.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetNeighbours.h"
#include "model/SettingsNeighbours.h"

namespace {

constexpr std::string_view kInstantOnDeviceUID = "com.quillmere.voxtrelaggregatedevice.instantOn";

// Aggregate devices match by prefix, so whatever follows it in the UID does not matter; the other
// two must match whole.
bool isOwnDevice(std::string_view uid) {
    return uid == kEngineDeviceUID || uid.starts_with(kAggregateDeviceUIDPrefix) || uid == kInstantOnDeviceUID;
}

std::vector<AudioDevice> devicesOfKind(const PresetStruct& preset, subButtonType kind) {
    std::vector<AudioDevice> devices;
    // Nothing is merged: two stages on the same device give two records.
    for (const auto& stage : allPlugins(preset)) {
        // Output scope in both lists: the device monitor only reads their UIDs.
        if (stage->subType == kind) devices.emplace_back(deviceIDForUID(stage->associatedAudioDeviceUID), false);
    }
    return devices;
}

}  // namespace

AudioDevice outputDevice(const PresetStruct& preset) {
    const auto id = deviceIDForUID(preset.associatedOutputUID);
    if (id == ca::kAudioObjectUnknown) return getPriorityOutput();
    AudioDevice device(id, false);
    // A copy, so the caller may change the device's routing without changing the preset.
    const auto& layout = preset.associatedChannelLayout;
    // A preset without a layout gets the default routing.
    device.routing = ChannelRouting::initWithRouting(layout ? layout->routing : ChannelRouting::defaultRouting());
    return device;
}

void setOutputDevice(PresetStruct& preset, AudioDevice device) {
    std::string uid = device.getUID();
    // Leaving here keeps UID, name and layout as they were, so the preset is never half changed.
    if (isOwnDevice(uid)) return;
    preset.associatedOutputUID = std::move(uid);
    // A name already set stays, even when the UID above it changes.
    if (preset.associatedOutputName.empty()) preset.associatedOutputName = device.deviceName();
    preset.associatedChannelLayout = ChannelRouting::initWithRouting(device.routing->routing);
}

std::shared_ptr<PluginSettings> pluginForButton(const PresetStruct& preset, const CustomButton* button) {
    if (button == nullptr || button->associatedPluginID.empty()) return nullptr;
    return pluginInAllPlugins(preset, button->associatedPluginID);
}

std::vector<AudioDevice> inputDevices(const PresetStruct& preset) { return devicesOfKind(preset, subButtonType::audioInPlugin); }
std::vector<AudioDevice> outputDevices(const PresetStruct& preset) { return devicesOfKind(preset, subButtonType::audioOut); }

void installPresetDeviceServices() {
    auto& services = presetNeighbours();
    // The callbacks capture nothing and look the device up on each call, so their answers follow
    // devices that come and go.
    services.priorityOutputUID = [] { return getPriorityOutput().getUID(); };
    services.isDevicePresent = [](const std::string& uid) { return deviceIDForUID(uid) != ca::kAudioObjectUnknown; };
    // What saving the settings stores as "Output Device" when no preset is current.
    settingsNeighbours().getCurrentSystemDevice = [] { return getCurrentSystemDevice().getUID(); };
}
