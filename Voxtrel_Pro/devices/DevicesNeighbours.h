// What the device layer asks of the application delegate, built above it: the quit sequence a
// fatal alert ends with, and what the driver check's success starts. Start-up fills both; until
// then a fatal alert just exits and a ready driver starts nothing. Main queue only.
#pragma once

#include <string>
#include <vector>

#include "model/Hook.h"

struct DevicesNeighbours {
    // The delegate's quit sequence (AppDelegate.quitVoxtrel) with the reason ("Modal Termination"
    // after a fatal alert). It normally ends the process; it returns only when it handed over to a
    // relaunch.
    Hook<void(const std::string& reason)> quitApplication{"quitApplication"};
    // AppDelegate.driverReady: connects to the engine and starts watching the devices.
    Hook<void()> driverReady{"driverReady"};

    std::vector<HookState> listHooks() const { return hookStates(*this, quitApplication, driverReady); }
};

// The one set of neighbours the device layer calls; tests put a fresh one in its place.
DevicesNeighbours& devicesNeighbours();
