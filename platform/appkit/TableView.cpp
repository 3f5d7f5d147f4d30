#include "platform/appkit/TableView.h"

namespace appkit {

TableView::TableView(const Rect& frame) : View(frame) {}

void TableView::reloadData() {
    // The old row views go once the event being handled is over: one of them may be on its way
    // up the widget tree right now. Until then they stay hidden children of the table.
    for (auto& row : rows_) {
        if (!row.view) continue;
        row.view->hide();
        row.view->deleteLater();
    }
    rows_.clear();
    if (dataSource_ == nullptr) return;
    // A child shown in a visible widget posts that widget a layout request, and Qt looks for one
    // already posted through every event waiting in the queue, which holds one per widget made
    // since the last turn: thousands of rows would make that quadratic. The cells are added while
    // the table is hidden and shown with it.
    const bool shown = isVisible();
    if (shown) hide();
    const TableColumn* column = columns_.empty() ? nullptr : &columns_.front();
    int row = 0;
    while (row < dataSource_->numberOfRowsInTableView(*this)) {
        const int before = dataSource_->numberOfRowsInTableView(*this);
        const double height = dataSource_->heightOfRow(*this, row);
        std::unique_ptr<QWidget> view = dataSource_->viewForTableColumn(*this, column, row);
        // A row left while it was asked for: the row now at this index is asked afresh.
        if (dataSource_->numberOfRowsInTableView(*this) < before) continue;
        Row placed{height, view.release()};
        if (placed.view) addSubview(placed.view);
        rows_.push_back(placed);
        ++row;
    }
    layoutRows();
    if (shown) show();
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
