// What the preferences and context menus ask of the parts of the application built after them:
// the updater's configuration, which the application delegate owns. Start-up installs it once
// the delegate exists; until then it does nothing. Main queue only.
//
// The preset menu and the stage menus act on a preset or stage button, which the model and the
// tables hold only through its CustomButton base; the window's containers and tables come
// through mainWindowPort, and the rows below the menus are called directly.
#pragma once

#include <vector>

#include "model/Hook.h"

struct MenusNeighbours {
    // AppDelegate.setupUpdater: the updater's delegate, interval, feed and automatic download.
    Hook<void()> setupUpdater{"setupUpdater"};

    std::vector<HookState> listHooks() const { return hookStates(*this, setupUpdater); }
};

// The one set of neighbours the menus call; tests put a fresh one in its place.
MenusNeighbours& menusNeighbours();

// Hands the layers below the menus what they make of them: a preset row's context menu, a
// device row's device menu and a recorder row's settings menu. Start-up calls it once.
void connectMenus();
