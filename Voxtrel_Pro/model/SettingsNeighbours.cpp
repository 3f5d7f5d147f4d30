#include "model/SettingsNeighbours.h"

#include <cmath>

#include "model/Defaults.h"
#include "model/SettingsVocabulary.h"

double SettingsNeighbours::storedElementSize(int selector) {
    if (selector != kInterfaceWidthElement) return 0.0;
    return std::round(*settingValue(kInterfaceWidthKey)->asDouble());
}

SettingsNeighbours& settingsNeighbours() {
    static auto* neighbours = new SettingsNeighbours;
    return *neighbours;
}
