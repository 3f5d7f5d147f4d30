#include "window/WindowNeighbours.h"

WindowNeighbours& windowNeighbours() {
    static auto* neighbours = new WindowNeighbours;  // lives as long as the process
    return *neighbours;
}
