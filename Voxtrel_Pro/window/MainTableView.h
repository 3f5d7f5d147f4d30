// The table that fills the main window below its header: one column, one row per container (the
// effects and the presets container) in the order the user chose, top row first. The user
// reorders the containers by pressing a container's header and dragging it up or down; the
// rows move under the pointer while the mouse is down, and nothing is stored or sent until the
// settings are saved, which read the order from containerArray ("Main Menu Order"). The table
// holds its containers; each row shows its container in a cell of its own. It draws as the base
// table does (drawRect:) and keeps no cursor rectangles (resetCursorRects). Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/TableView.h"
#include "window/CustomContainer.h"

class MainTableView : public appkit::TableView, private appkit::TableViewDataSource {
public:
    // initWithFrame: one column "columnOne" of the container width, the table its own data
    // source; it draws no header, focus ring, selection or background.
    explicit MainTableView(const appkit::Rect& frame);

    std::vector<std::shared_ptr<CustomContainer>> containerArray;  // the rows, top first
    bool canDrag = true;          // containers may be dragged; the refresh sets it to "Show Presets"
    bool needsLoad = false;       // kept: nothing sets or reads it yet
    // The drag state of the containers: whether a drag is under way, and the row the last move
    // went to once rowToMoveTo is gone.
    bool mouseIsDragging = false;
    int lastRow = 0;
    std::optional<int> rowToMoveTo;  // the row under the pointer during a drag; -1 over none
    std::optional<int> rowToMove;    // the dragged container's row

    // Reloads the rows, but only while a container has needsReload set.
    void reloadData() override;
    // setFrameSize: the vertical gap between the containers (the intercell spacing (0, E8))
    // first, then the size.
    void setFrameSize(const appkit::Size& size) override;

    // numberOfRowsInTableView: and tableView:heightOfRow: — the row height is the container's
    // own size-to-content height: E5 + its inner view's height + E13 / 100, rounded.
    int numberOfRowsInTableView(appkit::TableView& table) override;
    double heightOfRow(appkit::TableView& table, int row) override;

    // mouseDragged: the container drag, for every left-mouse drag that reaches the table.
    void mouseDragged(const appkit::Event& event) override;

private:
    // tableView:viewForTableColumn:row: a new cell (background style raised, which draws
    // nothing here) holding the row's container, for the column "columnOne" only.
    std::unique_ptr<QWidget> viewForTableColumn(appkit::TableView& table, const appkit::TableColumn* column,
                                                int row) override;
    // Moves the pressed container to rowToMoveTo, unless the target is unknown, over no row, the
    // same as before this event, or the container has no row.
    void moveContainer(std::optional<int> previousTarget);
};
