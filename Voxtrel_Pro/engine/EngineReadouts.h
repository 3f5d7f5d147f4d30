// Two small texts of the engine's state: the latency readout of the effects container and the
// output level of the status item. Main queue.
#pragma once

#include <string>

#include "platform/appkit/AttributedString.h"

// The output volume that the status item shows, as a linear gain (1.0 = 0 dB). The status item
// sets it from the engine's "OutputDeviceVolume.Value" and from the virtual device's volume.
float& statusVolume();

// The font of the latency readout, when the system has it.
inline constexpr const char* kLatencyFontName = "SF Mono Regular";
inline constexpr double kLatencyFontSize = 12;

// "<pluginLatency>  <ms>\n<samples> <smp>", right-aligned, from the current connection's
// pluginLatency and sampleRate; the sample count is rounded up. The latency font when the
// system has it, else no font (the label's own).
appkit::AttributedString latencyLabelText();
// statusVolume in decibels with one decimal, five characters wide, then the unit; a value
// without a minus sign gets a space in front instead of the space before the unit.
std::string outputLevelLabel();
