// What start-up connects before the delegate's first phase: the platform's Qt side (main queue,
// alerts, menus, file panels, name prompts, key events and modifiers, termination signals) and
// every hook through which a lower subsystem reaches a higher one. A hook whose owner is not
// built stays neutral.
#pragma once

#include <string_view>
#include <vector>

#include "model/Hook.h"

// The process-level Qt services, then installApplicationServices. Once, after the application
// object exists.
void connectApplication();

// The subsystems' neighbours alone: the settings' engine hand-off and look-ups, the preset files'
// device services, the themes' services, the shortcut registry's monitor and engine update,
// the neighbours of the engine, the settings, the shell, the rows, the window and the menus, the
// application's menu actions, the quit sequence and what the driver check's success does. Main
// queue.
void installApplicationServices();

// Every registry of hooks the libraries keep, by name, with the state of each hook: what start-up
// has filled and what it has not.
struct NeighbourRegistry {
    std::string_view name;
    std::vector<HookState> hooks;
};
std::vector<NeighbourRegistry> neighbourRegistries();
