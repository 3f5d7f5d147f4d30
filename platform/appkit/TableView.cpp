#include "platform/appkit/TableView.h"

#include <utility>

namespace appkit {

TableView::TableView(const Rect& frame) : View(frame) {}

namespace {

// A cell shown or hidden in a visible table posts the table a layout request, and Qt looks for
// the one already posted through every event waiting in the queue, which holds one per widget
// made since the last turn. So a reload changes this many cells in sight, and hides the table
// while it changes more: showing it again then walks all its cells once.
constexpr int kChangesInSight = 32;

}  // namespace

void TableView::reloadData() {
    const std::vector<Row> before = std::exchange(rows_, {});
    for (const auto& row : before) {
        if (row.view) reusable_.insert(row.view.data());
    }
    changesInSight_ = 0;
    hiddenForChanges_ = false;
    if (dataSource_ != nullptr) addRows();
    // The old cells no row took go once the event being handled is over: one of them may be on
    // its way up the widget tree right now. Until then they stay hidden children of the table.
    for (const auto& row : before) {
        if (!row.view || !reusable_.contains(row.view.data())) continue;
        changeInSight();
        row.view->hide();
        row.view->deleteLater();
    }
    reusable_.clear();
    layoutRows();
    if (std::exchange(hiddenForChanges_, false)) show();
}

void TableView::changeInSight() {
    if (hiddenForChanges_ || ++changesInSight_ <= kChangesInSight || !isVisible()) return;
    hide();
    hiddenForChanges_ = true;
}

void TableView::addRows() {
    const TableColumn* column = columns_.empty() ? nullptr : &columns_.front();
    int row = 0;
    while (row < dataSource_->numberOfRowsInTableView(*this)) {
        const int before = dataSource_->numberOfRowsInTableView(*this);
        const double height = dataSource_->heightOfRow(*this, row);
        std::unique_ptr<QWidget> view = dataSource_->viewForTableColumn(*this, column, row);
        // A row left while it was asked for: the row now at this index is asked afresh.
        if (dataSource_->numberOfRowsInTableView(*this) < before) continue;
        Row placed{height, view.release()};
        // A cell of the last load stays as it is; any other is shown.
        const bool inPlace = placed.view && placed.view->parentWidget() == this && !placed.view->isHidden();
        if (placed.view && !inPlace) {
            changeInSight();
            addSubview(placed.view);
        }
        rows_.push_back(placed);
        ++row;
    }
}

std::unique_ptr<View> TableView::cellShowing(QWidget* view) {
    QWidget* shownIn = view ? view->parentWidget() : nullptr;
    if (shownIn != nullptr && shownIn->parentWidget() == this && reusable_.erase(shownIn) > 0) {
        if (auto* cell = qobject_cast<View*>(shownIn)) return std::unique_ptr<View>(cell);
    }
    auto cell = makeCell();
    if (view) cell->addSharedSubview(view);
    return cell;
}

std::unique_ptr<View> TableView::makeCell() {
    auto cell = std::make_unique<View>();
    cell->setParent(this);
    return cell;
}

void TableView::setIntercellSpacing(const Size& spacing) {
    spacing_ = spacing;
    layoutRows();
}

Rect TableView::rectOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return {};
    double y = 0;
    for (int i = 0; i < row; ++i) y += rows_[i].height + spacing_.height;
    return {0, y, frame().width, rows_[row].height + spacing_.height};
}

int TableView::rowAtPoint(const Point& point) const {
    if (point.x < 0 || point.x >= frame().width) return -1;
    double y = 0;
    for (int i = 0; i < numberOfRows(); ++i) {
        const double next = y + rows_[i].height + spacing_.height;
        if (point.y >= y && point.y < next) return i;
        y = next;
    }
    return -1;
}

int TableView::rowForView(const QWidget* view) const {
    for (; view != nullptr && view != this; view = view->parentWidget()) {
        for (int i = 0; i < numberOfRows(); ++i) {
            if (rows_[i].view == view) return i;
        }
    }
    return -1;
}

Size TableView::intrinsicContentSize() const {
    double height = 0;
    for (const auto& row : rows_) height += row.height + spacing_.height;
    return {-1, height};
}

void TableView::sizeToFit() { setFrameSize({frame().width, intrinsicContentSize().height}); }

void TableView::moveRowAtIndex(int from, int to) {
    if (from < 0 || from >= numberOfRows() || to < 0 || to >= numberOfRows() || from == to) return;
    const Row moved = rows_[from];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, moved);
    layoutRows();
}

void TableView::setFrameSize(const Size& size) {
    View::setFrameSize(size);
    layoutRows();
}

void TableView::mouseDown(const Event&) {}

void TableView::layoutRows() {
    double y = 0;
    for (const auto& row : rows_) {
        if (row.view) {
            // The cell lies inside the row, half the intercell spacing in from each edge.
            const Rect cell{spacing_.width / 2, y + spacing_.height / 2, frame().width - spacing_.width, row.height};
            setFrameOriginOf(*row.view, {cell.x, cell.y});
            setFrameSizeOf(*row.view, {cell.width, cell.height});
        }
        y += row.height + spacing_.height;
    }
}

}  // namespace appkit
