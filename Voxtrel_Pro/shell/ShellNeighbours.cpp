#include "shell/ShellNeighbours.h"

ShellNeighbours& shellNeighbours() {
    static auto* neighbours = new ShellNeighbours;  // lives as long as the process
    return *neighbours;
}
