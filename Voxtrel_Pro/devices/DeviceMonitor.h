// The device monitor: loads presets when output devices come and go (a preset bound to a new
// device, the most recent preset that used it, the disconnect preset of the current one), or
// offers a switch to a new device; and the listener on the built-in output's data source that
// loads the preset bound to the jack in use. Nothing is loaded while a recording runs.
#pragma once

#include "devices/AudioDeviceList.h"
#include "platform/coreaudio/AudioObject.h"

// The output devices as the monitor last saw them. Made on first use without the
// application's own devices; every handled change replaces it with a list that includes them.
// Main queue only.
AudioDeviceList& knownOutputDevices();

// A list of the outputs without the application's own devices, read in the main queue's
// current turn, for the monitor's first snapshot: the hardware's changes reach the devices
// through the main queue (the application's own devices, which change on their own, are not in
// the list), so until it runs another block a fresh read would find the same. The offer ends
// when the main queue runs its next block. Main queue.
void offerOutputSnapshot(const AudioDeviceList& outputs);
// What knownOutputDevices starts from: the list offered in this turn, else a fresh read.
AudioDeviceList firstOutputSnapshot();

// The listener function for the system object's device list ('dev#'), registered without
// client data. Runs on the audio server's notification thread and only queues the handling
// (with its log line) on the main queue; returns 0.
ca::OSStatus outputDeviceMonitorCallback(ca::AudioObjectID objectID, ca::UInt32 numberAddresses,
                                         const ca::AudioObjectPropertyAddress* addresses, void* clientData);

// Compares the output devices with knownOutputDevices and handles one added or one removed
// device. Main queue.
void outputDevicesUpdated();

// Watches the device's output data source ('ssrc') with a listener block on the main queue
// that calls jackConnectListenerBlock; replaces the listener installed before. Nothing is
// installed when the data source cannot be read. Main queue.
void installJackConnectListener(ca::AudioObjectID deviceID);

// The data source of the device changed: loads the first auto-load preset bound to the
// built-in output with the new source, unless the current preset already has that source.
// Main queue.
void jackConnectListenerBlock(ca::AudioObjectID deviceID);
