#include "themes/ThemeNeighbours.h"

ThemeNeighbours& themeNeighbours() {
    static auto* neighbours = new ThemeNeighbours;  // lives as long as the process
    return *neighbours;
}
