/*
 * Builds and places the tables that show a nested chain inside the row owning it. A table is
 * registered in subGraphTables under its stage id and reused from there, and showTable and
 * hideTable move it in and out of a row without touching that registration. layoutNestedChainRow
 * places the "+" and the table, and openNestedChainMenu chooses the menu by which button was
 * clicked. removeNestedTables ends the cycle by dropping the stage's pairs, after which the stage
 * would get a new table.
 */
#include "buttons/NestedChainRows.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/QtCustomButton.h"
#include "buttons/StageMenus.h"
#include "model/CustomTableView.h"
#include "model/MainWindowPort.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/TableView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "themes/ElementSizes.h"

namespace {

using appkit::rounded;

}  // namespace

std::shared_ptr<CustomTableView> nestedTableOf(const std::string& stageID) {
    for (const auto& [owner, table] : subGraphTables()) {
        if (owner == stageID) return table;
    }
    return nullptr;
}

// A table that is already registered is returned as it stands, so the storage id matters only when
// a new one is made. The new table gets its settings and type before it enters the list, so no
// reader of the list meets it half configured.
std::shared_ptr<CustomTableView> takeOrMakeNestedTable(const std::string& stageID, const std::string& storageID) {
    if (auto table = nestedTableOf(stageID)) return table;
    auto table = customButtonNeighbours().makeSubGraphTable();
    if (!table) return nullptr;
    table->homeSettings = storageID;
    table->_tableType = tableType::subTable;
    subGraphTables().emplace_back(stageID, table);
    return table;
}

// Null both for an absent table and for one that is no widget, which lets the callers make a
// single check. The pointer owns nothing and is good only while the table lives.
appkit::TableView* tableWidget(const std::shared_ptr<CustomTableView>& table) {
    return table ? dynamic_cast<appkit::TableView*>(table.get()) : nullptr;
}

bool showsTable(const QtCustomButton& row, const std::shared_ptr<CustomTableView>& table) {
    const appkit::TableView* view = tableWidget(table);
    return view != nullptr && view->parentWidget() == &row;
}

void showTable(QtCustomButton& row, appkit::ViewHolder& holder, const std::shared_ptr<CustomTableView>& table) {
    appkit::TableView* view = tableWidget(table);
    if (view == nullptr || view->parentWidget() == &row) return;
    // The holder is told of the table before the row takes it in, so there is a place for it to
    // return to when hideTable removes it.
    holder.hold(*view);
    row.addSharedSubview(view);
}

void hideTable(const std::shared_ptr<CustomTableView>& table) {
    if (appkit::TableView* view = tableWidget(table)) view->removeFromSuperview();
}

double nestedTableHeight(const std::shared_ptr<CustomTableView>& table) {
    const appkit::TableView* view = tableWidget(table);
    return view ? view->frame().height : 0;
}

void showGlyphs(appkit::Button& button, const std::shared_ptr<appkit::Image>& image,
                const std::shared_ptr<appkit::Image>& alternate) {
    // Images are compared by pointer, so a newly made image with the same picture still counts as
    // a change.
    if (button.image() != image) button.setImage(image);
    if (button.alternateImage() != alternate) button.setAlternateImage(alternate);
}

void layoutNestedChainRow(QtCustomButton& row, const std::shared_ptr<CustomTableView>& table) {
    const double W = elementSize(ElementSize::fullWidth);
    const double bandHeight = elementSize(ElementSize::buttonHeight);
    // With a width of 900 and a band 60 high, the "+" is 50 square and starts at y = 30 - 25 = 5.
    if (row.contentsSetUp()) {
        const double side = rounded(W / 18);
        row.subGraphAddPluginButton()->setFrame(
            {elementSize(ElementSize::buttonWidth) - side - elementSize(ElementSize::padding),
             rounded(bandHeight * 0.5 - side * 0.5), side, side});
    }
    appkit::TableView* view = tableWidget(table);
    if (view == nullptr) return;
    // Fitting comes first because the height it yields is read back below, where only the width is
    // replaced.
    view->sizeToFit();
    // A table made with a zero frame has no width of its own: it takes the row's, less the
    // inset on each side, which is what its rows' narrowing leaves them.
    const double inset = rounded(W / 50);
    // For a width of 900 the inset is 18, so a row 900 wide gives a table 864 wide. A row narrower
    // than both insets gives 0 instead of a negative width.
    view->setFrameSize({std::max(0.0, rounded(row.frame().width - 2 * inset)), view->frame().height});
    view->setFrameOrigin({inset, rounded(bandHeight)});
}

void setNestedAddMenu(QtCustomButton& row, const std::string& graphStorageID) {
    row.addPluginPopUp = customButtonNeighbours().makePluginPopupMenu(graphStorageID, row.associatedPluginID,
                                                                      subGraphAddMenuFlags(), StageMenuItems::builtNow);
}

PluginMenuFlagList nestedChainStageMenuFlags() {
    return flagsBelow(pluginStageMenuFlags(), static_cast<std::uint8_t>(pluginMenuFlags::keyboardshortcut));
}

void openNestedChainMenu(QtCustomButton& row, appkit::Button* sender, const std::string& graphStorageID) {
    if (sender != nullptr && sender == row.subGraphAddPluginButton()) {
        setNestedAddMenu(row, graphStorageID);
        // The qualified call goes straight to the base: a virtual one would re-enter a row's
        // override that leads here.
        row.QtCustomButton::openMenu(sender);
        return;
    }
    openStageMenu(row, sender, nestedChainStageMenuFlags());
}

std::optional<std::string> takenNameWarning(const std::string& text) {
    const auto rows = mainWindowEffectsButtons();
    const bool taken = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row && row->_title == text; });
    if (!taken) return std::nullopt;
    return fnd::localized("Name Taken!", "Renaming textfield: Name taken warning");
}

void removeNestedTables(const std::string& stageID) {
    // Strong references are taken before the pairs are removed, since those pairs may hold the
    // last ones and the tables must still exist to be hidden.
    std::vector<std::shared_ptr<CustomTableView>> tables;
    for (const auto& [owner, table] : subGraphTables()) {
        if (owner == stageID && table) tables.push_back(table);
    }
    removeSubGraphTables(stageID);
    for (const auto& table : tables) hideTable(table);
    // The empty task exists for its capture: the tables are released when the queue destroys it.
    // The move has to follow the loop that hides them.
    fnd::DispatchQueue::main().async([tables = std::move(tables)] {});
}
