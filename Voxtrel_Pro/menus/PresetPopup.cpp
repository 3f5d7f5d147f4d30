/*
 * Builds one preset's context menu, refreshes it and carries out the commands that are not loading
 * rules. Construction has two stages: the constructor makes the fixed items, then build adds the
 * rest and points them at the menu. The title is the key to everything: update copies it into the
 * preset items, and the actions use that name to find the preset or its button. Only the shortcut
 * item holds a link to the button itself. Shortcut and MIDI titles come from the shared shortcut
 * registry, so they reflect its state at the last update.
 */
#include "menus/PresetPopup.h"

#include <algorithm>
#include <any>

#include "devices/Alerts.h"
#include "devices/PresetRemoval.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "menus/MenusNeighbours.h"
#include "menus/PluginPopUpMenuProtocol.h"
#include "model/PluginStorage.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Localized.h"
#include "shell/vxModelController.h"
#include "shortcuts/MIDIListener.h"
#include "themes/BlankTextField.h"
#include "window/CustomContainer.h"
#include "window/MainMenuWindow.h"
#include "window/PresetContainer.h"

using appkit::ControlStateValue;
using appkit::Menu;
using appkit::MenuItem;

namespace {

std::string presetString(const std::string& text) { return fnd::localized(text, "Preset Menu Strings"); }


// The preset an item acts on: the one its presetName names, else the menu's title.
std::string presetNameOf(const std::shared_ptr<MenuItem>& sender, const Menu& menu) {
    if (auto item = std::dynamic_pointer_cast<PresetMenuItem>(sender)) return item->presetName;
    return menu.title();
}

// The first button of the presets container whose title is the name; none when none has it.
std::shared_ptr<CustomButton> presetButtonTitled(const std::string& name) {
    for (const auto& button : mainWindowPresetsButtons()) {
        if (button && sameText(button->_title, name)) return button;
    }
    return nullptr;
}

// Looks for a registry entry filed under the id. With withMidiPacket set, only an entry that
// carries a MIDI packet counts; without it a key-only entry counts too. The update method asks the
// stricter question for the MIDI title and the wider one for the shortcut title.
bool hasBinding(const std::string& shortcutID, bool withMidiPacket) {
    const auto& bindings = shortcutManager().notifications;
    return std::any_of(bindings.begin(), bindings.end(), [&](const auto& binding) {
        return binding->shorcutID == shortcutID && (!withMidiPacket || binding->midiPacket);
    });
}

// Archiving a preset writes its shortcut records back from the registry; registering the
// shortcuts anew then makes a preset's new key shortcut fire at once, whichever preset it is.
void registerShortcutsOfPreset(const std::string& presetID) {
    for (const auto& preset : allPresetStructs()) {
        // The archived bytes are dropped, since the call is made only for its effect on the
        // preset's shortcut records. It has to come before registerShortcuts, which would
        // otherwise run with the records not yet written back.
        if (preset && sameText(preset->id, presetID)) fnd::KeyedArchiver::archivedData(fnd::Object(preset), false);
    }
    shortcutManager().registerShortcuts();
}

// The recorder row's completion for a preset: after the shared steps the engine hears of the
// change again and the preset's shortcuts are registered anew.
void finishPresetShortcutRecording(const std::shared_ptr<KeyShortcut>& shortcut, const std::shared_ptr<CustomButton>& button,
                                   const std::weak_ptr<CustomTableView>& weakTable, std::size_t index) {
    applyRecordedShortcut(shortcut, *button);
    putButtonBackInRow(weakTable, button, index);
    sharedEngineConnection()->sendPresetGUIUpdate();
    registerShortcutsOfPreset(button->associatedPresetID);
    modelController().refresh(false);
}

}  // namespace

// MARK: items

PresetMenuItem::PresetMenuItem(std::string title, std::string keyEquivalent)
    : MenuItem(std::move(title), std::move(keyEquivalent)) {}

const PresetMenuStrings& presetMenuString() {
    static const PresetMenuStrings strings{
        presetString("Load On Device Connection"),
        presetString("Load For The Current Sample Rate"),
        presetString("Set Sample Rate On Load"),
        presetString("Load Preset On Device Disconnection"),
    };
    return strings;
}

// MARK: construction

PresetPopup::PresetPopup(Passkey, const std::string& name)
    : Menu(name),
      defaultPresetItem(std::make_shared<PresetMenuItem>(presetString("Default / Launch Preset"))),
      autoLoadMenuItem(std::make_shared<MenuItem>(presetMenuString().loadOnDeviceConnection)),
      sampleRateAutoLoad(std::make_shared<MenuItem>(presetMenuString().loadForTheCurrentSampleRate)),
      setSampleRateOnLoad(std::make_shared<MenuItem>(presetMenuString().setSampleRateOnLoad)),
      loadPresetOnDisconnectMenuItem(std::make_shared<MenuItem>(presetMenuString().loadPresetOnDeviceDisconnection)),
      presetSubMenu(std::make_shared<Menu>()),
      rulesSubMenu(std::make_shared<Menu>()) {}

PresetPopup::~PresetPopup() = default;

std::shared_ptr<PresetPopup> PresetPopup::initWithPresetName(const std::string& name,
                                                             const std::shared_ptr<CustomButton>& button) {
    // The items cannot be built in the constructor: target calls shared_from_this, which works
    // only once a shared_ptr owns the menu. The private Passkey lets make_shared reach the public
    // constructor while keeping other code on this route.
    auto menu = std::make_shared<PresetPopup>(Passkey{}, name);
    menu->build(button);
    return menu;
}

void PresetPopup::target(MenuItem& item, const std::string& selector, Action action) {
    item.setAction(selector, std::static_pointer_cast<PresetPopup>(shared_from_this()), action);
}

std::shared_ptr<PresetMenuItem> PresetPopup::presetItem(const std::string& title, const std::string& selector,
                                                        Action action) {
    auto item = std::make_shared<PresetMenuItem>(title);
    // The parameter hides the method of the same name, so this-> is needed to get the menu's
    // title, the preset's name, and not the item's own text.
    item->presetName = this->title();
    // A null action leaves the item without a target, as for "Preset Rules", which only opens its
    // submenu.
    if (action) target(*item, selector, action);
    return item;
}

void PresetPopup::build(const std::shared_ptr<CustomButton>& button) {
    const std::string& name = title();
    defaultPresetItem->presetName = name;
    target(*defaultPresetItem, "setDefaultPreset:", &PresetPopup::setDefaultPreset);
    // Three rules share one action, which can tell them apart only by the sender. The
    // disconnection rule is left out because it opens a list of presets, and the items of that
    // list carry the action.
    for (const auto& rule : {autoLoadMenuItem, sampleRateAutoLoad, setSampleRateOnLoad}) {
        target(*rule, "setAutoLoad:", &PresetPopup::setAutoLoad);
    }

    shortCutItem = presetItem(assignShortcutTitle(), "createPresetShortcut:", &PresetPopup::createPresetShortcut);
    auto renameItem = presetItem(presetString(fnd::localized("Rename", "Rename Menu Title")), "renamePreset:",
                                 &PresetPopup::renamePreset);
    auto exportItem = presetItem(presetString("Export"), "exportPreset:", &PresetPopup::exportPreset);
    auto deleteItem = presetItem(fnd::localized("Delete", "Delete Button"), "deletePreset:", &PresetPopup::deletePreset);
    auto rulesItem = presetItem(presetString("Preset Rules"), {}, nullptr);
    rulesItem->setSubmenu(rulesSubMenu);

    addItem(renameItem);
    addItem(shortCutItem);
    // Made even when there is no MIDI source and it is not added to the menu, because update uses
    // it without a null check.
    midiCCItem = presetItem(assignMIDITitle(), "learnMIDICC:", &PresetPopup::learnMIDICC);
    if (!midiListener().getSourceNames().empty()) addItem(midiCCItem);

    // The cast gives the braced list a single element type; a PresetMenuItem pointer beside
    // MenuItem pointers would not compile in this loop.
    for (const auto& rule : {std::static_pointer_cast<MenuItem>(defaultPresetItem), autoLoadMenuItem, sampleRateAutoLoad,
                             setSampleRateOnLoad, loadPresetOnDisconnectMenuItem}) {
        rulesSubMenu->addItem(rule);
    }
    loadPresetOnDisconnectMenuItem->setSubmenu(presetSubMenu);
    // Every preset, the menu's own included, in list order, carrying its id.
    for (const auto& preset : allPresetStructs()) {
        auto item = std::make_shared<MenuItem>(preset->name);
        target(*item, "setLoadOnDeviceDisconnect:", &PresetPopup::setLoadOnDeviceDisconnect);
        item->setRepresentedObject(preset->id);
        presetSubMenu->addItem(item);
    }

    addItem(rulesItem);
    addItem(exportItem);
    addItem(MenuItem::separatorItem());
    addItem(deleteItem);
    // A weak link, since the button holds this menu as its view menu and a strong one back would
    // keep both alive for good. Users must lock it and cope with a button that is gone.
    shortCutItem->p_associatedButton = button;
}

std::shared_ptr<PresetPopup> presetPopupForButton(const std::shared_ptr<CustomButton>& button, double frameWidth) {
    std::string name;
    for (const auto& preset : allPresetStructs()) {
        // The match is by id, but only the name goes on into the menu. A null button matches no
        // preset and so also ends with the empty title.
        if (button && sameText(preset->id, button->associatedPresetID)) {
            name = preset->name;
            break;
        }
    }
    auto menu = PresetPopup::initWithPresetName(name, button);
    menu->setMinimumWidth(frameWidth);
    return menu;
}

// MARK: update

std::shared_ptr<CustomButton> PresetPopup::buttonShowingThisMenu() const {
    for (const auto& button : mainWindowPresetsButtons()) {
        // Compares the menu object itself, not its title, so this finds a button only once the
        // menu has been installed as that button's view menu. Until then the MIDI item reads as
        // unassigned and learnMIDICC does nothing.
        if (button && button->viewMenu().get() == this) return button;
    }
    return nullptr;
}

void PresetPopup::update() {
    // A binding of either kind under the button's id counts as a shortcut to clear.
    const auto shortcutButton = shortCutItem->p_associatedButton.lock();
    const bool bound = shortcutButton && hasBinding(shortcutButton->shortcutId(), false);
    shortCutItem->setTitle(bound ? clearShortcutTitle() : assignShortcutTitle());
    // The action is chosen from the title just set, so the words shown and the command run cannot
    // disagree. If the button is gone, bound is false and the item offers to assign.
    if (shortCutItem->title() == clearShortcutTitle()) {
        target(*shortCutItem, "removePresetShortcut:", &PresetPopup::removePresetShortcut);
    } else {
        target(*shortCutItem, "createPresetShortcut:", &PresetPopup::createPresetShortcut);
    }

    // Of the rules only the default preset item is a PresetMenuItem, so the other rules' ticks are
    // not cleared here. This pass must precede updateRuleCheckMarks, or it would wipe the tick
    // that call may give the default item.
    for (const Menu* menu : {static_cast<const Menu*>(this), static_cast<const Menu*>(rulesSubMenu.get())}) {
        for (const auto& item : menu->items()) {
            if (auto presetItem = std::dynamic_pointer_cast<PresetMenuItem>(item)) {
                presetItem->presetName = title();
                presetItem->setState(ControlStateValue::off);
            }
        }
    }

    updateRuleCheckMarks();

    target(*midiCCItem, "learnMIDICC:", &PresetPopup::learnMIDICC);
    const auto owner = buttonShowingThisMenu();
    // A button bound to a key but to no MIDI message shows "Clear Shortcut" above and still
    // "Assign MIDI" here. Once its binding has a MIDI packet, both items offer to clear.
    midiCCItem->setTitle(owner && hasBinding(owner->shortcutId(), true) ? clearMIDITitle() : assignMIDITitle());
}

// MARK: actions

void PresetPopup::renamePreset(const std::shared_ptr<MenuItem>& sender) {
    const auto button = presetButtonTitled(presetNameOf(sender, *this));
    if (!button) return;
    if (BlankTextField* field = button->titleTextField()) field->startEditing(button);
    button->_isHighlighted = false;
    button->sendHighlightFeedback();
}

void PresetPopup::createPresetShortcut(const std::shared_ptr<MenuItem>& sender) {
    const auto* window = mainWindowPort();
    const std::shared_ptr<CustomTableView> table = window ? window->presetsTableView() : nullptr;
    const auto item = std::dynamic_pointer_cast<PresetMenuItem>(sender);
    // Only the shortcut item has its button link set, so any other sender ends in the return
    // below.
    const auto button = item ? item->p_associatedButton.lock() : nullptr;
    if (!table || !button) return;
    const std::weak_ptr<CustomTableView> weakTable = table;
    // The callback keeps the button alive until recording is done but holds the table weakly, so a
    // recording under way does not prolong the table's life.
    recordShortcutInRow(table, button, [button, weakTable](std::shared_ptr<KeyShortcut> shortcut, std::size_t index) {
        finishPresetShortcutRecording(shortcut, button, weakTable, index);
    });
}

void PresetPopup::removePresetShortcut(const std::shared_ptr<MenuItem>& sender) {
    // While presetLoaded is false the command leaves the registry as it is and sends nothing.
    if (!sharedEngineConnection()->presetLoaded.load()) return;
    const auto button = presetButtonTitled(presetNameOf(sender, *this));
    if (!button) return;
    shortcutManager().removeShortcut(button->shortcutId());
    sharedEngineConnection()->sendPresetGUIUpdate();
    modelController().refresh(true);
}

void PresetPopup::learnMIDICC(const std::shared_ptr<MenuItem>& sender) {
    // The title is passed on because it is what tells assigning from clearing; it is the one the
    // last update set.
    if (const auto button = buttonShowingThisMenu()) learnOrClearMIDI(button, sender->title());
}

void PresetPopup::exportPreset(const std::shared_ptr<MenuItem>& sender) {
    // Every preset is stored in the presets folder first, not just the one being exported, and
    // this happens even if the panel is then cancelled.
    for (const auto& preset : allPresetStructs()) storePresetToDisk(preset, presetsFolderPath());

    const std::string name = presetNameOf(sender, *this);
    saveWindow = std::make_shared<appkit::SavePanel>(fnd::Rect{0, 0, 300, 300});
    saveWindow->setNameFieldStringValue(name);
    // The file written is <name>.plist: the panel's overwrite question must be about that file.
    saveWindow->setAllowedFileTypes({"plist"});
    // The menu's saveWindow owns the panel. A strong capture could make the panel own itself
    // through its own callback. If a later export has replaced the panel, the lock can fail and
    // nothing is written.
    std::weak_ptr<appkit::SavePanel> weakPanel = saveWindow;
    saveWindow->begin([weakPanel, name](appkit::ModalResponse response) {
        const auto panel = weakPanel.lock();
        if (response != appkit::kModalResponseOK || !panel || !panel->directoryURL()) return;
        // The preset is looked up again by name when the panel is answered, so one deleted or
        // renamed in the meantime is not exported.
        const auto source = presetManager().presetForName(name);
        if (!source) return;
        const auto copy = source->deepCopy();
        // Reading the copy back files fresh bindings under the preset's ids; the buttons take
        // them over, or the preset's key would no longer reach its button.
        shortcutManager().relinkButtons();
        // The chosen name goes on the copy, so the live preset keeps its own. It must be set
        // before storing, because the file is named after it: "Night" becomes Night.plist in the
        // chosen folder.
        copy->name = panel->nameFieldStringValue();
        storePresetToDisk(copy, fnd::fileURLString(*panel->directoryURL()));
    });
}

void PresetPopup::deletePreset(const std::shared_ptr<MenuItem>& sender) {
    const std::string name = presetNameOf(sender, *this);
    const std::string question =
        fnd::localized("Are you sure you want to delete", "Delete Preset: **Preset Name Follows**") + " " + name + "?";
    const auto response = showAlert(fnd::localized("Delete Preset", "Delete Preset: Warning"), question, true,
                                    fnd::localized("Cancel", "Cancel Button"), fnd::localized("OK", "OK Button"));
    // "Cancel" is the first button and "OK" the second, so only an explicit "OK" goes on to
    // delete; every other response leaves the preset alone.
    if (response != appkit::kAlertSecondButtonReturn) return;
    removePresetAndButton(name);
}
