/*
 * Builds a stage's context menu from a list of flags, lists the installed audio units by maker or
 * as flat search results, and carries out the choices. Opening starts the shared key monitor,
 * rebuilds the items and queues the focus for the search field; typing then replaces only what
 * lies under the search row; closing stops the monitor and queues the emptying. searchValue picks
 * between the two listings, while filteredItems and currentSelectedRow serve the arrow keys. Flags
 * and ids have to be set before buildMenu, which reads them to make the items.
 */
#include "menus/PluginPopupMenu.h"

#include <QCollator>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "buttons/QtCustomButton.h"
#include "devices/Alerts.h"
#include "devices/PresetRemoval.h"
#include "engine/EngineIPC.h"
#include "menus/CustomSearchField.h"
#include "menus/MyMenuEventHandler.h"
#include "model/GuiLog.h"
#include "model/MSGraph.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Geometry.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shortcuts/MIDIListener.h"
#include "themes/BlankTextField.h"
#include "themes/ElementSizes.h"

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

// Six of the eight rows share kSampleDelay, so the description cannot tell these stages apart; the
// button type and subtype do. The array size has to follow the number of rows: with a size too
// large, the surplus entries would be zero-filled and could still match a flag.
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
    // The result points into the constant table, so it stays valid for the whole run; null means
    // that the flag stands for no built-in stage.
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
    // Matching goes by id, so the result is the list's own object even where the current preset is
    // a separate object with the same id.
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
    // Both kinds of inner chain are walked alike, and each inner stage is searched in turn. A
    // recorder in a mid/side stage that sits in a splitter branch is therefore found on the second
    // level. The stage passed in is not tested itself.
    for (const std::shared_ptr<PluginStorage>& graph : {std::static_pointer_cast<PluginStorage>(stage.subGraph),
                                                       std::static_pointer_cast<PluginStorage>(stage.msGraph)}) {
        if (!graph) continue;
        for (const auto& inner : pluginsOfStorage(*graph)) {
            if (inner->subType == subButtonType::recorder || holdsRecorder(*inner)) return true;
        }
    }
    return false;
}

// focusSearchField finds the search row by this tag, so no other item of the menu may carry it.
constexpr std::int64_t kSearchItemTag = 12345;
constexpr double kSearchFieldInset = 15;

// Names compare as the user's language orders them, ignoring letter case.
const QCollator& nameCollator() {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

bool containsIgnoringCase(const QString& text, const QString& part) { return text.contains(part, Qt::CaseInsensitive); }

}  // namespace

// MARK: construction

PluginPopupMenu::PluginPopupMenu(Passkey, const std::string& storageID)
    : Menu(""), PluginPopUpMenuProtocol("", storageID) {}

std::shared_ptr<PluginPopupMenu> PluginPopupMenu::initWithStorageID(const std::string& associatedPluginStorageID) {
    // The menu has to be owned by a shared pointer before any item is made, because the item
    // makers call shared_from_this to name it as the target.
    auto menu = std::make_shared<PluginPopupMenu>(Passkey{}, associatedPluginStorageID);
    // A menu whose items are built only when it opens hears of its opening from the start.
    menu->setDelegate(menu.get());
    menu->update();
    return menu;
}

std::shared_ptr<PluginPopUpMenuProtocol> PluginPopupMenu::roleTarget() {
    return std::static_pointer_cast<PluginPopupMenu>(shared_from_this());
}

std::shared_ptr<PluginPopUpMenuItem> PluginPopupMenu::makeItem(const std::string& title, const std::string& selector,
                                                               Action action) {
    auto item = std::make_shared<PluginPopUpMenuItem>(title, selector, associatedPluginID, associatedPluginStorageID);
    // Without an action the item gets no target here; makeAddItem relies on this and sets the
    // addPlugin action afterwards.
    if (action) item->setAction(selector, std::static_pointer_cast<PluginPopupMenu>(shared_from_this()), action);
    return item;
}

// MARK: building

void PluginPopupMenu::buildMenu() {
    setDelegate(this);
    removeAllItems();
    // The entries appear in the order of the flags, and a menu without flags ends up empty. The
    // whole menu is remade, so item pointers from before this call are no longer those of the
    // menu.
    for (const pluginMenuFlags flag : menuFlags.value_or(PluginMenuFlagList{})) addEntries(flag);
    // The search row is as wide as the finished menu; measuring a menu costs a Qt menu made
    // and thrown away, so it is measured once, not after every part added.
    if (searchConatinerView) layoutSearchField();

    // Every item acts for this menu's stage, those of submenus too.
    const auto adopt = [this](const std::shared_ptr<MenuItem>& entry) {
        if (auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(entry)) {
            item->indexOfPlugin = indexOfPlugin;
            item->associatedPluginID = associatedPluginID;
        }
    };
    // Two levels are enough, as the only submenus made here are the makers' unit lists. Separators
    // and the search row are not stage items and are passed over.
    for (const auto& entry : items()) {
        if (!std::dynamic_pointer_cast<PluginPopUpMenuItem>(entry)) continue;
        adopt(entry);
        if (const auto& submenu = entry->submenu()) {
            for (const auto& inner : submenu->items()) adopt(inner);
        }
    }
}

// Every entry that adds a stage: a utility stage, a unit, a maker of one unit.
std::shared_ptr<PluginPopUpMenuItem> PluginPopupMenu::makeAddItem(const std::string& title) {
    auto item = makeItem(title, "", nullptr);
    setAddPluginAction(item);
    return item;
}

void PluginPopupMenu::setAddPluginAction(const std::shared_ptr<MenuItem>& item) {
    item->setAction("addPlugin:", std::static_pointer_cast<PluginPopupMenu>(shared_from_this()), &PluginPopupMenu::addPlugin);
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
            // Without a MIDI device present the item is left out altogether, not shown disabled.
            if (!presentMidiDevices().empty()) addItem(makeMIDIItem());
            return;
        case pluginMenuFlags::search:
            addSearchRow();
            return;
        case pluginMenuFlags::plugins:
            buildPluginList();
            return;
        default:
            break;
    }
    // Flags not handled above are looked up in the utility table, and one that is not there adds
    // nothing. A new built-in stage thus needs a table row but no case of its own.
    const UtilityEntry* entry = utilityEntry(flag);
    if (!entry) return;
    auto item = makeAddItem(fnd::localized(entry->title, "Plugin Menu Strings"));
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
    // The check mark comes from the stage in the preset list, the same object that addToTouchBar
    // changes, so the mark and the toggle agree.
    item->setState(stage && stage->touchBarEnabled ? ControlStateValue::on : ControlStateValue::off);
    addItem(item);
}

std::vector<std::shared_ptr<CustomButton>> PluginPopupMenu::chainButtonsOfTables(
    const std::vector<std::shared_ptr<CustomTableView>>& tables) {
    return buttonsOfTables(tables);
}

// MARK: life cycle

void PluginPopupMenu::menuWillOpen(appkit::Menu&) {
    auto self = std::static_pointer_cast<PluginPopupMenu>(shared_from_this());
    auto& monitor = pluginMenuKeyMonitor();
    // The monitor starts before the block is set, and from then on keys reach this menu. The
    // block's strong pointer keeps the menu alive until stopMonitor drops it on closing.
    monitor.startMonitor();
    // The monitor holds the menu until it closes.
    monitor.eventCaputured = [self](const appkit::Event& event) { self->handleMenuKey(&event); };
    open_ = true;
    // The search text is cleared before building, so that each opening starts with the full list
    // by maker and not with the results of the last search.
    searchValue.clear();
    buildMenu();
    // The focus waits for a later turn of the main queue, as the menu is still on its way to
    // opening during this callback.
    fnd::DispatchQueue::main().async([weak = std::weak_ptr<PluginPopupMenu>(self)] {
        // A menu that closed, or went, before this turn is left alone.
        if (auto menu = weak.lock(); menu && menu->open_) menu->focusSearchField();
    });
}

void PluginPopupMenu::menuDidClose(appkit::Menu&) {
    open_ = false;
    fnd::DispatchQueue::main().async([weak = std::weak_ptr<PluginPopupMenu>(
                                          std::static_pointer_cast<PluginPopupMenu>(shared_from_this()))] {
        auto menu = weak.lock();
        if (!menu) return;
        menu->removeAllItems();
        if (menu->open_) return;
        // A closed menu keeps no copy of the catalogue: every opening lists it afresh.
        menu->filteredItems.clear();
        // Swapping with an empty vector gives the memory back, whereas clear() would keep the
        // capacity for the whole catalogue.
        std::vector<CustomAVComponent>().swap(menu->unitsToDisplay);
    });
    pluginMenuKeyMonitor().stopMonitor();
    currentSelectedRow.reset();
}

bool PluginPopupMenu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, QPointF location, QWidget* view) {
    Menu::popUpMenuPositioningItem(item, location, view);
    return true;
}

// MARK: the unit list and its search

void PluginPopupMenu::addSearchRow() {
    auto item = std::make_shared<MenuItem>();
    auto container = std::make_shared<QWidget>();
    container->resize(static_cast<int>(appkit::rounded(elementSize(ElementSize::buttonWidth))),
                      static_cast<int>(appkit::rounded(elementSize(ElementSize::buttonHeight))));
    // The container is the field's Qt parent and deletes it, so the field is valid only as long as
    // the container. The item and searchConatinerView both hold the container.
    auto* field = new CustomSearchField(container.get());
    field->setFrame(false);  // no focus ring
    field->setDelegate(std::static_pointer_cast<PluginPopupMenu>(shared_from_this()));
    field->setAutoFillBackground(false);
    field->setStyleSheet(QStringLiteral("background: transparent"));
    field->setSendsSearchStringImmediately(false);
    item->setView(container);
    item->setTag(kSearchItemTag);
    searchItem = item;
    searchConatinerView = container;
    searchField = field;
    addItem(item);
    // controlTextDidChange counts on exactly this one separator below the search row when it works
    // out where the replaceable part starts.
    addItem(MenuItem::separatorItem());
    field->move(static_cast<int>(kSearchFieldInset), 0);
}

void PluginPopupMenu::layoutSearchField() {
    // One inset is kept on the left and one on the right. For a menu 300 wide the container
    // becomes 285 and the field 270; placed at 15, the field ends at 285, the container's edge.
    const double width = size().width();
    const int height = static_cast<int>(appkit::rounded(elementSize(ElementSize::buttonHeight)));
    if (searchConatinerView) {
        searchConatinerView->resize(static_cast<int>(appkit::rounded(width - kSearchFieldInset)), height);
    }
    if (searchField) searchField->resize(static_cast<int>(appkit::rounded(width - 2 * kSearchFieldInset)), height);
}

void PluginPopupMenu::buildPluginList() {
    const auto& catalogue = installedAudioUnits();
    // An empty search shows the whole catalogue grouped by maker. Otherwise a unit stays if its
    // name or its maker's name contains the text, so typing a maker's name brings up all its
    // units.
    const bool searching = !searchValue.empty();
    if (!searching) {
        unitsToDisplay = catalogue;
    } else {
        const QString search = QString::fromStdString(searchValue);
        unitsToDisplay.clear();
        for (const auto& unit : catalogue) {
            if (containsIgnoringCase(QString::fromStdString(unit.name), search) ||
                containsIgnoringCase(QString::fromStdString(unit.manufacturerName), search)) {
                unitsToDisplay.push_back(unit);
            }
        }
    }

    // Each maker's units, by exact name, in catalogue order; the makers in order of appearance.
    std::vector<std::string> makers;
    // The lists hold positions in unitsToDisplay, and names runs parallel to it, so unitsToDisplay
    // must not change until the items are made. Grouping goes by exact spelling while sorting
    // ignores case: "Abc" and "ABC" are two makers that stand side by side.
    std::unordered_map<std::string, std::vector<std::size_t>> unitsOfMaker;
    for (std::size_t i = 0; i < unitsToDisplay.size(); ++i) {
        auto [it, added] = unitsOfMaker.try_emplace(unitsToDisplay[i].manufacturerName);
        if (added) makers.push_back(unitsToDisplay[i].manufacturerName);
        it->second.push_back(i);
    }
    // Every name is converted once, not at each of the sort's comparisons.
    const QCollator& collator = nameCollator();
    std::vector<QString> names;
    names.reserve(unitsToDisplay.size());
    for (const auto& unit : unitsToDisplay) names.push_back(QString::fromStdString(unit.name));
    std::vector<QString> makerNames;
    makerNames.reserve(makers.size());
    for (const auto& maker : makers) makerNames.push_back(QString::fromStdString(maker));
    std::vector<std::size_t> makerOrder(makers.size());
    for (std::size_t i = 0; i < makerOrder.size(); ++i) makerOrder[i] = i;
    // Every maker goes in at the same index, so the last one made shows first: made from Z to
    // A, they show A to Z, makers that compare equal in catalogue order.
    std::stable_sort(makerOrder.begin(), makerOrder.end(),
                     [&](std::size_t a, std::size_t b) { return collator.compare(makerNames[a], makerNames[b]) < 0; });
    // Reversing the finished order, rather than sorting downwards, is what keeps equal makers in
    // catalogue order. For a catalogue order B, A, C the sort gives A, B, C and the reversal C, B,
    // A; inserting each at the same index then shows A, B, C.
    std::reverse(makerOrder.begin(), makerOrder.end());

    const int insertionIndex = numberOfItems();
    // A maker named like an entry above the list is left out.
    std::unordered_set<std::string> titlesAbove;
    for (const auto& entry : items()) titlesAbove.insert(entry->title());
    // This list is filled only while searching, so in the listing by maker the arrow keys find no
    // row to highlight.
    filteredItems.clear();
    std::vector<std::size_t> results;  // while searching: the matching units, in the order made
    for (const std::size_t m : makerOrder) {
        const std::string& maker = makers[m];
        auto& units = unitsOfMaker[maker];
        std::stable_sort(units.begin(), units.end(),
                         [&](std::size_t a, std::size_t b) { return collator.compare(names[a], names[b]) < 0; });
        if (titlesAbove.count(maker) != 0) continue;
        // Search results get no maker level: the units are only collected here and become items of
        // the menu itself after the loop.
        if (searching) {
            results.insert(results.end(), units.begin(), units.end());
            continue;
        }
        auto makerItem = std::make_shared<PluginPopUpMenuItem>(maker, "", associatedPluginID, associatedPluginStorageID);
        insertItem(makerItem, insertionIndex);
        auto submenu = std::make_shared<appkit::Menu>();
        submenu->setAutoenablesItems(false);
        makerItem->setSubmenu(submenu);
        for (const std::size_t unit : units) submenu->addItem(makeUnitItem(unitsToDisplay[unit]));
        // A maker of one unit adds it itself.
        if (units.size() == 1) {
            makerItem->componentDescription = unitsToDisplay[units.front()].audioComponentDescription;
            setAddPluginAction(makerItem);
        }
    }
    if (!searching) return;

    std::stable_sort(results.begin(), results.end(),
                     [&](std::size_t a, std::size_t b) { return collator.compare(names[a], names[b]) > 0; });
    // No more results than the screen shows: the last row says how many more matched.
    const std::size_t shown = searchResultsShown(results.size(), insertionIndex);
    for (std::size_t i = 0; i < shown; ++i) {
        auto item = makeUnitItem(unitsToDisplay[results[i]]);
        filteredItems.push_back(item);
        addItem(item);
    }
    if (shown < results.size()) {
        // This row goes into the menu but not into filteredItems, so the arrow keys stop at the
        // last real result.
        auto more = std::make_shared<appkit::MenuItem>(moreResultsTitle(results.size() - shown));
        more->setEnabled(false);
        addItem(more);
    }
}

std::shared_ptr<PluginPopUpMenuItem> PluginPopupMenu::makeUnitItem(const CustomAVComponent& unit) {
    auto item = makeAddItem(unit.name);
    item->componentDescription = unit.audioComponentDescription;
    item->setEnabled(true);
    return item;
}

std::size_t PluginPopupMenu::searchResultsShown(std::size_t results, int rowsAbove) {
    const int onScreen = appkit::menuItemsOnScreen();
    // With no known screen capacity every result is shown.
    if (onScreen <= 0) return results;
    // With 40 rows on screen and 5 above, 35 are left: 35 results all fit, while 50 show 34 and
    // leave the last row for "and 16 more". The lower bound of 2 guarantees a result besides that
    // row even when the entries above fill the screen.
    const auto rowsLeft = static_cast<std::size_t>(std::max(2, onScreen - rowsAbove));
    return results <= rowsLeft ? results : rowsLeft - 1;
}

std::string moreResultsTitle(std::size_t more) {
    return "\u2026and " + std::to_string(more) + " more";
}

void PluginPopupMenu::focusSearchField() {
    // A menu built without a search row has no item with this tag and is left as it is.
    const auto item = itemWithTag(kSearchItemTag);
    QWidget* view = item ? item->view().get() : nullptr;
    const auto subviews = view ? view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>{};
    auto* field = subviews.isEmpty() ? nullptr : dynamic_cast<appkit::SearchField*>(subviews.front());
    if (!field) return;
    const QString placeholder =
        QString::fromStdString(fnd::localized("Search Plugins", "Add plugin search field placeholder"));
    // The placeholder stands in the field as real text while it takes the focus, and is then
    // replaced by an empty text with the same words as its placeholder.
    field->setText(placeholder);
    field->becomeFirstResponder();
    field->setText(QString());
    field->setPlaceholderString(placeholder);
}

void PluginPopupMenu::controlTextDidChange(QObject* object) {
    auto* field = dynamic_cast<appkit::SearchField*>(object);
    if (!searchItem || !field) return;
    const int row = indexOfItem(searchItem);
    if (row < 0) return;  // the row left the menu: nothing below it to replace
    // Removal goes by item from a list taken beforehand, since indexes would shift with every row
    // removed.
    const auto items = this->items();
    // Two rows are skipped, the search row and its separator: with the search row at 3, removal
    // starts at 5. Everything from there on counts as the unit list, and the field stays in place
    // so that typing can go on.
    for (std::size_t i = static_cast<std::size_t>(row) + 2; i < items.size(); ++i) removeItem(items[i]);
    searchValue = field->text().toStdString();
    buildPluginList();
    // The new rows may have changed the menu's width, so the search row is fitted to it again.
    layoutSearchField();
}

void PluginPopupMenu::handleMenuKey(const appkit::Event* event) {
    if (!event) return;
    const auto results = static_cast<std::int64_t>(filteredItems.size());
    switch (event->keyCode) {
        case appkit::KeyCode::returnKey:
            // Without a highlighted item Return does nothing and the menu stays open.
            if (const auto highlighted = highlightedItem()) {
                performActionForItemAtIndex(indexOfItem(highlighted));
                cancelTracking();
            }
            return;
        case appkit::KeyCode::escape:
            guiLog("Esc");
            // The text is cleared before rebuilding, because buildPluginList reads it to choose
            // the listing; Escape thus brings back the list by maker.
            searchValue.clear();
            currentSelectedRow.reset();
            buildMenu();
            return;
        case appkit::KeyCode::downArrow: {
            // No selection counts as -1, so the first press goes to row 0. With 3 results the
            // presses give 0, 1, 2; the next reaches 3, is set back to 2 and leaves the highlight
            // alone. With no results the value returns to -1.
            std::int64_t row = currentSelectedRow.value_or(-1);
            row = row < 0 ? 0 : row + 1;
            currentSelectedRow = row;
            if (row >= results) {
                currentSelectedRow = results - 1;
                return;
            }
            highlightResult();
            return;
        }
        case appkit::KeyCode::upArrow: {
            // From row 2 the presses give 1, then 0, where it stays. With nothing selected yet,
            // the first press selects row 0 and highlights it if there is a result.
            std::int64_t row = currentSelectedRow.value_or(-1);
            if (row <= 0) {
                currentSelectedRow = 0;
                if (row == 0) return;
            } else {
                currentSelectedRow = row - 1;
            }
            // New search text can shorten the results without touching the selected row, so the
            // row is checked against the present count before it is used.
            if (*currentSelectedRow >= results) {
                currentSelectedRow = 0;
                return;
            }
            highlightResult();
            return;
        }
        default:
            return;
    }
}

void PluginPopupMenu::highlightResult() {
    // The index is not checked here: callers must have set a row from 0 up to, but not including,
    // the number of filtered items.
    highlightItem(filteredItems[static_cast<std::size_t>(*currentSelectedRow)]);
}

// MARK: actions

void PluginPopupMenu::removePlugin(const std::shared_ptr<MenuItem>& sender) {
    const auto entry = std::dynamic_pointer_cast<PluginPopUpMenuItem>(sender);
    if (!entry) return;
    const std::string stageID = entry->associatedPluginID;
    // A splitter or mid/side stage takes its recorders with it: not while they record.
    const auto preset = currentPreset();
    const auto stage = preset ? stageWithID(*preset, stageID) : nullptr;
    // Only stages that contain other stages are searched. The recording state is asked last, so a
    // splitter or mid/side stage without a recorder inside can go even during a recording.
    if (stage && (stage->subType == subButtonType::splitter || stage->subType == subButtonType::ms) &&
        holdsRecorder(*stage) && isRecordingActive()) {
        showAlert(fnd::localized("You need to stop the current recording session before removing this plugin.",
                                 "Recorder stop warning dialog"),
                  std::nullopt, false, fnd::localized("Cancel", "Cancel Button"), {});
        return;
    }
    // The row is released first, because it is looked up by the stage id in the tables and may be
    // gone once the stage has left the preset.
    releaseStageRow(stageID);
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
        // All stereo/mono stages are switched off before one is switched on, which leaves at most
        // one enabled. Choosing the item while it is checked ends after the switching off, so the
        // same item works as a toggle.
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
    // Identifiers are compared whole, including the part after the comma: "MacBookPro13,2" matches
    // and "MacBookPro13,1" does not.
    constexpr std::array<std::string_view, 4> kTouchBarModels{"MacBookPro13,2", "MacBookPro13,3", "MacBookPro14,2",
                                                              "MacBookPro14,3"};
    return std::find(kTouchBarModels.begin(), kTouchBarModels.end(), modelIdentifier) != kTouchBarModels.end();
}

bool isTouchBarModel() {
    // This system names no machine model ("hw.model" is not there to read), so no Touch Bar.
    return isTouchBarModel(std::string_view());
}
