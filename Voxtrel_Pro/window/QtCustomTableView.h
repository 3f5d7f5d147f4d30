// The chain table on screen: the effects table, the presets table and the nested table of a
// splitter branch or a mid/side sub-chain. It is the model's CustomTableView as a widget, its
// own data source: its rows are the buttons of containerButtons, each shown as the widget it
// is (a row that is no widget shows an empty cell). The buttons are owned by the lists that
// hold them; the table only shows them. It also holds the drag state that the drag code reads
// and writes, and installs the left-mouse-dragged monitor that feeds that code. It keeps no
// cursor rectangles (resetCursorRects adds none): the floating drag window sets the cursor.
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/CustomTableView.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/TableView.h"

class QtCustomTableView : public appkit::TableView,
                          public CustomTableView,
                          public std::enable_shared_from_this<QtCustomTableView>,
                          private appkit::TableViewDataSource {
public:
    // initWithFrame: the only way a table is made.
    explicit QtCustomTableView(const appkit::Rect& frame);
    ~QtCustomTableView() override;

    // The row under the mouse during a drag. Moving it to another button (or none) stops the
    // one before: its blink ends and its mouse-exit time becomes now.
    const std::shared_ptr<CustomButton>& buttonImOver() const { return buttonImOver_; }
    void setButtonImOver(std::shared_ptr<CustomButton> button);
    bool startedCopy = false;               // an Option-copy of the dragged stage runs
    int rowToMove = -1;                     // the dragged button's row here; -1: none
    std::optional<int> rowToMoveTo;         // where the dragged button goes; set it with setRowToMoveTo
    std::optional<appkit::EventMonitorToken> dragEvent;  // the left-mouse-dragged monitor
    bool mouseAtTopOfTable = false;         // the mouse was over the upper half at the last step

    // Shows containerButtons again. The rows the cells show stay alive until the next reload,
    // whatever the list does meanwhile: a rebuild that is not followed by a reload leaves the
    // rows it dropped on screen, as they were, rather than empty cells.
    void reloadData() override;
    bool showsItsList() const override { return shownRows_ == containerButtons; }
    appkit::ViewHolder* rowHolder() const override { return rowHolder_; }
    // The rows of a splitter branch or a mid/side sub-chain, as the chain rebuild makes them.
    void rebuildFromGraph(const std::shared_ptr<PluginStorage>& graph) override;
    // Lays the rows out: each button at its preferred size, nested tables' rows a twenty-fifth of
    // the interface width narrower, the normal tables' rows at the origin of their cells.
    void setFrameSize(const appkit::Size& size) override;
    // The animated move of the drag code, except for the effects table's last row (the main
    // output), which never moves.
    void moveRowAtIndex(int from, int to) override;
    // The table drawn at that alpha, rows and all (the effects table while the global bypass is on).
    double alphaValue() const override { return alphaValue_; }
    void setAlphaValue(double alpha) override;
    std::vector<std::shared_ptr<CustomButton>> accessibilityChildren() const { return containerButtons; }
    // Takes the list of rows and holds each row that no cell shows (see ViewHolder), so that
    // no row is ever a window of its own.
    void setContainerButtons(std::vector<std::shared_ptr<CustomButton>> buttons) override;
    void appendContainerButton(std::shared_ptr<CustomButton> button) override;
    // From now on only the rows in or near the part of the table that shows have cells (the
    // presets table and the effects table, which may list thousands; a table in a scroll view
    // only, which tells it the part that shows): the others stay in the table's holder until
    // they are scrolled near, and a row scrolled far out leaves its cell again. Assistive
    // software still reads every row as the table's.
    void showOnlyRowsInSight();

    struct MouseInside {
        bool inside = false;
        bool below = false;
    };
    // Where the mouse lies, read from the window outside the event stream, for the drag code.
    MouseInside mouseInsideTest() const;

    // MARK: dragging rows

    // The handler of the table's left-drag monitor, which every left drag of the application
    // reaches: hands the event to the table it concerns, and places the dragged row into this
    // table when the pointer leaves a hovered preset's chain for it.
    virtual void dragMonitorStep(const appkit::Event& event);
    // The drag logic of this table for one event.
    void mouseDragged(const appkit::Event& event) override;
    // Starts the Option-copy once per drag: the engine's preset is fetched, then copySettings.
    bool startCopy();
    // Makes the copy: a stage record with new ids in the chain, and its row in the pressed
    // row's place, which becomes the dragged row.
    void copySettings();
    // The engine's preset came back at the start of a plain drag: the job for this chain.
    void didFetchEnginePreset() override;
    // After the blink on a hovered preset row: the effects table shows that preset's chain.
    void showHoveredPresetChain();
    // After the blink on a hovered closed splitter row: its branch takes the dragged row.
    void enterHoveredSplitter();
    // Takes a row dragged in from another table; false when this table refuses it.
    bool acceptDraggedButton(const std::shared_ptr<CustomButton>& button);
    // Assigning rowToMoveTo moves the dragged row there (moveDraggedButton with the old value).
    void setRowToMoveTo(std::optional<int> row);
    void moveDraggedButton(std::optional<int> previous);
    // The pointer as the row look-up takes it, in this table's coordinates.
    appkit::Point rowLookupPoint() const;
    bool isEffectsTable() const;
    bool isPresetsTable() const;
    bool holds(const CustomButton* button) const;

    // Removes the drag monitor, then finishes every button and empties the list.
    void tearDown() override;

protected:
    // Moves reach the table's superview as they would the base view's: the drag logic runs from
    // the monitor only.
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void holdRow(const std::shared_ptr<CustomButton>& button);
    // Links the row to this table (p_associatedTableView) and marks it for redrawing; the
    // default preset's row is hidden.
    void linkRow(CustomButton& button);
    QWidget* widgetOfRowOutOfSight(appkit::TableView& table, int row) override;
    // A row naming a new preset, or holding the window's keyboard focus (a rename under way).
    bool keepsViewOfRow(appkit::TableView& table, int row) override;
    // A row whose widget is in the cell stays there through a reload, linked to the table as
    // viewForTableColumn links it.
    bool rowStaysInCell(appkit::TableView& table, int row, const QWidget& cell) override;
    // A row of the last load that is no longer in the list.
    bool viewLeaves(appkit::TableView& table, const QWidget& view) override;
    int numberOfRowsInTableView(appkit::TableView& table) override;
    // A row's preferred height once it has been laid out (the button height before), plus the
    // small gap.
    double heightOfRow(appkit::TableView& table, int row) override;
    // The row's button in a cell of its own, the row linked to this table. A row marked
    // deleteMe leaves the list instead (while the table reloads) and a forced refresh follows;
    // the default preset's row is hidden. The cell is no element of its own for assistive
    // software. Asked outside a reload (a row coming into sight), the row is the reload's.
    std::unique_ptr<QWidget> viewForTableColumn(appkit::TableView& table, const appkit::TableColumn* column,
                                                int row) override;

    std::shared_ptr<CustomButton> buttonImOver_;
    appkit::ViewHolder* rowHolder_;
    std::vector<std::shared_ptr<CustomButton>> shownRows_;  // what the cells show
    double alphaValue_ = 1.0;
    bool reloading_ = false;
    // While reloading: the widgets of the rows the last load showed that the list no longer has.
    std::unordered_set<const QWidget*> leaving_;
};

// The widget a chain row is, if any.
QWidget* widgetOfButton(CustomButton& button);
