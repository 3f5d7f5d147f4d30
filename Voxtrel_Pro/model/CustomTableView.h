// The table of chain buttons of one chain (effects, presets or a sub-chain), as far as the
// model reads it, and the list of the sub-chain tables that have been made. The tables are
// the user interface's. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/CustomButton.h"

class CustomTableView {
public:
    virtual ~CustomTableView() = default;

    bool awaitingUpdate = false;  // a drag waits for the engine's preset

    // The table's rows that are buttons, in row order.
    virtual std::vector<std::shared_ptr<CustomButton>> tableButtons() const = 0;
};

// (owner stage id, table) for every splitter or mid/side sub-chain table that has been made.
using SubGraphTableList = std::vector<std::pair<std::string, std::shared_ptr<CustomTableView>>>;
SubGraphTableList& subGraphTables();
