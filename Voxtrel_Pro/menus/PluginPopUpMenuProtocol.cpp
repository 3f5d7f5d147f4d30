/*
 * Turns a choice of the shortcut or MIDI item in a stage's menu into a changed binding of the
 * stage's row. The item carries the stage id, by which the handlers find the button in the
 * window's tables, and its title tells whether to clear or to assign. Clearing finishes at once.
 * Assigning only starts here: a recorder row stands in for the button until its completion puts
 * the button back, or the button pulses until a MIDI binding arrives. Each path tells the engine
 * only after the binding has changed.
 */
#include "menus/PluginPopUpMenuProtocol.h"

#include <algorithm>

#include "buttons/ShortcutTableButton.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "shell/vxModelController.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The title the item was built with decides the action, not the binding's present state. Either
// clear title counts, because both items clear by the same step, removing the shortcut under the
// row's id.
bool isClearTitle(const std::string& title) {
    return contains(title, clearShortcutTitle()) || contains(title, clearMIDITitle());
}

void sendPresetGUIUpdate() { sharedEngineConnection()->sendPresetGUIUpdate(); }

std::vector<std::shared_ptr<CustomTableView>> chainTables() { return mainWindowTables(); }

// The table whose rows hold the button; none when no table of the window does.
std::shared_ptr<CustomTableView> tableOf(const std::shared_ptr<CustomButton>& button) {
    for (const auto& table : chainTables()) {
        if (!table) continue;
        const auto rows = table->tableButtons();
        if (std::find(rows.begin(), rows.end(), button) != rows.end()) return table;
    }
    return nullptr;
}

std::shared_ptr<CustomButton> stageButtonOf(const std::shared_ptr<appkit::MenuItem>& sender) {
    const auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(sender);
    return item ? stageButtonWithID(item->associatedPluginID) : nullptr;
}

}  // namespace

std::shared_ptr<CustomButton> stageButtonWithID(const std::string& pluginID) {
    for (const auto& button : buttonsOfTables(chainTables())) {
        if (button->associatedPluginID == pluginID) return button;
    }
    return nullptr;
}

// The button is found through the tables' rows, so this has to run while the stage still has its
// row; later there is nothing to find and both steps are skipped.
void releaseStageRow(const std::string& pluginID) {
    if (const auto button = stageButtonWithID(pluginID)) {
        shortcutManager().removeShortcut(button->shortcutId());
        button->removeMenuTrackingObservers();
    }
}

// MARK: titles

std::string assignShortcutTitle() { return fnd::localized("Assign Shortcut", "Assign Shortcut Menu Strings"); }
std::string clearShortcutTitle() { return fnd::localized("Clear Shortcut", "Clear Shortcut Menu Strings"); }
std::string assignMIDITitle() { return fnd::localized("Assign MIDI", "Assign MIDI Menu Strings"); }
std::string clearMIDITitle() { return fnd::localized("Clear MIDI", "Clear MIDI Menu Strings"); }

// MARK: the role

PluginPopUpMenuProtocol::PluginPopUpMenuProtocol(std::string pluginID, std::string storageID)
    : associatedPluginID(std::move(pluginID)), associatedPluginStorageID(std::move(storageID)) {}

void PluginPopUpMenuProtocol::createShortcut(const std::shared_ptr<appkit::MenuItem>& sender) { handleShortcutMenuItem(sender); }

void PluginPopUpMenuProtocol::learnMIDICC(const std::shared_ptr<appkit::MenuItem>& sender) { handleMIDIMenuItem(sender); }

std::shared_ptr<PluginPopUpMenuItem> PluginPopUpMenuProtocol::makeItem(
    std::string title, const std::string& selector,
    void (PluginPopUpMenuProtocol::*action)(const std::shared_ptr<appkit::MenuItem>&)) {
    auto item = std::make_shared<PluginPopUpMenuItem>(std::move(title), selector, associatedPluginID, associatedPluginStorageID);
    item->setAction(selector, roleTarget(), action);
    return item;
}

std::shared_ptr<PluginPopUpMenuItem> PluginPopUpMenuProtocol::makeShortcutItem() {
    const auto button = stageButtonWithID(associatedPluginID);
    // A stage without a row and a button without a binding both read as unbound, so the item then
    // offers to assign.
    const auto binding = button ? button->shortcutBinding() : nullptr;
    return makeItem(binding && binding->shortcut ? clearShortcutTitle() : assignShortcutTitle(), "createShortcut:",
                    &PluginPopUpMenuProtocol::createShortcut);
}

std::shared_ptr<PluginPopUpMenuItem> PluginPopUpMenuProtocol::makeMIDIItem() {
    const auto button = stageButtonWithID(associatedPluginID);
    const auto binding = button ? button->shortcutBinding() : nullptr;
    return makeItem(binding && binding->midiPacket ? clearMIDITitle() : assignMIDITitle(), "learnMIDICC:",
                    &PluginPopUpMenuProtocol::learnMIDICC);
}

// MARK: the actions

void handleShortcutMenuItem(const std::shared_ptr<appkit::MenuItem>& sender) {
    const auto button = stageButtonOf(sender);
    if (!button) return;
    if (isClearTitle(sender->title())) {
        shortcutManager().removeShortcut(button->shortcutId());
        modelController().refresh(true);
        sendPresetGUIUpdate();
        return;
    }
    const auto table = tableOf(button);
    if (!table) return;
    // The completion goes into a row that the table itself holds, so it refers to the table
    // weakly; a strong pointer would let the two keep each other alive. The button is held
    // strongly, since it leaves the table's list while the recorder row stands in for it.
    const std::weak_ptr<CustomTableView> weakTable = table;
    recordShortcutInRow(table, button, [button, weakTable](std::shared_ptr<KeyShortcut> shortcut, std::size_t row) {
        finishShortcutRecording(shortcut, button, weakTable, row);
    });
}

void handleMIDIMenuItem(const std::shared_ptr<appkit::MenuItem>& sender) {
    if (const auto button = stageButtonOf(sender)) learnOrClearMIDI(button, sender->title());
}

void finishShortcutRecording(const std::shared_ptr<KeyShortcut>& shortcut, const std::shared_ptr<CustomButton>& button,
                             const std::weak_ptr<CustomTableView>& table, std::size_t row) {
    // The binding is settled first, so it is kept and registered even when the table has gone and
    // the button cannot be put back.
    applyRecordedShortcut(shortcut, *button);
    putButtonBackInRow(table, button, row);
    shortcutManager().registerShortcuts();
}

void finishMIDILearn(const std::shared_ptr<ShortcutNotification>& notification, const std::weak_ptr<CustomButton>& weakButton) {
    // The button may have gone while the learning waited. Only its own steps are skipped then;
    // labels, window and engine are still brought up to date.
    if (auto button = weakButton.lock()) {
        button->setShortcutBinding(notification);
        button->setMidiPacket(notification ? notification->midiPacket : nullptr);
    }
    for (const auto& row : buttonsOfTables(chainTables())) row->updateShortcutLabel();
    if (auto button = weakButton.lock()) button->setCanPulse(false);
    modelController().refresh(true);
    sendPresetGUIUpdate();
}

// MARK: shared steps

void recordShortcutInRow(const std::shared_ptr<CustomTableView>& table, const std::shared_ptr<CustomButton>& button,
                         RowShortcutCompletion completion) {
    const auto buttons = table->tableButtons();
    const auto found = std::find(buttons.begin(), buttons.end(), button);
    if (found == buttons.end()) return;
    // The row is counted among the shown buttons but used on containerButtons. With rows A, B, C
    // and button B it is 1: erasing B leaves A, C, and inserting at 1 gives A, recorder, C. The
    // min below keeps the position valid when containerButtons is the shorter list.
    const auto row = static_cast<std::size_t>(found - buttons.begin());

    auto recorder = ShortcutTableButton::initForButton(
        button, [row, completion = std::move(completion)](std::shared_ptr<KeyShortcut> shortcut) { completion(std::move(shortcut), row); });
    auto rows = table->containerButtons;
    std::erase(rows, button);
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(row, rows.size())), std::move(recorder));
    table->setContainerButtons(std::move(rows));
    table->reloadData();
}

void applyRecordedShortcut(const std::shared_ptr<KeyShortcut>& shortcut, CustomButton& button) {
    auto& registry = shortcutManager();
    if (shortcut) {
        button.setShortcutBinding(registry.registerShortcutNotification(button.shortcutListener(), shortcut, nullptr, currentPreset()->id));
    } else {
        guiLog("*User* shortCutValidator:: delete shortcut");
        if (const auto binding = button.shortcutBinding()) {
            // A binding may hold a MIDI message and no key, so the key is unregistered only if
            // there is one; the binding itself is removed in both cases.
            if (binding->shortcut) registry.monitor().unregisterShortcut(*binding->shortcut);
            registry.removeShortcutNotification(*binding);
        }
    }
    shortcutRecordingActive() = false;
    sendPresetGUIUpdate();
}

void putButtonBackInRow(const std::weak_ptr<CustomTableView>& weakTable, const std::shared_ptr<CustomButton>& button,
                        std::size_t row) {
    const auto table = weakTable.lock();
    if (!table) return;
    auto& rows = table->containerButtons;
    // A list rebuilt meanwhile may hold the button already, or be shorter.
    if (std::find(rows.begin(), rows.end(), button) != rows.end()) return;
    if (row < rows.size()) {
        // Overwriting instead of inserting makes the recorder row vanish in the same step: A,
        // recorder, C with row 1 becomes A, B, C.
        rows[row] = button;
    } else {
        rows.push_back(button);
    }
    table->reloadData();
}

void learnOrClearMIDI(const std::shared_ptr<CustomButton>& button, const std::string& senderTitle) {
    auto& registry = shortcutManager();
    if (isClearTitle(senderTitle)) {
        registry.removeShortcut(button->shortcutId());
        // Queued: it runs after this action returned and after the engine was told.
        fnd::DispatchQueue::main().async([] { modelController().refresh(true); });
        sendPresetGUIUpdate();
        return;
    }
    button->startPulse();
    // The handler stays with the shared registry until a message arrives, so a weak pointer keeps
    // it from holding on to the button of a stage removed meanwhile.
    const std::weak_ptr<CustomButton> weakButton = button;
    registry.registrationHandler = ShortcutManager::midiLearn(
        button->shortcutListener(), [weakButton](const auto& binding) { finishMIDILearn(binding, weakButton); });
}
