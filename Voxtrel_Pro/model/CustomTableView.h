// The table of chain buttons of one chain (effects, presets or a sub-chain), as far as the
// model and the layers below the window read it, and the list of the sub-chain tables that have
// been made. The tables themselves are the user interface's. Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/CustomButton.h"

class PluginStorage;
namespace appkit {
class ViewHolder;
}

// The kind of a chain table: the effects and presets tables are normal, every nested table
// (splitter branch or mid/side sub-chain) a sub-table; no table is made of the third kind.
enum class tableType : std::uint8_t { normal, subTable, ms };

class CustomTableView {
public:
    virtual ~CustomTableView() = default;

    // The storage id of the chain the table shows; empty for the presets table.
    std::optional<std::string> homeSettings = std::string();
    // The rows in row order; each entry a button, or empty where a row holds none.
    std::vector<std::shared_ptr<CustomButton>> containerButtons;
    tableType _tableType = tableType::normal;
    bool awaitingUpdate = false;   // a drag waits for the engine's preset
    bool mouseIsDragging = false;  // written by the stage buttons

    // The table's rows that are buttons, in row order.
    virtual std::vector<std::shared_ptr<CustomButton>> tableButtons() const;
    // Takes the list of rows (the table shows them at its next reload).
    virtual void setContainerButtons(std::vector<std::shared_ptr<CustomButton>> buttons) {
        containerButtons = std::move(buttons);
    }
    // Adds one row at the end of the list, as setContainerButtons with it added would.
    virtual void appendContainerButton(std::shared_ptr<CustomButton> button) { containerButtons.push_back(std::move(button)); }
    // Shows containerButtons again.
    virtual void reloadData() {}
    // rebuildTableFromGraph: the rows made to match the splitter branch or mid/side sub-chain
    // the table shows. The window's tables make them; a table without rows of its own does
    // nothing.
    virtual void rebuildFromGraph(const std::shared_ptr<PluginStorage>& /*graph*/) {}
    // Whether the rows on screen are the list's rows, in its order: false after the list
    // changed (a rebuild) until the next reload.
    virtual bool showsItsList() const { return true; }
    // The engine's preset came back for a copy the table started and has been adopted.
    virtual void didFetchEnginePreset() {}
    // The table drawn at that alpha, rows and all (a bypassed stage's nested chain is faded).
    virtual double alphaValue() const { return 1.0; }
    virtual void setAlphaValue(double /*alpha*/) {}
    // Where the table keeps the rows it does not show; none for a table without views.
    virtual appkit::ViewHolder* rowHolder() const { return nullptr; }
    // Ends the table: every button's prepareForRemoval, then an empty list. A table whose
    // owner stage leaves subGraphTables is torn down, and every table is when it goes.
    virtual void tearDown();
};

// Finishes rows that left their table (their teardown, and the keyboard given up) and lets them
// go. A row may be dropped while its own click, key or menu is still on the stack: rows are made
// so that letting go hides and detaches them at once and deletes them once that event is over.
void finishRemovedRows(std::vector<std::shared_ptr<CustomButton>> rows);

// (owner stage id, table) for every splitter or mid/side sub-chain table that has been made;
// the list holds the tables.
using SubGraphTableList = std::vector<std::pair<std::string, std::shared_ptr<CustomTableView>>>;
SubGraphTableList& subGraphTables();
// Takes every pair of the owner stage out of subGraphTables, then tears its table down.
void removeSubGraphTables(const std::string& ownerID);
