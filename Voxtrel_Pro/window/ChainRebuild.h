// The rows of a chain table made to match a chain: the current preset's chain in the effects
// table, or a splitter branch or mid/side sub-chain in its nested table. Rows of stages still in
// the chain are kept (their state, animations and nested tables survive), the others are
// finished and dropped, new stages get new rows, and the rows follow the stages' positions in
// the current preset; an empty chain shows a placeholder row, and the effects table ends with
// the main output row. Only the table's list of rows changes: the caller reloads the table, as a
// rule through the model controller's refresh. Main queue only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ButtonTypes.h"
#include "model/CustomButton.h"
#include "model/CustomTableView.h"

class CustomContainer;
class MSGraph;
class PluginSettings;
class PresetStruct;
class SubGraph;

// What a stage kind's row is: whether a row found for a stage of the kind may stay its row, and
// how a new one is made. `kept`, when set, runs on a row found and kept for the stage (a
// splitter or mid/side row reloads its nested table there; a new one loaded it when made);
// `chosen`, when set, then runs on the row the stage ends up with, kept or new.
struct ChainRowKind {
    bool (*fits)(CustomButton& row);
    std::shared_ptr<CustomButton> (*make)(PluginSettings& stage);
    void (*kept)(CustomButton& row) = nullptr;
    void (*chosen)(CustomButton& row, PluginSettings& stage) = nullptr;
};

// The row kind of a stage kind. Kinds without a row class of their own get a plain row that no
// rebuild keeps.
const ChainRowKind& chainRowKind(subButtonType kind);

// Rebuilds the table's rows from the preset's chain. Nothing without a table.
void rebuildTableFromPreset(const std::shared_ptr<PresetStruct>& preset, const std::shared_ptr<CustomTableView>& table);
// The same for a splitter branch or a mid/side sub-chain, in the graph's nested table.
void rebuildTableFromGraph(const std::shared_ptr<SubGraph>& graph, const std::shared_ptr<CustomTableView>& table);
void rebuildTableFromGraph(const std::shared_ptr<MSGraph>& graph, const std::shared_ptr<CustomTableView>& table);

// Finds or makes the row of one stage, sets it up for the stage and the chain with that storage
// id, and makes sure the table lists it. A found row that does not fit the stage's kind is
// finished and leaves the table: no stage has two rows.
std::shared_ptr<CustomButton> makeChainButton(const std::shared_ptr<PluginSettings>& stage,
                                              const std::shared_ptr<CustomTableView>& table,
                                              const std::string& storageID);

// Gives the splitter and mid/side rows their nested tables, made as the window's tables are;
// such a table rebuilds its rows as above (rebuildFromGraph). Start-up calls it.
void installNestedChainTables();

// The index of the first container whose table is the table; none when no container's is.
std::optional<std::size_t> containerIndexForTable(const std::vector<std::shared_ptr<CustomContainer>>& containers,
                                                  const CustomTableView& table);
