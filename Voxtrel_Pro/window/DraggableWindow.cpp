/*
 * Carries a picture of a dragged row or container under the pointer, and settles the drop when the
 * window is ordered out. beginDrag takes the picture and shows the window, which installs monitors
 * for drags and the release. The release reaches endDrag, through the monitor or a forwarded
 * mouseUp; it makes the dragged view visible again and calls orderOut. There a pending copy is
 * committed, the presets are renumbered and the effects rows rebuilt before the engine is
 * contacted. The pressed button and container are shared with other code, so orderOut clears them
 * after their last use.
 */
#include "window/DraggableWindow.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/MainOutputButton.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "buttons/SubGraphOutputButton.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "engine/MessageHelperFunctions.h"
#include "model/CopyJob.h"
#include "model/GuiLog.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "platform/foundation/Dispatch.h"
#include "shell/vxModelController.h"
#include "window/ChainRebuild.h"
#include "window/CustomContainer.h"
#include "window/MainMenuWindow.h"

namespace {

DragCursor& recordedCursor() {
    static DragCursor cursor = DragCursor::arrow;
    return cursor;
}

// True while this code has a cursor on Qt's override stack.
bool& overridingCursor() {
    static bool overriding = false;
    return overriding;
}

// Qt stacks override cursors, so a later shape replaces the one already set instead of being
// pushed. That leaves a single entry, which one restore removes; an arrow with nothing set
// restores nothing.
void setDragCursor(DragCursor cursor) {
    recordedCursor() = cursor;
    if (cursor == DragCursor::arrow) {
        if (overridingCursor()) QGuiApplication::restoreOverrideCursor();
        overridingCursor() = false;
        return;
    }
    const QCursor shape(cursor == DragCursor::dragCopy ? Qt::DragCopyCursor : Qt::ClosedHandCursor);
    if (overridingCursor()) {
        QGuiApplication::changeOverrideCursor(shape);
    } else {
        QGuiApplication::setOverrideCursor(shape);
        overridingCursor() = true;
    }
}

void sendWindowCloseAll() {
    sharedEngineConnection()->sendMessage(
        std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::pluginWindowCloseAll))));
}

bool optionHeld() { return appkit::currentModifierFlags() & appkit::kEventModifierFlagOption; }

void setMainWindowResizable(bool resizable) {
    auto& window = mainMenuWindow();
    if (!window) return;
    const unsigned mask = window->styleMask();
    window->setStyleMask(resizable ? mask | appkit::Window::kStyleMaskResizable
                                   : mask & ~appkit::Window::kStyleMaskResizable);
}

// The presets take the rows of the presets table as positions; a preset without a row keeps
// its place in the list.
void numberPresetsFromTheirRows() {
    const auto* window = mainWindowPort();
    const auto table = window ? window->presetsTableView() : nullptr;
    const auto rows = table ? table->tableButtons() : std::vector<std::shared_ptr<CustomButton>>();
    const auto presets = allPresetStructs();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        // With rows B, A and presets A, B, C, A gets 1, B gets 0, and C, which has no row, keeps
        // its list index 2.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const auto& button) { return button->associatedPresetID == presets[i]->id; });
        presets[i]->position = row != rows.end() ? row - rows.begin() : static_cast<std::int64_t>(i);
    }
}

bool mouseInsideMainWindow() {
    const auto& window = mainMenuWindow();
    return window && appkit::pointInRect(appkit::mouseLocation(), window->frame());
}

}  // namespace

DragCursor lastDragCursor() { return recordedCursor(); }

DraggableWindow* floatingDragWindow() {
    const auto& window = mainMenuWindow();
    return window ? window->draggableFloatingWindow.get() : nullptr;
}

// The bounds are strict: from x 100 with a threshold of 4, x 104 is not yet past it and 105 is.
bool movedPastDragThreshold(const appkit::Point& now, const appkit::Point& down, double threshold,
                            const DraggableWindow* floating) {
    return now.y > down.y + threshold || now.y < down.y - threshold || now.x > down.x + threshold ||
           (now.x < down.x - threshold && floating && !floating->isVisible());
}

// A null button is no output row, as dynamic_cast of null gives null.
bool isOutputRow(const CustomButton* button) {
    return dynamic_cast<const MainOutputButton*>(button) != nullptr ||
           dynamic_cast<const SubGraphOutputButton*>(button) != nullptr;
}

void setContainerAlpha(CustomContainer& container, double alpha) {
    if (alpha >= 1.0) {
        // Full opacity takes the effect off altogether; Qt deletes the removed effect, so no
        // pointer to it may be kept across this call.
        container.setGraphicsEffect(nullptr);
        return;
    }
    // Null when there is no effect or one of another class; the new opacity effect then replaces
    // it, and the widget owns it. Later calls reuse that effect and change its opacity.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(container.graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(&container);
        container.setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

DraggableWindow::DraggableWindow(const appkit::Rect& contentRect, unsigned styleMask, std::optional<int>, bool)
    : Window(contentRect, styleMask & ~kStyleMaskResizable) {
    // The window lies under the pointer during the drag, so it must take neither input nor focus;
    // otherwise it would cover the views the drag passes over.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                   Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setOpaque(false);
    setWindowTitle("Drag Window");
    backgroundImage = new appkit::ImageView;
    backgroundImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentView(backgroundImage);
}

DraggableWindow::~DraggableWindow() { removeMonitors(); }

void DraggableWindow::removeMonitors() {
    for (auto* monitor : {&dragEvent, &mouseUpMonitor}) {
        if (*monitor) appkit::removeMonitor(**monitor);
        monitor->reset();
    }
}

// Leaves dataOfView empty when the grab fails, which beginDrag takes as a reason not to show the
// window. imageOfView starts as an empty image until beginDrag fills it.
void DraggableWindow::takeSnapshot(QWidget& view) {
    // The view's own fading (a pressed row is dimmed) is no part of its picture.
    QGraphicsEffect* effect = view.graphicsEffect();
    if (effect) effect->setEnabled(false);
    QPixmap picture = view.grab();
    if (effect) effect->setEnabled(true);
    if (picture.isNull()) {
        dataOfView.reset();
    } else {
        dataOfView = std::move(picture);
    }
    imageOfView = std::make_shared<appkit::Image>();
}

void DraggableWindow::beginDrag(QWidget* view) {
    auto* container = dynamic_cast<CustomContainer*>(view);
    auto* row = dynamic_cast<QtCustomButton*>(view);
    if (container == nullptr && row == nullptr) return;

    setMainWindowResizable(false);
    // Drops the picture of the previous drag, so that an early return below leaves no old one
    // behind.
    backgroundImage->setImage(nullptr);

    if (container != nullptr) {
        associatedContainerView = container;
        takeSnapshot(*container);
        if (container->window() == container) return;
        // The grab point in the container's own coordinates; keeping it under the pointer stops
        // the picture from jumping when the drag starts.
        const appkit::Point inWindow = appkit::mouseLocationInWindow(*container);
        startingPostion = appkit::convertPoint(inWindow, nullptr, *container);
    } else {
        sendWindowCloseAll();
        // Held weakly: a rebuild may drop the row during the drag, and later steps then find no
        // row to change.
        p_associatedButton = row->weak_from_this();
        // A row made during the drag (an Option-copy's) may not have drawn yet.
        row->setUpContents();
        takeSnapshot(*row);
        if (isOutputRow(row)) return;
        // With Option held the original row stays visible beside the moving picture; followMouse
        // hides it once Option is no longer held.
        if (!optionHeld()) row->setAlphaValue(0);
        startingPostion = row->startingLocation;
    }
    if (pressedContainer()) sendWindowCloseAll();
    if (row != nullptr && row->_subType == subButtonType::preset) row->ignoreNextMouseUp = true;

    if (!dataOfView) return;
    imageOfView = std::make_shared<appkit::Image>(dataOfView->toImage());
    const QSizeF size = imageOfView->size();
    backgroundImage->setFrameSize({size.width(), size.height()});
    backgroundImage->setImage(imageOfView);
    setFrame({0, 0, size.width(), size.height()}, true);
    // A row is centred on the pointer vertically but keeps its horizontal grab point. With the
    // mouse at (500, 400), a grab x of 30 and a picture 40 high, the origin is (470, 380).
    if (row != nullptr) startingPostion.y = size.height() / 2;
    // Placed under the pointer before it shows, rather than in the corner for a moment.
    const appkit::Point mouse = appkit::mouseLocation();
    // The qualified call passes by this class's own setFrameOrigin, which makes the window
    // transparent at (0, 0).
    Window::setFrameOrigin({mouse.x - startingPostion.x, mouse.y - startingPostion.y});
    makeKeyAndOrderFront();
}

void DraggableWindow::makeKeyAndOrderFront() {
    QPointer<DraggableWindow> self(this);
    // An earlier monitor is removed first; overwriting its handle would leave it installed with no
    // way to remove it. The handlers hold a QPointer, which becomes null when the window is
    // destroyed.
    if (mouseUpMonitor) appkit::removeMonitor(*mouseUpMonitor);
    mouseUpMonitor = appkit::addLocalMonitorForEvents(appkit::kEventMaskLeftMouseUp, [self](const appkit::Event& event) {
        if (self) self->endDrag();
        return std::optional<appkit::Event>(event);
    });
    if (dragEvent) appkit::removeMonitor(*dragEvent);
    dragEvent = appkit::addLocalMonitorForEvents(appkit::kEventMaskLeftMouseDragged, [self](const appkit::Event& event) {
        if (self) self->updateDragCursor();
        return std::optional<appkit::Event>(event);
    });
    show();
    raise();
}

void DraggableWindow::updateDragCursor() {
    // Compared for equality, not as a bit: Option together with Shift shows the closed hand. A
    // copy also needs a row that still exists and a pending job.
    const bool copying = appkit::currentModifierFlags() == appkit::kEventModifierFlagOption && !p_associatedButton.expired() &&
                         pendingCopyJob();
    setDragCursor(copying ? DragCursor::dragCopy : DragCursor::closedHand);
}

void DraggableWindow::followMouse() {
    if (!optionHeld()) {
        if (auto* row = chainRow(p_associatedButton.lock().get())) row->setAlphaValue(0);
    }
    const appkit::Point mouse = appkit::mouseLocation();
    setFrameOrigin({mouse.x - startingPostion.x, mouse.y - startingPostion.y});
}

void DraggableWindow::setFrameOrigin(const appkit::Point& origin) {
    if (origin.x == 0 && origin.y == 0) setAlphaValue(0);
    Window::setFrameOrigin(origin);
}

void DraggableWindow::endDrag() {
    guiLog("Draggable - Mouse Up");
    for (const auto& button : buttonsOfTables(mainWindowTables())) {
        button->mouseExitedView = fnd::Date::now();
        button->isBlinking = false;
    }
    // Must come before orderOut, which forgets the row and the container and would leave them
    // hidden or faded.
    if (auto* row = chainRow(p_associatedButton.lock().get())) {
        row->setHidden(false);
        row->animator().setAlphaValue(1.0);
    }
    if (associatedContainerView) {
        associatedContainerView->setHidden(false);
        setContainerAlpha(*associatedContainerView, 1.0);
    }
    orderOut();
}

// The monitor may already have ended this drag when a container forwards the same release; the
// visibility check keeps the drop from being settled twice.
void DraggableWindow::mouseUp(const appkit::Event&) {
    if (isVisible()) endDrag();
}

void DraggableWindow::orderOut() {
    // Read at the start, as it decides below whether this was a real drop or just the closing of a
    // window that was not showing.
    const bool wasVisible = isVisible();
    setDragCursor(DragCursor::arrow);
    setMainWindowResizable(true);
    guiLog("draggable window order out");
    removeMonitors();
    p_associatedButton.reset();

    // The archive before the drop is compared only after a drag that showed; closing the main
    // window orders this one out too, and archiving a long chain for nothing would be waste.
    // Without it the stages still take their shortcut records from the registry, as archiving
    // would have them do, before the rows are made again from them.
    std::optional<fnd::Data> before;
    if (wasVisible) {
        before = commands::archivedPreset(currentPreset());
    } else {
        currentPreset()->refreshShortcutRecords();
    }
    // The job is taken out before it runs, so it cannot be committed a second time. It must follow
    // the archive above, so that a change it makes to the preset shows in the comparison, and
    // precede the rebuild, so that the rows match the result.
    if (const auto job = std::exchange(pendingCopyJob(), nullptr)) job->commit(mouseInsideMainWindow());
    numberPresetsFromTheirRows();
    if (auto* window = mainWindowPort()) rebuildTableFromPreset(currentPreset(), window->effectsTableView());
    modelController().refresh(false);

    const auto connection = sharedEngineConnection();
    // Taken before pressedButton is cleared below. A dragged preset row rules out the fetch, as
    // does a copied stage, even when the current preset's archive is unchanged.
    const bool presetRow = dynamic_cast<PresetButton*>(pressedButton().get()) != nullptr;
    // A container drag sends the update without comparing archives. Otherwise the fetch needs a
    // loaded preset, a visible drag and an equal archive; if one of these fails, the update is
    // sent.
    if (associatedContainerView) {
        connection->sendPresetGUIUpdate();
    } else if (connection->presetLoaded && wasVisible && !presetRow && !stageCopied &&
               commands::archivedPreset(currentPreset()) == before) {
        // Nothing changed: the engine's copy is the one to keep.
        fnd::DispatchQueue::main().async([] { fetchEnginePresetAfterDrop(); });
    } else {
        connection->sendPresetGUIUpdate();
    }

    associatedContainerView = nullptr;
    stageCopied = false;
    pressedButton().reset();
    pressedContainer() = nullptr;
    presetPreviewShown() = false;
    // A second refresh, now that the pressed button, the pressed container and the preset preview
    // are cleared; the first one ran while they were still set.
    modelController().refresh(false);
    // The release that ended the drag is no click of the row it lands on.
    if (wasVisible) dropHandled() = true;
    Window::orderOut();
}

// Static, so the call queued by orderOut captures no window and can still run after this one is
// destroyed.
void DraggableWindow::fetchEnginePresetAfterDrop() { sharedEngineConnection()->fetchEnginePreset(true); }
