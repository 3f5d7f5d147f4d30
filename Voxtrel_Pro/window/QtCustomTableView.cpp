#include "window/QtCustomTableView.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <typeinfo>

#include "buttons/PluginButton.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/MSGraph.h"
#include "model/SubGraph.h"
#include "platform/foundation/Dispatch.h"
#include "shell/vxModelController.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/ScrollView.h"
#include "themes/ElementSizes.h"
#include "window/ChainRebuild.h"
#include "window/CustomContainer.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/PresetContainer.h"
#include "window/MainTableView.h"

namespace {

using appkit::rounded;

constexpr const char* kRowColumnIdentifier = "columnOne";
constexpr const char* kDefaultPresetTitle = "Default Preset";

// A plug-in or preset row without its views yet that already has the size and place a layout
// pass of a plain table gives it, in Qt's geometry too: the pass would change nothing, as such a
// row only keeps its size (QtCustomButton::setFrameSize) and gives its listeners the row's ids,
// which it is given here. A window's reload lays a chain of thousands of rows out several times.
bool keepsItsPlace(CustomButton& button, const QWidget& widget, const appkit::Size& size) {
    const std::type_info& type = typeid(button);
    if (type != typeid(PluginButton) && type != typeid(PresetButton)) return false;
    auto& row = static_cast<QtCustomButton&>(button);
    if (row.contentsSetUp()) return false;
    const appkit::Rect frame = row.frame();
    if (frame.x != 0 || frame.y != 0 || frame.width != size.width || frame.height != size.height) return false;
    const QWidget* parent = widget.parentWidget();
    if (parent != nullptr && !appkit::measuresDown(*parent)) return false;
    if (!widget.testAttribute(Qt::WA_Moved) || !widget.testAttribute(Qt::WA_Resized)) return false;
    if (widget.geometry() != appkit::qtGeometryForFrame(frame, 0, true)) return false;
    row.syncListenerIDs();
    return true;
}

}  // namespace

QWidget* widgetOfButton(CustomButton& button) {
    // Layout passes ask this of every row of lists thousands of rows long, whose rows are of these
    // classes: known exactly, the row is a plain cast away, where a cast across to the widget
    // searches the whole class tree each time.
    const std::type_info& type = typeid(button);
    if (type == typeid(PluginButton)) return static_cast<PluginButton*>(&button);
    if (type == typeid(PresetButton)) return static_cast<PresetButton*>(&button);
    if (QtCustomButton* row = chainRow(&button)) return row;
    return dynamic_cast<QWidget*>(&button);
}

QtCustomTableView::QtCustomTableView(const appkit::Rect& frame)
    : TableView(frame), rowHolder_(new appkit::ViewHolder(this)) {
    // The table draws no focus ring, header, selection or background, and its rows have their
    // own heights: the platform settings that say so have nothing to set here.
    setDataSource(this);
    appkit::setAccessibilityRole(*this, QAccessible::List);
    addTableColumn({kRowColumnIdentifier, elementSize(ElementSize::containerWidth)});
    setIntercellSpacing({0, 0});
    QPointer<QtCustomTableView> table(this);
    dragEvent = appkit::addLocalMonitorForEvents(appkit::kEventMaskLeftMouseDragged,
                                                 [table](const appkit::Event& event) -> std::optional<appkit::Event> {
                                                     if (table) table->dragMonitorStep(event);
                                                     return event;
                                                 });
}

QtCustomTableView::~QtCustomTableView() {
    tearDown();
    buttonImOver_.reset();
}

void QtCustomTableView::setButtonImOver(std::shared_ptr<CustomButton> button) {
    if (button == buttonImOver_) return;
    if (buttonImOver_) {
        buttonImOver_->isBlinking = false;
        buttonImOver_->mouseExitedView = fnd::Date::now();
    }
    buttonImOver_ = std::move(button);
}

void QtCustomTableView::rebuildFromGraph(const std::shared_ptr<PluginStorage>& graph) {
    const std::shared_ptr<CustomTableView> table = shared_from_this();
    if (const auto branch = std::dynamic_pointer_cast<SubGraph>(graph)) return rebuildTableFromGraph(branch, table);
    if (const auto sideChain = std::dynamic_pointer_cast<MSGraph>(graph)) rebuildTableFromGraph(sideChain, table);
}

void QtCustomTableView::reloadData() {
    // Held until the cells that show them are gone.
    const auto shownBefore = std::move(shownRows_);
    if (asksOnlyRowsInSight()) {
        // The rows out of sight are the table's as much as those it asks for.
        for (const auto& button : containerButtons) {
            if (button) linkRow(*button);
        }
    }
    // The rows that leave, whose cells new rows may take.
    if (shownBefore != containerButtons) {
        std::unordered_set<const CustomButton*> listed;
        for (const auto& button : containerButtons) listed.insert(button.get());
        for (const auto& button : shownBefore) {
            if (!button || listed.contains(button.get())) continue;
            if (const QWidget* widget = widgetOfButton(*button)) leaving_.insert(widget);
        }
    }
    reloading_ = true;
    TableView::reloadData();
    reloading_ = false;
    leaving_.clear();
    shownRows_ = containerButtons;
}

bool QtCustomTableView::viewLeaves(appkit::TableView&, const QWidget& view) { return leaving_.contains(&view); }

void QtCustomTableView::showOnlyRowsInSight() {
    setAsksOnlyRowsInSight(true);
    // Assistive software reads a row out of sight as the table's, as it does a row in a cell.
    appkit::setAccessibilityHidden(*rowHolder_);
}

void QtCustomTableView::linkRow(CustomButton& button) {
    if (QtCustomButton* shown = chainRow(&button)) shown->p_associatedTableView = weak_from_this();
    button.setNeedsDisplay();
    // The presets table never shows the default preset's row.
    if (button._title == kDefaultPresetTitle && button._buttonType == myButtonType::preset) {
        if (QWidget* widget = widgetOfButton(button)) widget->hide();
    }
}

QWidget* QtCustomTableView::widgetOfRowOutOfSight(appkit::TableView&, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= shownRows_.size() || !shownRows_[row]) return nullptr;
    return widgetOfButton(*shownRows_[row]);
}

bool QtCustomTableView::keepsViewOfRow(appkit::TableView&, int row) {
    const auto& list = reloading_ ? containerButtons : shownRows_;
    if (row < 0 || static_cast<std::size_t>(row) >= list.size() || !list[row]) return false;
    if (list[row]->isNamingNewPreset()) return true;
    const QWidget* shown = widgetOfButton(*list[row]);
    const QWidget* focused = window()->focusWidget();
    return shown != nullptr && focused != nullptr && shown->isAncestorOf(focused);
}

bool QtCustomTableView::rowStaysInCell(appkit::TableView&, int row, const QWidget& cell) {
    // What viewForTableColumn gives the row in a reload is the cell its widget is in, once the
    // row is linked; a row about to remove itself, or a table without the row column, is asked.
    const auto& list = reloading_ ? containerButtons : shownRows_;
    if (row < 0 || static_cast<std::size_t>(row) >= list.size() || !list[row]) return false;
    const auto& button = list[row];
    if (button->_buttonType == myButtonType::deleteMe) return false;
    const auto& columns = tableColumns();
    if (columns.empty() || columns.front().identifier != kRowColumnIdentifier) return false;
    const QWidget* widget = widgetOfButton(*button);
    if (widget == nullptr || widget->parentWidget() != &cell || qobject_cast<const appkit::View*>(&cell) == nullptr)
        return false;
    linkRow(*button);
    return true;
}

void QtCustomTableView::setAlphaValue(double alpha) {
    alphaValue_ = std::clamp(alpha, 0.0, 1.0);
    // An opaque table needs no effect, and it is opaque unless bypassed.
    if (alphaValue_ >= 1.0) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alphaValue_);
}

void QtCustomTableView::setFrameSize(const appkit::Size& size) {
    TableView::setFrameSize(size);
    const double narrowing = elementSize(ElementSize::fullWidth) / 25;
    for (const auto& button : tableButtons()) {
        QWidget* row = widgetOfButton(*button);
        if (row == nullptr) continue;
        const appkit::Size size = button->preferredSize();
        if (_tableType == tableType::normal && keepsItsPlace(*button, *row, size)) continue;
        appkit::setFrameSizeOf(*row, size);
        if (_tableType != tableType::normal) {
            const appkit::Rect frame = appkit::frameOf(*row);
            appkit::setFrameSizeOf(
                *row, {rounded(frame.width - narrowing), rounded(frame.height)});
            row->update();
        } else {
            appkit::setFrameOriginOf(*row, {0, 0});
        }
    }
}

bool QtCustomTableView::isEffectsTable() const {
    const auto* window = mainWindowPort();
    return window && window->effectsTableView().get() == this;
}

bool QtCustomTableView::isPresetsTable() const {
    const auto* window = mainWindowPort();
    return window && window->presetsTableView().get() == this;
}

bool QtCustomTableView::holds(const CustomButton* button) const {
    return button != nullptr && std::any_of(containerButtons.begin(), containerButtons.end(),
                                            [button](const auto& row) { return row.get() == button; });
}

void QtCustomTableView::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }

void QtCustomTableView::moveRowAtIndex(int from, int to) {
    if (isEffectsTable() && containerButtons.size() == static_cast<std::size_t>(from) + 1) return;
    // The cells show the rows in the list's new order; first, so that a row the move brings into
    // sight is asked for in its new place.
    const auto count = static_cast<int>(shownRows_.size());
    if (from >= 0 && to >= 0 && from < count && to < count && from != to) {
        auto row = shownRows_[from];
        shownRows_.erase(shownRows_.begin() + from);
        shownRows_.insert(shownRows_.begin() + to, std::move(row));
    }
    TableView::moveRowAtIndex(from, to);
}

QtCustomTableView::MouseInside QtCustomTableView::mouseInsideTest() const {
    const MainMenuWindow* window = mainMenuWindow().get();
    // A container's table is shown through its scroll view; its host is the inner panel.
    const QWidget* superview = parentWidget();
    if (dynamic_cast<const appkit::ScrollView*>(superview) != nullptr) superview = superview->parentWidget();
    QWidget* contentView = window ? window->contentView() : nullptr;
    // A table in no window has no window to ask; the drag code then takes it as hit.
    if (superview == nullptr || (contentView != nullptr && superview == contentView)) return {true, true};
    const appkit::Point m = appkit::mouseLocationInWindow(*this);

    const std::array<const CustomContainer*, 2> containers{
        window ? static_cast<const CustomContainer*>(window->effectsContainer.get()) : nullptr,
        window ? static_cast<const CustomContainer*>(window->presetsContainer.get()) : nullptr};
    for (const CustomContainer* container : containers) {
        if (container == nullptr || superview != container->insideView) continue;
        // The container's row in window coordinates, its header standing in for a button height.
        const int rowIndex = window->mainTableView->rowForView(container);
        const appkit::Rect row = rowIndex < 0 ? appkit::Rect{} : window->mainTableView->rectOfRow(rowIndex);
        const double height = window->frame().height;
        const double header = elementSize(ElementSize::buttonHeight);
        const appkit::Rect inWindow{0, height - (row.y + row.height + header), row.width, row.height};
        return {appkit::pointInRect(m, inWindow), false};
    }

    // A nested table: its host is the stage button it sits in.
    const appkit::Rect host = appkit::convertRect(appkit::frameOf(*superview), contentView, *superview);
    return {appkit::pointInRect({0, m.y}, host), m.y < host.y};
}

void QtCustomTableView::tearDown() {
    if (dragEvent) {
        appkit::removeMonitor(*dragEvent);
        dragEvent.reset();
    }
    CustomTableView::tearDown();
}

void QtCustomTableView::setContainerButtons(std::vector<std::shared_ptr<CustomButton>> buttons) {
    for (const auto& button : buttons) holdRow(button);
    containerButtons = std::move(buttons);
}

void QtCustomTableView::appendContainerButton(std::shared_ptr<CustomButton> button) {
    holdRow(button);
    containerButtons.push_back(std::move(button));
}

void QtCustomTableView::holdRow(const std::shared_ptr<CustomButton>& button) {
    if (auto* row = button ? qobject_cast<appkit::View*>(widgetOfButton(*button)) : nullptr) rowHolder_->hold(*row);
}

int QtCustomTableView::numberOfRowsInTableView(appkit::TableView&) { return static_cast<int>(containerButtons.size()); }

double QtCustomTableView::heightOfRow(appkit::TableView&, int row) {
    const double gap = elementSize(ElementSize::smallGap);
    if (row < 0 || static_cast<std::size_t>(row) >= containerButtons.size() || !containerButtons[row]) {
        return elementSize(ElementSize::buttonHeight) + gap;
    }
    // Hold the row while it is asked: it may leave the list meanwhile.
    const auto button = containerButtons[row];
    // A row not laid out yet has no height of its own to go by.
    const QWidget* widget = widgetOfButton(*button);
    const bool laidOut = widget != nullptr && appkit::frameOf(*widget).height != 0;
    return (laidOut ? button->preferredSize().height : elementSize(ElementSize::buttonHeight)) + gap;
}

std::unique_ptr<QWidget> QtCustomTableView::viewForTableColumn(appkit::TableView&, const appkit::TableColumn* column,
                                                               int row) {
    // A row coming into sight after the reload is one of the rows the reload placed.
    const auto& list = reloading_ ? containerButtons : shownRows_;
    if (column == nullptr || row < 0 || static_cast<std::size_t>(row) >= list.size()) return nullptr;
    const auto button = list[row];
    if (button) {
        linkRow(*button);
        if (reloading_ && button->_buttonType == myButtonType::deleteMe) {
            guiLog("tableView: delete blank button");
            auto rows = containerButtons;
            rows.erase(rows.begin() + row);
            setContainerButtons(std::move(rows));
            fnd::DispatchQueue::main().async([] { modelController().refresh(true); });
            return nullptr;
        }
    }
    if (column->identifier != kRowColumnIdentifier) return nullptr;

    // The cell only holds the row: assistive software sees the row as the table's own child. A
    // row that stays keeps its cell.
    auto cell = cellShowing(button ? widgetOfButton(*button) : nullptr);
    appkit::setAccessibilityHidden(*cell);
    return cell;
}
