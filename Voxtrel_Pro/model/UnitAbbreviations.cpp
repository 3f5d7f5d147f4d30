/*
 * Keeps each localised unit string in a function-local static and returns a reference to it, so
 * repeated calls skip the lookup and share one string.
 */
#include "model/UnitAbbreviations.h"

#include "platform/foundation/Localized.h"

const std::string& unitDecibels() {
    static const std::string unit = fnd::localized("dB", "Decibels");
    return unit;
}

const std::string& unitMilliseconds() {
    static const std::string unit = fnd::localized("ms", "milliseconds Abrreviated");
    return unit;
}

const std::string& unitSamples() {
    static const std::string unit = fnd::localized("smp", "Samples Abrreviated");
    return unit;
}
