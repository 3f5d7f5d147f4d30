/*
 * Forwards the look-ups to one shared set of hooks, made on first use and not destroyed at exit.
 */
#include "model/PresetNeighbours.h"

PresetNeighbours& presetNeighbours() {
    static auto* neighbours = new PresetNeighbours;
    return *neighbours;
}

std::string priorityOutputUID() { return presetNeighbours().priorityOutputUID(); }

bool isDevicePresent(const std::string& uid) { return presetNeighbours().isDevicePresent(uid); }

bool enginePresetLoaded() { return presetNeighbours().enginePresetLoaded(); }
