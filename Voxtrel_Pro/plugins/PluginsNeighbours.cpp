#include "plugins/PluginsNeighbours.h"

PluginsNeighbours& pluginsNeighbours() {
    static auto* neighbours = new PluginsNeighbours;  // lives as long as the process
    return *neighbours;
}
