// Application-wide values mirrored from settings keys: loadDefaults sets them from the
// settings store and saveDefaults writes them back. Each holds its launch value until
// loadDefaults runs. Main queue only. (The recent preset ids live with the other
// application-wide values, recentPresetIDs in AppValues.h.)
#pragma once

#include <cstdint>
#include <map>
#include <string>

bool& subscribeToBeta();                       // "subscribeToBeta"; false
std::uint32_t& safetyBufferCount();            // "safetyBuffers"; 2
std::map<std::string, float>& deviceVolumes();  // "deviceVolumeSettings": output volume by device UID; empty
double& secondsPerSilence();                   // "secPerSilence"; 1.0
bool& globalBypassOn();                        // "globalBypass"; false
bool& aggregateMode();                         // "Aggregate Mode"; true, false once loaded
bool& aggregateDriftCorrection();              // "Aggregate Drift Correction"; true
std::uint32_t& multichannelCount();            // "Multichannel Count"; 6

// Whether the settings read at start-up lacked "FirstLaunchCheck"; set by start-up.
bool& firstLaunch();
