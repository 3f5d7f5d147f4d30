/*
 * Presents containerArray as table rows, answering the base table's questions about row count,
 * height and cell straight from that list. A drag enters at mouseDragged, which finds the source
 * and target rows, and goes on to moveContainer, which reorders the list and then the visible
 * rows. rowToMove and rowToMoveTo carry the state between the two, and the target left by one
 * event is compared with that of the next.
 */
#include "window/MainTableView.h"

#include <algorithm>

#include "model/CustomButton.h"
#include "themes/ElementSizes.h"
#include "window/DraggableWindow.h"

namespace {

using appkit::rounded;

constexpr const char* kContainerColumnIdentifier = "columnOne";
// How far the pointer must move from where the header was pressed before a drag begins.
constexpr double kContainerDragThreshold = 5;

}  // namespace

MainTableView::MainTableView(const appkit::Rect& frame) : TableView(frame) {
    // The stand-in table draws no header, focus ring, selection or background: the plain,
    // clear, unselectable table the window wants needs nothing set.
    setDataSource(this);
    addTableColumn({kContainerColumnIdentifier, elementSize(ElementSize::containerWidth)});
}

void MainTableView::reloadData() {
    // Empty entries are passed over, and an empty list reloads nothing. Code that changes
    // containerArray therefore depends on some listed container having needsReload set.
    const bool any = std::any_of(containerArray.begin(), containerArray.end(),
                                 [](const auto& container) { return container && container->needsReload; });
    if (any) TableView::reloadData();
}

void MainTableView::setFrameSize(const appkit::Size& size) {
    // Set on every resize and not just once, so that the current theme's gap is picked up.
    setIntercellSpacing({0, elementSize(ElementSize::smallGap)});
    TableView::setFrameSize(size);
}

int MainTableView::numberOfRowsInTableView(appkit::TableView&) { return static_cast<int>(containerArray.size()); }

double MainTableView::heightOfRow(appkit::TableView&, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= containerArray.size() || !containerArray[row]) return 0;
    const CustomContainer& container = *containerArray[row];
    // Only the last term is rounded: a fullWidth of 340 adds 3.4, which becomes 3.
    return elementSize(ElementSize::buttonHeight) + container.insideView->frame().height +
           rounded(elementSize(ElementSize::fullWidth) / 100);
}

std::unique_ptr<QWidget> MainTableView::viewForTableColumn(appkit::TableView&, const appkit::TableColumn* column,
                                                           int row) {
    if (column == nullptr || column->identifier != kContainerColumnIdentifier) return nullptr;
    if (row < 0 || static_cast<std::size_t>(row) >= containerArray.size() || !containerArray[row]) return nullptr;
    return cellShowing(containerArray[row].get());
}

void MainTableView::mouseDragged(const appkit::Event&) {
    CustomContainer* pressed = pressedContainer();
    if (pressedButton() || pressed == nullptr || !canDrag) {
        mouseIsDragging = false;
        return;
    }
    DraggableWindow* floating = floatingDragWindow();
    if (!movedPastDragThreshold(appkit::mouseLocation(), containerMouseDownPoint(), kContainerDragThreshold, floating)) {
        mouseIsDragging = false;
        if (floating) floating->followMouse();
        return;
    }
    mouseIsDragging = true;

    if (floating && floating->associatedContainerView != pressed) {
        floating->beginDrag(pressed);
        floating->setLevel(appkit::Window::kPopUpMenuWindowLevel);
        floating->setAlphaValue(0.7);
        setContainerAlpha(*pressed, 0);
        if (floating->associatedContainerView != pressed && floating->isVisible()) floating->makeKeyAndOrderFront();
    }

    // The pointer in the window, flipped by the table's height alone: the table's small offset
    // from the window's lower edge is not taken off, as the rows have always been found.
    const appkit::Point inWindow = appkit::mouseLocationInWindow(*this);
    // In a table 400 high, a pointer 100 above the lower edge lands at 300 from the top.
    const appkit::Point inTable{inWindow.x, frame().height - inWindow.y};
    // Kept before rowToMoveTo is overwritten, since moveContainer needs the old target to see
    // whether the pointer has reached another row.
    const std::optional<int> previousTarget = rowToMoveTo;
    rowToMove = rowForView(pressed);
    rowToMoveTo = rowAtPoint(inTable);
    moveContainer(previousTarget);
    if (floating) floating->followMouse();
}

void MainTableView::moveContainer(std::optional<int> previousTarget) {
    if (!rowToMoveTo || *rowToMoveTo == -1 || rowToMove == -1) return;
    // While the pointer stays over one row the container moves once, not again with every drag
    // event.
    if (previousTarget && *previousTarget == *rowToMoveTo) return;

    CustomContainer* pressed = pressedContainer();
    const auto found = std::find_if(containerArray.begin(), containerArray.end(),
                                    [pressed](const auto& container) { return container.get() == pressed; });
    if (found == containerArray.end()) return;
    // This copy keeps the container alive across the erase, which also makes the iterator invalid.
    const auto container = *found;
    containerArray.erase(found);
    // The index counts in the list without the container: moving A to row 2 in A, B, C leaves B, C
    // and inserts at 2, giving B, C, A. The limit keeps the insertion within the shortened list.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(*rowToMoveTo), containerArray.size());
    containerArray.insert(containerArray.begin() + static_cast<std::ptrdiff_t>(at), container);

    if (rowToMove) moveRowAtIndex(*rowToMove, *rowToMoveTo);
    lastRow = *rowToMoveTo;
}
