// What the plug-in catalogue asks of the main window, which is built after it. Start-up
// installs the real operation once the window exists; until then there is no window and the
// entry does nothing. Main queue only.
#pragma once

#include <vector>

#include "model/Hook.h"

struct PluginsNeighbours {
    // When the main window exists, `update` of the menu of its presets container's action
    // button, if that button has a menu.
    Hook<void()> updatePresetsActionButtonMenu{"updatePresetsActionButtonMenu"};

    std::vector<HookState> listHooks() const { return hookStates(*this, updatePresetsActionButtonMenu); }
};

// The one set of neighbours the catalogue calls; tests put a fresh one in its place.
PluginsNeighbours& pluginsNeighbours();
