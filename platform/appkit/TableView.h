// The platform's table, as the window's tables use it: a flipped view (row 0 at the top) that
// asks its data source for the number of rows, each row's height and each row's view when it
// reloads, and stacks the rows' views one under the other. Rows are real widgets. The one
// column fills the table's width, as a single column does on the platform; the table draws no
// header, background, focus ring or selection. A table of thousands of rows in a scroll view
// may ask for the views of the rows in or near the part that shows only, and let go of those
// scrolled far out (setAsksOnlyRowsInSight). Main thread only.
#pragma once

#include <memory>
#include <utility>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/appkit/View.h"

namespace appkit {

class TableView;

struct TableColumn {
    std::string identifier;
    double width = 0;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView& table) = 0;
    virtual double heightOfRow(TableView& table, int row) = 0;
    // The view of the row (none: an empty row), given to the table; the column is none while
    // the table has no column.
    virtual std::unique_ptr<QWidget> viewForTableColumn(TableView& table, const TableColumn* column, int row) = 0;
    // What the row shows when its view has not been asked for (a table that asks only for the
    // rows in sight), for assistive software, which lists every row; none by default.
    virtual QWidget* widgetOfRowOutOfSight(TableView& /*table*/, int /*row*/) { return nullptr; }
    // Whether the row keeps its view however far it is from the part in sight (a table that
    // asks only for the rows in sight): a row being typed into, whose field would lose the
    // keyboard if the row left its cell. None by default.
    virtual bool keepsViewOfRow(TableView& /*table*/, int /*row*/) { return false; }
    // Whether the view the row would be given now is the one the cell of the last load shows,
    // so that a reload keeps that cell as it is without asking for the row's view (whatever a
    // data source does when it gives a view, it does here for a row that stays). No by default.
    virtual bool rowStaysInCell(TableView& /*table*/, int /*row*/, const QWidget& /*cell*/) { return false; }
    // Whether a view shown in a cell of the last load leaves the table with this reload (no row
    // will show it), so that the reload may give its cell to a new row. No by default.
    virtual bool viewLeaves(TableView& /*table*/, const QWidget& /*view*/) { return false; }
};

class TableView : public View {
public:
    explicit TableView(const Rect& frame = {});

    bool isFlipped() const override { return true; }

    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    void addTableColumn(TableColumn column) { columns_.push_back(std::move(column)); }
    const std::vector<TableColumn>& tableColumns() const { return columns_; }

    // Asks the data source again for every row. The count is asked before each row, so a data
    // source that loses rows meanwhile (a row removing itself) is never read past its end; when
    // rows left while a row's height or view was asked for, that index is asked again.
    virtual void reloadData();
    // A new, empty cell for a data source to fill and return. It is made inside the table, so a
    // view moved into it stays in its window: moving a view between windows walks the whole
    // window's focus chain, which for a table of many rows is the slowest part of a reload.
    std::unique_ptr<View> makeCell();
    // A cell showing the view (a shared subview), for a data source to return while the table
    // reloads: the cell of the last load that showed it, kept as it is on screen, or else a new
    // one. A row that stays through a reload is then neither hidden nor shown again.
    std::unique_ptr<View> cellShowing(QWidget* view);
    int numberOfRows() const { return static_cast<int>(rows_.size()); }

    Size intercellSpacing() const { return spacing_; }
    void setIntercellSpacing(const Size& spacing);
    // A row's rectangle: its height plus the intercell height, the table's width; zero outside.
    Rect rectOfRow(int row) const;
    // The row under a point of the table's coordinates; -1 outside the rows or the table.
    int rowAtPoint(const Point& point) const;
    // The row whose view is the widget or holds it; -1 when no row's does.
    int rowForView(const QWidget* view) const;
    // Every row's height plus the intercell height (0 without rows); the width is no metric.
    Size intrinsicContentSize() const;
    // Sets the frame height to the intrinsic height.
    void sizeToFit();
    // Moves a row's view to another index at once; the data source has moved its row already.
    virtual void moveRowAtIndex(int from, int to);

    void setFrameSize(const Size& size) override;

    // From now on the views of the rows in or near the part in sight only are asked for (a
    // screenful above and below it); a row's view is asked for when it comes near, and let go
    // when it is scrolled far out. Heights are asked for every row, so the table's size, the
    // rows' rectangles and the row under a point are as they always are.
    void setAsksOnlyRowsInSight(bool only);
    bool asksOnlyRowsInSight() const { return onlyInSight_; }
    // The part of the table that shows, in the table's coordinates (its scroll view says it
    // whenever it moves or resizes the table or the clip); none: the whole table.
    void setPartInSight(double top, double height);
    // The widget of each row in row order, as assistive software lists them: the row's view,
    // or what the data source says the row shows while its view has not been asked for.
    QWidgetList accessibleRows();

protected:
    // The table tracks its own clicks: a press on it goes no further.
    void mouseDown(const Event& event) override;

private:
    struct Row {
        double height = 0;
        QPointer<QWidget> view;  // a Qt child of the table
        bool asked = true;       // its view was asked for (false: out of sight so far)
    };
    void layoutRows();
    // Asks for the views of the rows that came near the part in sight and lets go of those now
    // far from it (asksOnlyRowsInSight).
    void showRowsInSight();
    // The band of the table whose rows have views: the part in sight, widened by `screens`
    // heights of it above and below.
    std::pair<double, double> bandInSight(double screens) const;
    // Asks the data source for the row's view and shows it; false when the data source lost
    // rows since it counted `before` of them.
    bool askForView(int row, Row& placed, int before);
    // Hides the view and deletes it once the event being handled is over.
    void letGo(QWidget& view);
    // Asks the data source for every row and places them (reloadData).
    void addRows();
    // True when a reload would load every row as it stands: the same count, each row of the same
    // height, asked for as it was, and each asked row staying in its cell, shown (reloadData).
    bool loadStands();
    // Counts a cell about to be shown or hidden while the table reloads; past a few, the table is
    // hidden until the reload ends (reloadData).
    void changeInSight();

    TableViewDataSource* dataSource_ = nullptr;
    std::vector<TableColumn> columns_;
    std::vector<Row> rows_;
    // While reloading: the last load's cells not taken again yet, and the cells shown or hidden.
    std::unordered_set<QWidget*> reusable_;
    // Of those, the ones whose view leaves (or that are empty), in row order, and the next to
    // give out.
    std::vector<QPointer<QWidget>> emptyCells_;
    std::size_t nextEmptyCell_ = 0;
    int changesInSight_ = 0;
    bool hiddenForChanges_ = false;
    bool reloading_ = false;
    bool onlyInSight_ = false;
    double sightTop_ = 0, sightHeight_ = 0;
    Size spacing_{3, 2};  // the platform's default until the table sets its own
};

}  // namespace appkit
