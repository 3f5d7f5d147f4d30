// What the preferences and context menus ask of the parts of the application built after them
// or beside them. Start-up installs each real operation once its owner exists; until then an
// entry does nothing and reads as empty. Main queue only.
//
// The preset menu acts on a preset button (PresetButton), which the model and the tables hold
// only through its CustomButton base: the entries below read and drive the parts of the button
// that the base does not carry. The presets container comes through mainWindowLinks, every
// table of the window through engineNeighbours.allTableViews, the highlight feedback through
// presetButtonNeighbours.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/CustomButton.h"
#include "model/KeyShortcut.h"
#include "model/MyMidiPacket.h"
#include "model/ShortcutManager.h"

namespace appkit {
class Menu;
}

struct MenusNeighbours {
    // MARK: a preset button

    // ShortCutButton.shortcutId: the id the button's bindings are filed under.
    std::function<std::string(const CustomButton&)> shortcutId = [](const CustomButton&) { return std::string(); };
    // The listener the registry's bindings of the button fire; none without a button behind it.
    std::function<std::shared_ptr<ShortcutListener>(CustomButton&)> shortcutListener = [](CustomButton&) {
        return std::shared_ptr<ShortcutListener>();
    };
    // ShortCutButton.shortcutNotification, read and set, and setting ShortCutButton.myMidiPacket.
    std::function<std::shared_ptr<ShortcutNotification>(const CustomButton&)> shortcutNotification =
        [](const CustomButton&) { return std::shared_ptr<ShortcutNotification>(); };
    std::function<void(CustomButton&, std::shared_ptr<ShortcutNotification>)> setShortcutNotification =
        [](CustomButton&, std::shared_ptr<ShortcutNotification>) {};
    std::function<void(CustomButton&, std::shared_ptr<MyMidiPacket>)> setMyMidiPacket =
        [](CustomButton&, std::shared_ptr<MyMidiPacket>) {};
    // CustomButton.startPulse, and clearing canPulse, which ends the pulse.
    std::function<void(CustomButton&)> startPulse = [](CustomButton&) {};
    std::function<void(CustomButton&)> stopPulse = [](CustomButton&) {};
    // CustomButton.updateShortcutLabel.
    std::function<void(CustomButton&)> updateShortcutLabel = [](CustomButton&) {};
    // The menu of the button's view (the one its last opening installed); none when it has none.
    std::function<std::shared_ptr<appkit::Menu>(const CustomButton&)> menu = [](const CustomButton&) {
        return std::shared_ptr<appkit::Menu>();
    };

    // MARK: the shortcut recorder row

    // ShortcutTableButton.initForButton: a recorder row standing in for the button, which calls
    // the completion on the main queue with the recorded key shortcut (none when cleared) and
    // puts the button back by itself when cancelled. None until the recorder row exists.
    using ShortcutCompletion = std::function<void(std::shared_ptr<KeyShortcut>)>;
    std::function<std::shared_ptr<CustomButton>(const std::shared_ptr<CustomButton>& button, ShortcutCompletion completion)>
        makeShortcutTableButton = [](const std::shared_ptr<CustomButton>&, ShortcutCompletion) {
            return std::shared_ptr<CustomButton>();
        };
};

// The one set of neighbours the menus call; tests put a fresh one in its place.
MenusNeighbours& menusNeighbours();
