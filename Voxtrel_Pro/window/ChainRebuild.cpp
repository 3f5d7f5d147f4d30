#include "window/ChainRebuild.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "buttons/AudioInButton.h"
#include "buttons/AudioOutButton.h"
#include "buttons/CustomButtonNeighbours.h"
#include "buttons/DelayButton.h"
#include "buttons/GainButton.h"
#include "buttons/MSButton.h"
#include "buttons/MainOutputButton.h"
#include "buttons/PluginButton.h"
#include "buttons/QtCustomButton.h"
#include "buttons/RecorderButton.h"
#include "buttons/SplitterButton.h"
#include "buttons/StageBypass.h"
#include "buttons/StereoMonoButton.h"
#include "buttons/UnreadableStageButton.h"
#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/foundation/Dispatch.h"
#include "window/CustomContainer.h"
#include "window/QtCustomTableView.h"

namespace {

using Rows = std::vector<std::shared_ptr<CustomButton>>;

// MARK: row kinds

// A row of exactly this class (a subclass is another kind of row).
template <class Row>
bool isExactly(CustomButton& row) {
    return typeid(row) == typeid(Row);
}

// A row of this class or of one derived from it.
template <class Row>
bool isA(CustomButton& row) {
    return dynamic_cast<Row*>(&row) != nullptr;
}

// makeChainButton gives each row it makes its stage menu at once.
template <class Row>
std::shared_ptr<CustomButton> newRow(PluginSettings&) {
    return makeRowWithoutStageMenu<Row>();
}

bool never(CustomButton&) { return false; }

// The rows of a nested chain are made with their stage and reload their table when kept; a
// splitter row then takes the stage's open state again.
template <class Row>
std::shared_ptr<CustomButton> newNestedChainRow(PluginSettings& stage) {
    return Row::initWithPlugin(stage);
}
template <class Row>
void reloadNestedChain(CustomButton& row) {
    static_cast<Row&>(row).loadSubGraphTable();
}
void takeOpenState(CustomButton& row, PluginSettings& stage) {
    static_cast<SplitterButton&>(row).setTableShowing(stage.tableShowing);
}

// A kind the menus never make: a plain row, made anew on every rebuild.
const ChainRowKind kOtherKind{never, newRow<QtCustomButton>};
// A stage its preset file held unreadable, whatever kind it reads as.
const ChainRowKind kUnreadableRow{isExactly<UnreadableStageButton>, newRow<UnreadableStageButton>};

const std::map<subButtonType, ChainRowKind>& rowKinds() {
    static const std::map<subButtonType, ChainRowKind> kinds{
        {subButtonType::inputTrim, {isA<GainButton>, newRow<GainButton>}},
        {subButtonType::audioInPlugin, {isA<AudioInButton>, newRow<AudioInButton>}},
        // Any output row stays an audio output's row.
        {subButtonType::audioOut, {isA<OutputButton>, newRow<AudioOutButton>}},
        {subButtonType::stereoMono, {isA<StereoMonoButton>, newRow<StereoMonoButton>}},
        {subButtonType::delay, {isA<DelayButton>, newRow<DelayButton>}},
        {subButtonType::none, {isA<PluginButton>, newRow<PluginButton>}},
        {subButtonType::splitter,
         {isA<SplitterButton>, newNestedChainRow<SplitterButton>, reloadNestedChain<SplitterButton>, takeOpenState}},
        {subButtonType::ms, {isA<MSButton>, newNestedChainRow<MSButton>, reloadNestedChain<MSButton>}},
        {subButtonType::recorder, {isA<RecorderButton>, newRow<RecorderButton>}},
    };
    return kinds;
}

// MARK: the list of rows

void appendRow(CustomTableView& table, std::shared_ptr<CustomButton> row) { table.appendContainerButton(std::move(row)); }

// A table's rows as a rebuild finds them: the first row of each stage id, and every row the table
// lists. A chain of thousands of stages then finds each row without walking the list.
struct TableRows {
    std::unordered_map<std::string, std::shared_ptr<CustomButton>> byStageID;
    std::unordered_set<const CustomButton*> listed;

    explicit TableRows(const CustomTableView& table) {
        for (const auto& row : table.tableButtons()) {
            byStageID.emplace(row->associatedPluginID, row);
            listed.insert(row.get());
        }
    }
};

std::shared_ptr<CustomButton> makeChainButton(const std::shared_ptr<PluginSettings>& stage,
                                              const std::shared_ptr<CustomTableView>& table,
                                              const std::string& storageID, TableRows& rows);

// The chain's rows, kept, made and ordered; `mainOutput` is the preset's main-output shortcut
// pair, none for a graph.
void rebuild(PluginStorage& chain, const ShortcutWrapper* mainOutput, bool isPreset,
             const std::shared_ptr<CustomTableView>& table) {
    if (!table) return;
    // Every new row looks its stage up for its title.
    const StageLookupScope lookups;
    // A list that cannot be read as stages counts as empty.
    const PluginList stages = pluginsOfStorage(chain);
    std::set<std::string> ids;
    for (const auto& stage : stages) ids.insert(stage->id);

    Rows kept, dropped;
    for (const auto& row : table->tableButtons()) (ids.count(row->associatedPluginID) ? kept : dropped).push_back(row);
    table->setContainerButtons(kept);
    finishRemovedRows(std::move(dropped));

    TableRows rows(*table);
    for (const auto& stage : sortedByPluginPosition(stages)) makeChainButton(stage, table, chain.storageID, rows);

    // Positions come from the current preset, whatever chain is shown: a previewed preset's
    // stages that the current one lacks keep the order they were laid out in.
    std::unordered_map<std::string, std::int64_t> positions;
    if (const auto& current = currentPreset()) {
        for (const auto& stage : allPlugins(*current)) {
            if (stage) positions.emplace(stage->id, stage->pluginPosition);
        }
    }
    auto position = [&](const std::shared_ptr<CustomButton>& row) -> std::int64_t {
        const auto found = positions.find(row->associatedPluginID);
        return row->associatedPluginID.empty() || found == positions.end() ? 0 : found->second;
    };
    // Each row's position looked up once, not once per comparison; the rows mostly come in order
    // already (made in it, or kept from the last rebuild), and then a sort would keep them as
    // they are.
    Rows ordered = table->tableButtons();
    std::vector<std::pair<std::int64_t, std::size_t>> keyed;
    keyed.reserve(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) keyed.emplace_back(position(ordered[i]), i);
    const auto byPosition = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(keyed.begin(), keyed.end(), byPosition)) {
        std::stable_sort(keyed.begin(), keyed.end(), byPosition);
        Rows sorted;
        sorted.reserve(ordered.size());
        for (const auto& entry : keyed) sorted.push_back(std::move(ordered[entry.second]));
        ordered = std::move(sorted);
    }
    table->setContainerButtons(std::move(ordered));

    if (stages.empty()) appendRow(*table, makeRow<QtCustomButton>());

    if (table != mainWindowEffectsTable()) return;
    auto output = makeRow<MainOutputButton>();
    output->setShortcutId(isPreset && mainOutput ? mainOutput->mainButtonID : newIdentifier());
    if (BlankButton* bypass = output->bypassButton()) {
        bypass->setShortcutId(isPreset && mainOutput ? mainOutput->secondaryButtonID : newIdentifier());
    }
    appendRow(*table, output);
    output->associatedPluginID = newIdentifier();
}

}  // namespace

const ChainRowKind& chainRowKind(subButtonType kind) {
    const auto& kinds = rowKinds();
    const auto found = kinds.find(kind);
    return found == kinds.end() ? kOtherKind : found->second;
}

void rebuildTableFromPreset(const std::shared_ptr<PresetStruct>& preset, const std::shared_ptr<CustomTableView>& table) {
    if (!preset) return;
    rebuild(*preset, preset->mainOutputShortcut.get(), true, table);
}

void rebuildTableFromGraph(const std::shared_ptr<SubGraph>& graph, const std::shared_ptr<CustomTableView>& table) {
    if (graph) rebuild(*graph, nullptr, false, table);
}

void rebuildTableFromGraph(const std::shared_ptr<MSGraph>& graph, const std::shared_ptr<CustomTableView>& table) {
    if (graph) rebuild(*graph, nullptr, false, table);
}

std::shared_ptr<CustomButton> makeChainButton(const std::shared_ptr<PluginSettings>& stage,
                                              const std::shared_ptr<CustomTableView>& table,
                                              const std::string& storageID) {
    if (!table) return nullptr;
    TableRows rows(*table);
    return makeChainButton(stage, table, storageID, rows);
}

namespace {

std::shared_ptr<CustomButton> makeChainButton(const std::shared_ptr<PluginSettings>& stage,
                                              const std::shared_ptr<CustomTableView>& table,
                                              const std::string& storageID, TableRows& rows) {
    if (!stage || !table) return nullptr;
    const auto& current = currentPreset();
    if (stage->shortcuts) {
        shortcutManager().addShortcuts(*stage->shortcuts, current ? std::optional(current->id) : std::nullopt);
    }

    const auto indexed = rows.byStageID.find(stage->id);
    const std::shared_ptr<CustomButton> found = indexed == rows.byStageID.end() ? nullptr : indexed->second;

    if (stage->subType == subButtonType::ms && !stage->msGraph) stage->msGraph = std::make_shared<MSGraph>();
    const ChainRowKind& kind = stage->unreadableEntry ? kUnreadableRow : chainRowKind(stage->subType);
    std::shared_ptr<CustomButton> button;
    if (found && kind.fits(*found)) {
        button = found;
        if (kind.kept) kind.kept(*button);
    } else {
        if (found) {
            Rows others = table->containerButtons;
            std::erase(others, found);
            table->setContainerButtons(std::move(others));
            rows.listed.erase(found.get());
            finishRemovedRows({found});
        }
        {
            const NewRowPlace place(table->rowHolder(), stage->id, stage->associatedPresetID);
            button = kind.make(*stage);
        }
        rows.byStageID[stage->id] = button;
    }
    if (kind.chosen) kind.chosen(*button, *stage);

    button->_title = stage->pluginName;
    button->showTitle(button->_title);
    button->associatedPluginID = stage->id;
    button->associatedPresetID = stage->associatedPresetID;
    button->associatedPluginStorageID = storageID;
    // A plug-in stage's menu. The row classes make their own on opening, so theirs builds its items
    // only if it is ever opened: a chain of thousands of rows builds no menus. A plain row (of a
    // kind the menus never make) opens this very menu.
    const auto items = isExactly<QtCustomButton>(*button) ? StageMenuItems::builtNow : StageMenuItems::builtOnOpening;
    button->setViewMenu(customButtonNeighbours().makePluginPopupMenu(storageID, stage->id, pluginStageMenuFlags(), items));
    button->updateShortcutLabel();
    button->setButtonAlpha(1.0);
    QtCustomButton* row = chainRow(button.get());
    if (row) row->p_associatedTableView = table;

    if (const auto& shortcuts = stage->shortcuts) {
        button->setShortcutId(shortcuts->mainButtonID);
        button->setMidiPacket(shortcuts->mainButtonMidiPacket);
        if (row) {
            row->setBypassShortcut(shortcuts->secondaryButtonID, shortcuts->secondaryButtonMidiPacket);
        } else if (BlankButton* bypass = button->bypassButton()) {
            bypass->setShortcutId(shortcuts->secondaryButtonID);
            bypass->myMidiPacket = shortcuts->secondaryButtonMidiPacket;
        }
    }
    if (row) row->refreshTitle();

    if (rows.listed.insert(button.get()).second) appendRow(*table, button);
    return button;
}

}  // namespace

void installNestedChainTables() {
    auto& rows = customButtonNeighbours();
    rows.makeSubGraphTable = [] { return std::shared_ptr<CustomTableView>(std::make_shared<QtCustomTableView>(appkit::Rect{})); };
}

std::optional<std::size_t> containerIndexForTable(const std::vector<std::shared_ptr<CustomContainer>>& containers,
                                                  const CustomTableView& table) {
    for (std::size_t i = 0; i < containers.size(); ++i) {
        if (containers[i] && containers[i]->tableView.get() == &table) return i;
    }
    return std::nullopt;
}
