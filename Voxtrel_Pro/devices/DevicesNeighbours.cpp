#include "devices/DevicesNeighbours.h"

DevicesNeighbours& devicesNeighbours() {
    static auto* neighbours = new DevicesNeighbours;  // lives as long as the process: a fatal alert may quit during exit
    return *neighbours;
}
