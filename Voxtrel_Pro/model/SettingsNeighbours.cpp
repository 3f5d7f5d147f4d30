/*
 * Creates the shared hooks on first use and never destroys them.
 */
#include "model/SettingsNeighbours.h"

SettingsNeighbours& settingsNeighbours() {
    static auto* neighbours = new SettingsNeighbours;
    return *neighbours;
}
