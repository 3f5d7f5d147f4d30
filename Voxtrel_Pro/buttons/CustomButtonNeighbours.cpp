/*
 * Hands callers mutable references to the state the rows share.
 */
#include "buttons/CustomButtonNeighbours.h"

#include "platform/appkit/Menu.h"

CustomButtonNeighbours& customButtonNeighbours() {
    // Never deleted, so it stays usable during static destruction.
    static auto* neighbours = new CustomButtonNeighbours;
    return *neighbours;
}

appkit::Point& mouseDownLocation() {
    static appkit::Point location{0, 0};
    return location;
}

bool& dropHandled() {
    static bool handled = false;
    return handled;
}
