/*
 * Builds a stage menu from the row's ids and the caller's flags, attaches it to the row and leaves
 * the opening to the base class.
 */
#include "buttons/StageMenus.h"

#include "buttons/CustomButtonNeighbours.h"
#include "model/CustomTableView.h"

bool isInSubTable(const QtCustomButton& row) {
    // The table is held weakly: a row whose table is gone counts as not nested and keeps the
    // nesting entries.
    const auto table = row.p_associatedTableView.lock();
    return table && table->_tableType == tableType::subTable;
}

PluginMenuFlagList pluginStageFlags(const QtCustomButton& row) {
    if (!isInSubTable(row)) return pluginStageMenuFlags();
    return withoutFlags(pluginStageMenuFlags(), {pluginMenuFlags::splitter, pluginMenuFlags::mswrapper});
}

void openStageMenu(QtCustomButton& row, appkit::Button* sender, PluginMenuFlagList flags) {
    openRowMenu(row, sender, customButtonNeighbours().makePluginPopupMenu(row.associatedPluginStorageID, row.associatedPluginID,
                                                                          std::move(flags), StageMenuItems::builtNow));
}

void openRowMenu(QtCustomButton& row, appkit::Button* sender, std::shared_ptr<appkit::Menu> menu) {
    if (sender == nullptr || sender == static_cast<appkit::Button*>(&row)) row.setViewMenu(std::move(menu));
    // The qualified call is needed: row overrides of openMenu lead here, so a virtual call would
    // recurse without end.
    row.QtCustomButton::openMenu(sender);
}
