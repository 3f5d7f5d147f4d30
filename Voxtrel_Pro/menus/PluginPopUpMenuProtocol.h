// The shortcut and MIDI items that every stage's context menu carries, and what choosing them
// does: record a key shortcut in the stage's row, learn the next MIDI message for the stage, or
// clear the stage's binding. A menu adopting the role keeps the stage's two ids; its items
// target the menu. The recording and learning steps are shared with the preset menu. Main queue
// only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "model/CustomButton.h"
#include "model/CustomTableView.h"
#include "model/KeyShortcut.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Menu.h"
#include "plugins/PluginPopUpMenuItem.h"

class PluginPopUpMenuProtocol {
public:
    std::string associatedPluginID;         // the stage whose menu this is
    std::string associatedPluginStorageID;  // the chain that holds it

    // The actions of the two items (createShortcut:, learnMIDICC:).
    void createShortcut(const std::shared_ptr<appkit::MenuItem>& sender);
    void learnMIDICC(const std::shared_ptr<appkit::MenuItem>& sender);

    // "Assign Shortcut", or "Clear Shortcut" when the stage's button has a key shortcut.
    std::shared_ptr<PluginPopUpMenuItem> makeShortcutItem();
    // "Assign MIDI", or "Clear MIDI" when the stage's button has a MIDI message.
    std::shared_ptr<PluginPopUpMenuItem> makeMIDIItem();

protected:
    PluginPopUpMenuProtocol(std::string pluginID, std::string storageID);
    virtual ~PluginPopUpMenuProtocol() = default;
    // The menu adopting the role, as its items' target.
    virtual std::shared_ptr<PluginPopUpMenuProtocol> roleTarget() = 0;

private:
    std::shared_ptr<PluginPopUpMenuItem> makeItem(std::string title, const std::string& selector,
                                                  void (PluginPopUpMenuProtocol::*action)(const std::shared_ptr<appkit::MenuItem>&));
};

// The bodies of the two actions; the sender's associatedPluginID names the stage.
void handleShortcutMenuItem(const std::shared_ptr<appkit::MenuItem>& sender);
void handleMIDIMenuItem(const std::shared_ptr<appkit::MenuItem>& sender);

// The recorder row's completion for a stage: binds or clears the key shortcut, puts the button
// back at its row and registers every shortcut anew.
void finishShortcutRecording(const std::shared_ptr<KeyShortcut>& shortcut, const std::shared_ptr<CustomButton>& button,
                             const std::weak_ptr<CustomTableView>& table, std::size_t row);
// MIDI learn's completion: the button takes the binding, every row's label follows, the pulse
// ends, the window is refreshed and the engine told.
void finishMIDILearn(const std::shared_ptr<ShortcutNotification>& notification, const std::weak_ptr<CustomButton>& button);

// The stage's button: the first with the stage id among the rows of the window's tables, in
// their order; none when no row shows the stage.
std::shared_ptr<CustomButton> stageButtonWithID(const std::string& pluginID);
// A stage leaving the chain from its menu, removed or replaced: its row's shortcut binding
// leaves the registry and the row's menu observations end.
void releaseStageRow(const std::string& pluginID);

// MARK: shared with the preset menu

// The title texts of the shortcut and MIDI items, localised.
std::string assignShortcutTitle();
std::string clearShortcutTitle();
std::string assignMIDITitle();
std::string clearMIDITitle();

// Replaces the button's row of the table by a recorder row (ShortcutTableButton) whose
// completion gets the recorded key shortcut (none when cleared) and the row, and reloads the
// table. Nothing when the button is not among the table's buttons.
using RowShortcutCompletion = std::function<void(std::shared_ptr<KeyShortcut> shortcut, std::size_t row)>;
void recordShortcutInRow(const std::shared_ptr<CustomTableView>& table, const std::shared_ptr<CustomButton>& button,
                         RowShortcutCompletion completion);
// The first steps of a recorder's completion: the recorded shortcut becomes the button's new
// binding for the current preset, or the button's binding goes when the recorder was cleared;
// recording ends and the engine gets the current preset.
void applyRecordedShortcut(const std::shared_ptr<KeyShortcut>& shortcut, CustomButton& button);
// Puts the button back at the row in the recorder row's place and reloads the table; a list
// rebuilt meanwhile that holds the button already is left alone.
void putButtonBackInRow(const std::weak_ptr<CustomTableView>& table, const std::shared_ptr<CustomButton>& button,
                        std::size_t row);
// The MIDI item's choice for a button: the title holds "Clear MIDI" or "Clear Shortcut": the
// button's binding goes; otherwise the button pulses and learns the next MIDI message.
void learnOrClearMIDI(const std::shared_ptr<CustomButton>& button, const std::string& senderTitle);
