// The catalogue of installed audio units that a chain can host: the stored copy in the
// settings ("Plugin List"), read at launch, and the background scan of the component registry
// that replaces it once per launch.
#pragma once

#include <string>
#include <vector>

#include "plugins/CustomAVComponent.h"

// The catalogue the stage menu offers; empty until launch fills it. Main queue only.
std::vector<CustomAVComponent>& installedAudioUnits();

// The stored copy, in the settings dictionary's order; empty when "Plugin List" is missing or
// no dictionary. Entries that are no dictionary are skipped; fields of the wrong type read as
// 0 or "". Main queue.
std::vector<CustomAVComponent> getStoredAudioUnitList();

// Scans the registry for the effects, music effects, MIDI processors and instruments whose
// name splits into maker and unit, leaving out the application's own delay, and hands the
// list to audioUnitsFound on the main queue. Runs on the serial queue "Audio Unit Update"
// (AppDelegate.audioUnitUpdateQueue, made at start-up); touches nothing shared.
void updateAudioUnitList();

// Publishes a scan: replaces installedAudioUnits, brings the presets container's action menu
// up to date when there is a main window, and stores the list. Main queue.
void audioUnitsFound(std::vector<CustomAVComponent> units);

// Writes the list to "Plugin List", one entry per name and maker (a later unit replaces an
// earlier one with the same key; names kept to their first 256 bytes), synchronises the
// settings and writes the settings file; nothing when "Plugin List" holds that already.
// Main queue.
void storeAudioUnitList(const std::vector<CustomAVComponent>& units);

// A maker's name without the blanks around it, so that " Acme", "Acme" and "Acme " are one maker.
std::string trimmedMakerName(const std::string& maker);

// The unit part of the registry name of the first installed component that matches the
// description (zero fields match anything); "" when there is none or its name has no maker.
std::string audioUnitDisplayName(const atb::AudioComponentDescription& description);
