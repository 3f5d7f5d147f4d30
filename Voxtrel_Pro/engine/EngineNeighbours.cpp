#include "engine/EngineNeighbours.h"

EngineNeighbours& engineNeighbours() {
    static auto* neighbours = new EngineNeighbours;  // lives as long as the process
    return *neighbours;
}
