// The localised unit abbreviations that delay, latency and level read-outs end with, each made
// once on first use.
#pragma once

#include <string>

const std::string& unitDecibels();
const std::string& unitMilliseconds();
const std::string& unitSamples();
