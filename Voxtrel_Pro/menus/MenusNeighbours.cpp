#include "menus/MenusNeighbours.h"

MenusNeighbours& menusNeighbours() {
    static auto* neighbours = new MenusNeighbours;  // lives for the run
    return *neighbours;
}
