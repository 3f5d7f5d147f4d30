#include "menus/PluginPopupMenu.h"

#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <array>

#include "buttons/QtCustomButton.h"
#include "devices/Alerts.h"
#include "devices/PresetRemoval.h"
#include "engine/EngineIPC.h"
#include "model/MSGraph.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shortcuts/MIDIListener.h"
#include "themes/BlankTextField.h"

using appkit::ControlStateValue;
using appkit::MenuItem;
using atb::fourCC;

namespace {

// The built-in stages a menu offers; the stage kind, not the description, decides what is made.
struct UtilityEntry {
    pluginMenuFlags flag;
    const char* title;
    atb::AudioComponentDescription description;
    myButtonType buttonType;
    subButtonType subType;
};

constexpr atb::AudioComponentDescription kSampleDelay{fourCC("aufx"), fourCC("sdly"), fourCC("appl"), 0, 0};
constexpr atb::AudioComponentDescription kMultichannelMixer{fourCC("aumx"), fourCC("mcmx"), fourCC("appl"), 0, 0};
constexpr atb::AudioComponentDescription kOwnDelay{fourCC("aufx"), fourCC("vxpt"), fourCC("QLMR"), 0, 0};

constexpr std::array<UtilityEntry, 8> kUtilityEntries{{
    {pluginMenuFlags::gain, "Gain", kSampleDelay, myButtonType::slider, subButtonType::inputTrim},
    {pluginMenuFlags::stereomono, "Stereo/Mono", kSampleDelay, myButtonType::buttonButton, subButtonType::stereoMono},
    {pluginMenuFlags::audioin, "Audio In", kMultichannelMixer, myButtonType::popUp, subButtonType::audioInPlugin},
    {pluginMenuFlags::audioout, "Audio Out", kSampleDelay, myButtonType::popUp, subButtonType::audioOut},
    {pluginMenuFlags::splitter, "Audio Splitter", kSampleDelay, myButtonType::buttonButton, subButtonType::splitter},
    {pluginMenuFlags::mswrapper, "M/S Wrapper", kSampleDelay, myButtonType::buttonButton, subButtonType::ms},
    {pluginMenuFlags::recorder, "Recorder", kSampleDelay, myButtonType::recorder, subButtonType::recorder},
    {pluginMenuFlags::delay, "Delay", kOwnDelay, myButtonType::buttonButton, subButtonType::delay},
}};

const UtilityEntry* utilityEntry(pluginMenuFlags flag) {
    const auto found = std::find_if(kUtilityEntries.begin(), kUtilityEntries.end(),
                                    [flag](const UtilityEntry& entry) { return entry.flag == flag; });
    return found == kUtilityEntries.end() ? nullptr : &*found;
}

subButtonType subTypeOf(const std::shared_ptr<CustomButton>& button) {
    const auto* row = dynamic_cast<const QtCustomButton*>(button.get());
    return row ? row->_subType : subButtonType::none;
}

// The preset of the list that is the current one; none when the list does not hold it.
std::shared_ptr<PresetStruct> listedCurrentPreset() {
    const auto& current = currentPreset();
    if (!current) return nullptr;
    for (const auto& preset : globalPresets()) {
        if (preset && preset->id == current->id) return preset;
    }
    return nullptr;
}

std::shared_ptr<PluginSettings> stageWithID(const PluginStorage& preset, const std::string& stageID) {
    for (const auto& stage : allPlugins(preset)) {
        if (stage && stage->id == stageID) return stage;
    }
    return nullptr;
}

// A recorder anywhere below the stage: in its splitter branch or its mid/side sub-chain.
bool holdsRecorder(const PluginSettings& stage) {
    for (const std::shared_ptr<PluginStorage>& graph : {std::static_pointer_cast<PluginStorage>(stage.subGraph),
                                                       std::static_pointer_cast<PluginStorage>(stage.msGraph)}) {
        if (!graph) continue;
        for (const auto& inner : pluginsOfStorage(*graph)) {
            if (inner->subType == subButtonType::recorder || holdsRecorder(*inner)) return true;
        }
    }
    return false;
}

}  // namespace

// MARK: construction

PluginPopupMenu::PluginPopupMenu(Passkey, const std::string& storageID)
    : Menu(""), PluginPopUpMenuProtocol("", storageID), unitsToDisplay(installedAudioUnits()) {}

std::shared_ptr<PluginPopupMenu> PluginPopupMenu::initWithStorageID(const std::string& associatedPluginStorageID) {
    auto menu = std::make_shared<PluginPopupMenu>(Passkey{}, associatedPluginStorageID);
    menu->update();
    return menu;
}

std::shared_ptr<PluginPopUpMenuProtocol> PluginPopupMenu::roleTarget() {
    return std::static_pointer_cast<PluginPopupMenu>(shared_from_this());
}

std::shared_ptr<PluginPopUpMenuItem> PluginPopupMenu::makeItem(const std::string& title, const std::string& selector,
                                                               Action action) {
    auto item = std::make_shared<PluginPopUpMenuItem>(title, selector, associatedPluginID, associatedPluginStorageID);
    if (action) item->setAction(selector, std::static_pointer_cast<PluginPopupMenu>(shared_from_this()), action);
    return item;
}

// MARK: building

void PluginPopupMenu::buildMenu() {
    setDelegate(this);
    removeAllItems();
    for (const pluginMenuFlags flag : menuFlags.value_or(PluginMenuFlagList{})) addEntries(flag);

    // Every item acts for this menu's stage, those of submenus too.
    const auto adopt = [this](const std::shared_ptr<MenuItem>& entry) {
        if (auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(entry)) {
            item->indexOfPlugin = indexOfPlugin;
            item->associatedPluginID = associatedPluginID;
        }
    };
    for (const auto& entry : items()) {
        if (!std::dynamic_pointer_cast<PluginPopUpMenuItem>(entry)) continue;
        adopt(entry);
        if (const auto& submenu = entry->submenu()) {
            for (const auto& inner : submenu->items()) adopt(inner);
        }
    }
}

void PluginPopupMenu::addEntries(pluginMenuFlags flag) {
    switch (flag) {
        case pluginMenuFlags::remove:
            addItem(makeItem(fnd::localized("Remove", "Remove Menu Title"), "removePlugin:", &PluginPopupMenu::removePlugin));
            return;
        case pluginMenuFlags::rename:
            addItem(makeItem(fnd::localized("Rename", "Rename Menu Title"), "renamePlugin:", &PluginPopupMenu::renamePlugin));
            return;
        case pluginMenuFlags::seperator:
            addItem(MenuItem::separatorItem());
            return;
        case pluginMenuFlags::touchbar:
            addTouchBarItem();
            return;
        case pluginMenuFlags::keyboardshortcut:
            addItem(makeShortcutItem());
            return;
        case pluginMenuFlags::midishortcut:
            if (!presentMidiDevices().empty()) addItem(makeMIDIItem());
            return;
        case pluginMenuFlags::search:
        case pluginMenuFlags::plugins:
            // The search row and the unit list come with the catalogue's list.
            return;
        default:
            break;
    }
    const UtilityEntry* entry = utilityEntry(flag);
    if (!entry) return;
    auto item = makeItem(fnd::localized(entry->title, "Plugin Menu Strings"), "addPlugin:", &PluginPopupMenu::addPlugin);
    item->componentDescription = entry->description;
    item->buttonType = entry->buttonType;
    item->subType = entry->subType;
    addItem(item);
}

void PluginPopupMenu::addTouchBarItem() {
    const auto buttons = chainButtonsOfTables(mainWindowTables());
    const auto button = std::find_if(buttons.begin(), buttons.end(),
                                     [this](const auto& b) { return b->associatedPluginID == associatedPluginID; });
    if (button == buttons.end() || subTypeOf(*button) != subButtonType::stereoMono || !isTouchBarModel()) return;
    auto item = makeItem(fnd::localized("Add To Touch Bar", "Plugin Menu Strings"), "addToTouchBar:",
                         &PluginPopupMenu::addToTouchBar);
    const auto preset = listedCurrentPreset();
    const auto stage = preset ? stageWithID(*preset, associatedPluginID) : nullptr;
    item->setState(stage && stage->touchBarEnabled ? ControlStateValue::on : ControlStateValue::off);
    addItem(item);
}

std::vector<std::shared_ptr<CustomButton>> PluginPopupMenu::chainButtonsOfTables(
    const std::vector<std::shared_ptr<CustomTableView>>& tables) {
    return buttonsOfTables(tables);
}

// MARK: life cycle

void PluginPopupMenu::menuWillOpen(appkit::Menu&) {
    searchValue.clear();
    buildMenu();
}

void PluginPopupMenu::menuDidClose(appkit::Menu&) {
    fnd::DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto menu = weak.lock()) menu->removeAllItems();
    });
    currentSelectedRow.reset();
}

bool PluginPopupMenu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, QPointF location, QWidget* view) {
    Menu::popUpMenuPositioningItem(item, location, view);
    return true;
}

// MARK: actions

void PluginPopupMenu::removePlugin(const std::shared_ptr<MenuItem>& sender) {
    const auto entry = std::dynamic_pointer_cast<PluginPopUpMenuItem>(sender);
    if (!entry) return;
    const std::string stageID = entry->associatedPluginID;
    // A splitter or mid/side stage takes its recorders with it: not while they record.
    const auto preset = currentPreset();
    const auto stage = preset ? stageWithID(*preset, stageID) : nullptr;
    if (stage && (stage->subType == subButtonType::splitter || stage->subType == subButtonType::ms) &&
        holdsRecorder(*stage) && isRecordingActive()) {
        showAlert(fnd::localized("You need to stop the current recording session before removing this plugin.",
                                 "Recorder stop warning dialog"),
                  std::nullopt, false, fnd::localized("Cancel", "Cancel Button"), {});
        return;
    }
    if (const auto button = stageButtonWithID(stageID)) {
        shortcutManager().removeShortcut(button->shortcutId());
        button->removeMenuTrackingObservers();
    }
    ::removePlugin(preset, stageID);
}

void PluginPopupMenu::renamePlugin(const std::shared_ptr<MenuItem>& sender) {
    const auto entry = std::dynamic_pointer_cast<PluginPopUpMenuItem>(sender);
    const auto button = entry ? stageButtonWithID(entry->associatedPluginID) : nullptr;
    if (!button) return;
    if (BlankTextField* field = button->titleTextField()) field->startEditing(button);
}

void PluginPopupMenu::addToTouchBar(const std::shared_ptr<MenuItem>& sender) {
    if (const auto preset = listedCurrentPreset()) {
        const auto stages = allPlugins(*preset);
        for (const auto& stage : stages) {
            if (stage && stage->subType == subButtonType::stereoMono) stage->touchBarEnabled = false;
        }
        for (const auto& button : chainButtonsOfTables({mainWindowEffectsTable()})) {
            auto* row = dynamic_cast<QtCustomButton*>(button.get());
            if (row && row->_subType == subButtonType::stereoMono) row->associatedTouchBarButton = nullptr;
        }
        if (sender && sender->state() == ControlStateValue::off) {
            if (const auto stage = stageWithID(*preset, associatedPluginID)) stage->touchBarEnabled = true;
        }
    }
    sharedEngineConnection()->sendPresetGUIUpdate();
}

// MARK: the Touch Bar

bool isTouchBarModel(std::string_view modelIdentifier) {
    constexpr std::array<std::string_view, 4> kTouchBarModels{"MacBookPro13,2", "MacBookPro13,3", "MacBookPro14,2",
                                                              "MacBookPro14,3"};
    return std::find(kTouchBarModels.begin(), kTouchBarModels.end(), modelIdentifier) != kTouchBarModels.end();
}

bool isTouchBarModel() {
    // This system names no machine model ("hw.model" is not there to read), so no Touch Bar.
    return isTouchBarModel(std::string_view());
}
