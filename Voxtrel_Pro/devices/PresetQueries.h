// What the rest of the application asks a preset about its stages and devices: every stage in
// a fixed order, the stage a button shows, the devices of its audio input and output stages,
// and its main output device. None of them changes a chain. Main queue.
#pragma once

#include <memory>
#include <vector>

#include "devices/AudioDevice.h"
#include "model/CustomButton.h"
#include "model/PluginStorage.h"
#include "model/PresetStruct.h"

// The main output: the device named by associatedOutputUID with a copy of the preset's
// layout, or, when that device is absent, getPriorityOutput's choice with its own routing.
AudioDevice outputDevice(const PresetStruct& preset);
// Makes the device the main output (UID, the name when none is set, a copy of its routing),
// unless it is the engine device or one of the application's aggregate devices. Neither
// stores nor sends the preset.
void setOutputDevice(PresetStruct& preset, AudioDevice device);
// allPlugins (every stage in its fixed order) comes with model/PluginStorage.h.
// The first stage of allPlugins whose id is the button's associatedPluginID; none for no
// button or an empty id.
std::shared_ptr<PluginSettings> pluginForButton(const PresetStruct& preset, const CustomButton* button);
// One output-scope record per audio-input (audio-output) stage of allPlugins, in that order;
// a stage whose device is absent gives a record with id 0 and an empty UID.
std::vector<AudioDevice> inputDevices(const PresetStruct& preset);
std::vector<AudioDevice> outputDevices(const PresetStruct& preset);

// Installs the device look-ups the preset files, the preset list and saving the settings need
// from this layer (the priority output's UID, whether a device is present, the legacy
// channel-pair routing, the current system device, a preset's output device). The application
// does this at start-up, before any preset is read.
void installPresetDeviceServices();
