// What the two rows that hold a nested chain share: the splitter row (a branch with an output
// of its own) and the mid/side row (a wrapped sub-chain). Each shows its chain as a table in
// the band below its header; the header band holds the title, the bypass mini-button and a
// "+" that adds stages to the nested chain. The tables live in subGraphTables, one per owner
// stage; the rows only show them. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/PluginMenuFlags.h"

class CustomTableView;
class QtCustomButton;
namespace appkit {
class Button;
class Image;
class TableView;
class ViewHolder;
}

// The table registered for the stage: the first pair of subGraphTables with its id; none when
// there is none.
std::shared_ptr<CustomTableView> nestedTableOf(const std::string& stageID);
// That table, or else a new one registered for the stage: zero-sized, a sub-table showing the
// chain with the storage id. None when no table can be made (the window has not installed its
// tables).
std::shared_ptr<CustomTableView> takeOrMakeNestedTable(const std::string& stageID, const std::string& storageID);
// The widget a table is, if any.
appkit::TableView* tableWidget(const std::shared_ptr<CustomTableView>& table);
// Whether the row shows the table, and showing it there (once). While the row does not show it,
// the row's holder holds it, so the table is never a window of its own.
bool showsTable(const QtCustomButton& row, const std::shared_ptr<CustomTableView>& table);
void showTable(QtCustomButton& row, appkit::ViewHolder& holder, const std::shared_ptr<CustomTableView>& table);
// Takes the table out of the row it is shown in, back to its holder.
void hideTable(const std::shared_ptr<CustomTableView>& table);
// The table's height; 0 without a table.
double nestedTableHeight(const std::shared_ptr<CustomTableView>& table);

// A button's image and alternate image, each set only when it changes: a button given an image
// draws again, and both rows set their glyphs on every drawing.
void showGlyphs(appkit::Button& button, const std::shared_ptr<appkit::Image>& image,
                const std::shared_ptr<appkit::Image>& alternate);

// The layout of both rows after the base's: the "+" a square of a eighteenth of the interface
// width at the right end of the header band; the table, when there is one, as high as its rows,
// inset by a fiftieth of the width on both sides, in the band below the header.
void layoutNestedChainRow(QtCustomButton& row, const std::shared_ptr<CustomTableView>& table);

// The add menu of the "+": the stages a nested chain may hold, for the chain with the storage
// id, the row's stage named in its items.
void setNestedAddMenu(QtCustomButton& row, const std::string& graphStorageID);
// The row's menus: the "+" gets the add menu for the chain's storage id as it is now; the row
// itself gets a fresh stage menu without the shortcut and MIDI items (a nested-chain row takes
// no shortcut of its own). Then the base opens it.
void openNestedChainMenu(QtCustomButton& row, appkit::Button* sender, const std::string& graphStorageID);
// The stage menu's entries of both rows: every main-chain stage entry below the shortcut ones.
PluginMenuFlagList nestedChainStageMenuFlags();

// "Name Taken!" when a row of the effects container already has the title (the row's own
// included, so an unchanged name is refused); none when the name is free.
std::optional<std::string> takenNameWarning(const std::string& text);

// The row's teardown of its nested chain: the stage's pairs leave subGraphTables and their
// tables are torn down (their rows finished); the widgets are let go on a later turn of the
// main queue, as the row may be inside its own event.
void removeNestedTables(const std::string& stageID);
