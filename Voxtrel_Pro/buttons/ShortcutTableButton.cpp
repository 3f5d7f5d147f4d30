#include "buttons/ShortcutTableButton.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>

#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "shell/vxModelController.h"

using shortcuts::ShortcutRecorderView;

std::shared_ptr<ShortcutTableButton> ShortcutTableButton::initForButton(const std::shared_ptr<CustomButton>& button,
                                                                        Completion completion) {
    auto row = makeRow<ShortcutTableButton>(MadeByInit{});
    row->showDottedBorder = false;
    const std::weak_ptr<ShortcutTableButton> weakRow = row;

    auto* recorder = new ShortcutRecorderView;
    row->shortCutView = recorder;
    recorder->cancelCallback = [weakRow, button](ShortcutRecorderView& view) { cancelled(weakRow, button, view); };

    row->_isHighlighted = false;
    row->sendHighlightFeedback();
    shortcutRecordingActive() = true;

    row->titleTextField()->setHidden(true);
    row->shortcutTextRepresentation()->setHidden(true);
    row->customSlider()->setHidden(true);
    row->bigTitle()->setHidden(true);

    // Shown as the row's subview: a widget shown on its own would be a window.
    recorder->setRecording(true);
    const std::string elementID = button ? button->shortcutId() : std::string();
    recorder->setShortcutValue(elementID.empty() ? std::nullopt : combinationOf(shortcutManager().firstBinding(elementID)));

    row->addSubview(recorder);
    recorder->setHidden(false);
    // The row takes the size of the row it stands in for, and the recorder fills it: the table
    // only reloads, and sizes its rows at the window's next refresh.
    const auto* element = dynamic_cast<const QWidget*>(button.get());
    const appkit::Rect place = element ? appkit::frameOf(*element) : appkit::Rect{};
    row->setFrameSize(place.width > 0 ? appkit::Size{place.width, place.height} : row->preferredSize());
    row->setFocus(Qt::OtherFocusReason);
    recorder->setFocusPolicy(Qt::StrongFocus);

    // The row is in its table only once the menu has put it there: the keyboard goes to the
    // recorder on the next turn.
    fnd::DispatchQueue::main().async([weakRow] {
        const auto shown = weakRow.lock();
        ShortcutRecorderView* view = shown ? shown->recorder() : nullptr;
        if (view == nullptr) return;
        if (QWidget* top = shown->window(); top && top->isVisible()) {
            top->raise();
            top->activateWindow();
        }
        view->setRecording(true);
        view->setFocus(Qt::OtherFocusReason);
    });

    recorder->shortcutValueChange = [weakRow, completion = std::move(completion)](ShortcutRecorderView& view) {
        valueChanged(weakRow, view, completion);
    };
    return row;
}

ShortcutTableButton::~ShortcutTableButton() { guiLog("Shortcut Button Deinit"); }

ShortcutRecorderView* ShortcutTableButton::recorder() const { return dynamic_cast<ShortcutRecorderView*>(shortCutView.data()); }

void ShortcutTableButton::mouseDown(const appkit::Event&) {
    ShortcutRecorderView* view = recorder();
    if (view == nullptr) return;
    const QPointF centre = QRectF(view->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, view->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
}

void ShortcutTableButton::valueChanged(const std::weak_ptr<ShortcutTableButton>& weakRow, ShortcutRecorderView& view,
                                       const Completion& completion) {
    const auto row = weakRow.lock();
    if (!row) return;
    std::shared_ptr<KeyShortcut> shortcut;
    if (const auto& value = view.shortcutValue()) shortcut = keyShortcut(*value);
    fnd::DispatchQueue::main().async([completion, shortcut] {
        if (completion) completion(shortcut);
    });
    view.setRecording(false);
    view.shortcutValueChange = nullptr;  // the view runs this from a copy
    row->prepareForRemoval();
    // The view stays the row's child until the row goes: this runs inside its key event.
    row->shortCutView = nullptr;
}

void ShortcutTableButton::cancelled(const std::weak_ptr<ShortcutTableButton>& weakRow,
                                    const std::shared_ptr<CustomButton>& button, ShortcutRecorderView& view) {
    const auto row = weakRow.lock();
    if (!row) return;
    shortcutRecordingActive() = false;
    // The element's button takes the row's place in the row's table, whose reload below shows it.
    for (const auto& table : mainWindowTables()) {
        if (!table) continue;
        auto rows = table->containerButtons;
        const auto found = std::find(rows.begin(), rows.end(), std::static_pointer_cast<CustomButton>(row));
        if (found == rows.end()) continue;
        const auto index = found - rows.begin();
        rows.erase(found);
        if (button) rows.insert(rows.begin() + index, button);
        table->setContainerButtons(std::move(rows));
        finishRemovedRows({row});
        modelController().refresh(true);
        view.cancelCallback = nullptr;  // the view runs this from a copy
        return;
    }
}
