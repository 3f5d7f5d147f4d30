/*
 * Keeps the rows of a chain table and ends them when they or their table go. tearDown works on a
 * snapshot from tableButtons, which leaves out the empty entries. The sub-chain tables sit in one
 * process-wide list, from which removeSubGraphTables first moves an owner's tables out and then
 * tears them down.
 */
#include "model/CustomTableView.h"

#include <algorithm>

std::vector<std::shared_ptr<CustomButton>> CustomTableView::tableButtons() const {
    std::vector<std::shared_ptr<CustomButton>> buttons;
    std::copy_if(containerButtons.begin(), containerButtons.end(), std::back_inserter(buttons),
                 [](const auto& button) { return button != nullptr; });
    return buttons;
}

void CustomTableView::tearDown() {
    // A button may change the list while it is finished.
    const auto buttons = CustomTableView::tableButtons();
    for (const auto& button : buttons) button->prepareForRemoval();
    containerButtons.clear();
}

void finishRemovedRows(std::vector<std::shared_ptr<CustomButton>> rows) {
    // The list is the function's own copy, so empty entries can go without touching the caller's.
    std::erase(rows, nullptr);
    for (const auto& row : rows) {
        row->resignFirstResponder();
        row->prepareForRemoval();
    }
}

SubGraphTableList& subGraphTables() {
    static auto* tables = new SubGraphTableList;
    return *tables;
}

void removeSubGraphTables(const std::string& ownerID) {
    SubGraphTableList removed;
    auto& tables = subGraphTables();
    for (auto it = tables.begin(); it != tables.end();) {
        if (it->first == ownerID) {
            removed.push_back(std::move(*it));
            // erase returns the next entry, so only the other branch steps forward.
            it = tables.erase(it);
        } else {
            ++it;
        }
    }
    // Torn down once the list no longer names them; dropped here unless held elsewhere.
    for (const auto& [owner, table] : removed) {
        if (table) table->tearDown();
    }
}
