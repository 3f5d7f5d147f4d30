#include "platform/appkit/TableView.h"

#include <algorithm>
#include <utility>

namespace appkit {

TableView::TableView(const Rect& frame) : View(frame) {}

namespace {

// A cell shown or hidden in a visible table posts the table a layout request, and Qt looks for
// the one already posted through every event waiting in the queue, which holds one per widget
// made since the last turn. So a reload changes this many cells in sight, and hides the table
// while it changes more: showing it again then walks all its cells once.
constexpr int kChangesInSight = 32;

// A table asking only for the rows in sight asks for those within this many heights of the
// part in sight above and below it, and lets go of those beyond the second figure, so that a
// row scrolled back and forth near the edge is not made again each time.
constexpr double kScreensAsked = 1;
constexpr double kScreensKept = 3;
// The least height taken for the part in sight (before its scroll view has laid it out).
constexpr double kLeastSight = 600;

bool overlaps(double top, double bottom, const std::pair<double, double>& band) {
    return bottom > band.first && top < band.second;
}

}  // namespace

void TableView::reloadData() {
    // The rows as they stand are what the reload would make: a table laid out again and again
    // at one size reloads for nothing.
    if (dataSource_ != nullptr && !rows_.empty() && loadStands()) {
        layoutRows();
        return;
    }
    const std::vector<Row> before = std::exchange(rows_, {});
    for (const auto& row : before) {
        if (!row.view) continue;
        reusable_.insert(row.view.data());
        // A cell whose view leaves, or that is empty, may show a new row as it stands.
        if (row.view->parentWidget() != this || qobject_cast<View*>(row.view.data()) == nullptr) continue;
        const QList<QWidget*> shown = row.view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (shown.empty() || (shown.size() == 1 && qobject_cast<View*>(shown.front()) != nullptr &&
                              dataSource_ != nullptr && dataSource_->viewLeaves(*this, *shown.front())))
            emptyCells_.push_back(row.view);
    }
    changesInSight_ = 0;
    hiddenForChanges_ = false;
    reloading_ = true;
    if (dataSource_ != nullptr) addRows();
    reloading_ = false;
    emptyCells_.clear();
    nextEmptyCell_ = 0;
    // The old cells no row took go once the event being handled is over: one of them may be on
    // its way up the widget tree right now. Until then they stay hidden children of the table.
    for (const auto& row : before) {
        if (!row.view || !reusable_.contains(row.view.data())) continue;
        changeInSight();
        letGo(*row.view);
    }
    reusable_.clear();
    layoutRows();
    if (std::exchange(hiddenForChanges_, false)) show();
}

bool TableView::loadStands() {
    if (dataSource_->numberOfRowsInTableView(*this) != numberOfRows()) return false;
    const auto band = bandInSight(kScreensAsked);
    reloading_ = true;
    bool stands = true;
    double y = 0;
    for (int i = 0; i < numberOfRows() && stands; ++i) {
        const Row& row = rows_[i];
        const double height = dataSource_->heightOfRow(*this, i);
        const bool asked = !onlyInSight_ || overlaps(y, y + height + spacing_.height, band) ||
                           dataSource_->keepsViewOfRow(*this, i);
        y += height + spacing_.height;
        stands = height == row.height && asked == row.asked &&
                 (asked ? row.view && row.view->parentWidget() == this && !row.view->isHidden() &&
                              dataSource_->rowStaysInCell(*this, i, *row.view)
                        : !row.view);
    }
    reloading_ = false;
    return stands && dataSource_->numberOfRowsInTableView(*this) == numberOfRows();
}

void TableView::setAsksOnlyRowsInSight(bool only) {
    onlyInSight_ = only;
    showRowsInSight();
}

void TableView::setPartInSight(double top, double height) {
    if (top == sightTop_ && height == sightHeight_) return;
    sightTop_ = top;
    sightHeight_ = height;
    showRowsInSight();
}

std::pair<double, double> TableView::bandInSight(double screens) const {
    const double height = std::max(sightHeight_, kLeastSight);
    return {sightTop_ - screens * height, sightTop_ + sightHeight_ + screens * height};
}

void TableView::showRowsInSight() {
    if (!onlyInSight_ || dataSource_ == nullptr || reloading_) return;
    const auto near = bandInSight(kScreensAsked);
    const auto far = bandInSight(kScreensKept);
    bool placed = false;
    double y = 0;
    for (int i = 0; i < numberOfRows(); ++i) {
        const double top = y;
        y += rows_[i].height + spacing_.height;
        Row& row = rows_[i];
        if (!row.asked && overlaps(top, y, near)) {
            // The data source answers for the rows of its last reload.
            if (!askForView(i, row, dataSource_->numberOfRowsInTableView(*this))) break;
            placed = true;
        } else if (row.asked && !overlaps(top, y, far) && !dataSource_->keepsViewOfRow(*this, i)) {
            if (row.view) letGo(*row.view);
            row = Row{row.height, nullptr, false};
        }
    }
    if (placed) layoutRows();
}

QWidgetList TableView::accessibleRows() {
    QWidgetList shown;
    for (int i = 0; i < numberOfRows(); ++i) {
        const Row& row = rows_[i];
        QWidget* widget = nullptr;
        if (row.asked) {
            widget = row.view;
        } else if (dataSource_ != nullptr) {
            widget = dataSource_->widgetOfRowOutOfSight(*this, i);
        }
        if (widget != nullptr) shown.append(widget);
    }
    return shown;
}

void TableView::changeInSight() {
    if (hiddenForChanges_ || ++changesInSight_ <= kChangesInSight || !isVisible()) return;
    // Hiding would take the keyboard from a field in the table (one being typed in would take
    // that as the end of its editing): such a reload pays the slower way.
    const QWidget* typing = window()->focusWidget();
    if (typing != nullptr && isAncestorOf(typing)) return;
    hide();
    hiddenForChanges_ = true;
}

void TableView::addRows() {
    const auto band = bandInSight(kScreensAsked);
    double y = 0;
    int row = 0;
    while (row < dataSource_->numberOfRowsInTableView(*this)) {
        const int before = dataSource_->numberOfRowsInTableView(*this);
        const double height = dataSource_->heightOfRow(*this, row);
        Row placed{height, nullptr, false};
        if (!onlyInSight_ || overlaps(y, y + height + spacing_.height, band) || dataSource_->keepsViewOfRow(*this, row)) {
            // A row left while it was asked for: the row now at this index is asked afresh.
            if (!askForView(row, placed, before)) continue;
        } else if (dataSource_->numberOfRowsInTableView(*this) < before) {
            continue;
        }
        rows_.push_back(placed);
        y += height + spacing_.height;
        ++row;
    }
}

bool TableView::askForView(int row, Row& placed, int before) {
    const TableColumn* column = columns_.empty() ? nullptr : &columns_.front();
    std::unique_ptr<QWidget> view = dataSource_->viewForTableColumn(*this, column, row);
    if (dataSource_->numberOfRowsInTableView(*this) < before) return false;
    placed.view = view.release();
    placed.asked = true;
    // A cell of the last load stays as it is; any other is shown.
    const bool inPlace = placed.view && placed.view->parentWidget() == this && !placed.view->isHidden();
    if (placed.view && !inPlace) {
        if (reloading_) changeInSight();
        addSubview(placed.view);
    }
    return true;
}

void TableView::letGo(QWidget& view) {
    view.hide();
    view.deleteLater();
}

std::unique_ptr<View> TableView::cellShowing(QWidget* view) {
    QWidget* shownIn = view ? view->parentWidget() : nullptr;
    if (shownIn != nullptr && shownIn->parentWidget() == this && reusable_.erase(shownIn) > 0) {
        if (auto* cell = qobject_cast<View*>(shownIn)) return std::unique_ptr<View>(cell);
    }
    // An empty cell of the last load, in row order, shows it where it is: one fewer cell made
    // and one fewer let go. Showing a view in a cell that shows is a change in sight.
    while (nextEmptyCell_ < emptyCells_.size()) {
        QWidget* empty = emptyCells_[nextEmptyCell_++];
        if (empty == nullptr || reusable_.erase(empty) == 0) continue;
        auto* cell = qobject_cast<View*>(empty);
        // The view that leaves goes where its cell's end would send it, to its holder.
        for (QWidget* leaving : cell->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (leaving == view) continue;
            if (auto* leavingView = qobject_cast<View*>(leaving)) leavingView->removeFromSuperview();
        }
        if (view) {
            if (!cell->isHidden()) changeInSight();
            cell->addSharedSubview(view);
        }
        return std::unique_ptr<View>(cell);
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
    showRowsInSight();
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
