// What the preferences and context menus ask of the parts of the application built after them
// or beside them: the updater's configuration, the preset and stage buttons, and the chain rows
// whose device menus these are.
// Start-up installs each real operation once its owner exists; until then there is no main
// window and every action does nothing. Main queue only.
//
// The preset menu and the stage menus act on a preset or stage button, which the model and the
// tables hold only through its CustomButton base: the entries below read and drive the parts of
// the button that the base does not carry. The window's containers and tables come through
// mainWindowPort. The device menus set a chain row's menu and open it through the
// entries of the chain row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/CustomButton.h"
#include "model/Hook.h"
#include "model/KeyShortcut.h"
#include "model/MyMidiPacket.h"
#include "model/ShortcutManager.h"

namespace appkit {
class Menu;
}

struct MenusNeighbours {
    // AppDelegate.setupUpdater: the updater's delegate, interval, feed and automatic download.
    Hook<void()> setupUpdater{"setupUpdater"};

    // MARK: the shortcut recorder row

    // ShortcutTableButton.initForButton: a recorder row standing in for the button, which calls
    // the completion on the main queue with the recorded key shortcut (none when cleared) and
    // puts the button back by itself when cancelled. None until the recorder row exists.
    using ShortcutCompletion = std::function<void(std::shared_ptr<KeyShortcut>)>;
    Hook<std::shared_ptr<CustomButton>(const std::shared_ptr<CustomButton>& button, ShortcutCompletion completion)>
        makeShortcutTableButton{"makeShortcutTableButton"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, setupUpdater, makeShortcutTableButton);
    }
};

// The one set of neighbours the menus call; tests put a fresh one in its place.
MenusNeighbours& menusNeighbours();

// Hands the layers below the menus what they make of them: a preset row's context menu and a
// device row's device menu. Start-up calls it once.
void connectMenus();
