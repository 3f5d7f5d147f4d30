// Opening and closing the main window: the toggle, the outside-click rule, the closing protocol
// with the engine's permission, and the keys.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "buttons/BlankButton.h"
#include "buttons/QtCustomButton.h"
#include "engine/EngineIPC.h"
#include "engine/MessageHelperFunctions.h"
#include "model/CustomButton.h"
#include "model/CustomTableView.h"
#include "model/PluginStorage.h"
#include "model/PresetGlobals.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/DesktopEvents.h"
#include "platform/foundation/Dispatch.h"
#include "shell/ShellNeighbours.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "shell/vxModelController.h"
#include "themes/BlankTextField.h"
#include "themes/Globals.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/ToolTipPopOver.h"
#include "window/CustomContainer.h"
#include "window/DraggableWindow.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/MainTableView.h"
#include "window/PresetContainer.h"
#include "window/WindowNeighbours.h"

namespace {

// outsideClick compares this text exactly, case included, with the owner name of the clicked
// window. If the engine's process name and this constant drift apart, a click in an engine window
// closes the main window.
constexpr const char* kEngineOwnerName = "Voxtrel Engine";
// The longest the main thread waits for the engine to allow or refuse a close.
constexpr double kClosePermissionWait = 0.1;
constexpr std::uint16_t kEscapeKeyCode = 53;

// Named messages without parameters; dropped when the engine cannot be reached.
void send(EngineReadsTypes type) {
    const auto message = std::make_shared<MessageDataClass>(std::string(rawValue(type)));
    // Archiving can yield nothing, and the message is then skipped without a word to the caller.
    // No step of opening or closing may therefore depend on delivery.
    if (auto data = archivedMessageData(message)) sharedEngineConnection()->sendToEngine(std::move(*data));
}

// The close permission of one request, shared with its reply, which may come after the wait
// has given up: it then lands here and changes nothing.
struct ClosePermission {
    // Starts as true, so a wait that runs out counts as permission. Atomic because the reply
    // handler may write it while the waiting thread reads it.
    std::atomic<bool> allowed{true};
    fnd::Semaphore answered;
};

// The highlight changes in a later pass of the main queue, not inside the call. The queue keeps
// its order, so an opening followed by a closing ends with the highlight off.
void queueStatusHighlight(bool on) {
    fnd::DispatchQueue::main().async([on] { highlightStatusItem(on); });
}

// Ends a waiting MIDI learn on every row: no pulse, full alpha, no handler left.
void stopMidiLearn(const std::vector<std::shared_ptr<CustomButton>>& buttons, bool finishTitles) {
    for (const auto& button : buttons) {
        button->setCanPulse(false);
        if (finishTitles) {
            if (BlankTextField* field = button->titleTextField()) field->finishEditing();
            // Copied after the edit has ended, so that it takes _title as the finished edit leaves
            // it.
            button->preSpinnerTitle = button->_title;
        }
        button->setButtonAlpha(1.0);
    }
    // The handler is shared by all rows, so it is cleared once, outside the loop, and also when
    // the list is empty.
    shortcutManager().registrationHandler = nullptr;
}

// A pulsing row is the sign that a MIDI learn is waiting; orderOut and keyDown both test it before
// doing anything else with the input. False for an empty list.
bool anyPulses(const std::vector<std::shared_ptr<CustomButton>>& buttons) {
    return std::any_of(buttons.begin(), buttons.end(), [](const auto& button) { return button->getCanPulse(); });
}

}  // namespace

std::vector<std::shared_ptr<CustomTableView>> MainMenuWindow::allTableViews() const {
    // Both containers must exist by now, as they are dereferenced untested. With two nested chains
    // the result has four entries: effects, presets, then the two chain tables.
    std::vector<std::shared_ptr<CustomTableView>> tables{effectsContainer->tableView, presetsContainer->tableView};
    for (const auto& [owner, table] : subGraphTables()) tables.push_back(table);
    return tables;
}

std::shared_ptr<CustomTableView> MainMenuWindow::effectsTableView() const { return effectsContainer->tableView; }

std::shared_ptr<CustomTableView> MainMenuWindow::presetsTableView() const { return presetsContainer->tableView; }

std::vector<std::shared_ptr<CustomButton>> MainMenuWindow::presetsContainerButtons() const {
    return presetsContainer->buttons();
}

std::vector<std::shared_ptr<CustomButton>> MainMenuWindow::effectsContainerButtons() const {
    return effectsContainer->buttons();
}

void MainMenuWindow::endEffectsContainerDrag() {
    if (effectsContainer) effectsContainer->mouseIsDragging = false;
    if (draggableFloatingWindow) draggableFloatingWindow->orderOut();
}

bool MainMenuWindow::floatingWindowIsVisible() const {
    return draggableFloatingWindow && draggableFloatingWindow->isVisible();
}

std::shared_ptr<CustomButton> MainMenuWindow::floatingWindowButton() const {
    // The drag window holds its row weakly, so the result is also null once the row itself is
    // gone.
    return draggableFloatingWindow ? draggableFloatingWindow->p_associatedButton.lock() : nullptr;
}

void MainMenuWindow::forwardContainerMouseUp(const appkit::Event& event) {
    if (draggableFloatingWindow) draggableFloatingWindow->mouseUp(event);
}

void MainMenuWindow::orderOutFloatingWindow() {
    if (!draggableFloatingWindow) return;
    DraggableWindow& floating = *draggableFloatingWindow;
    // The row has to be looked up before the order-out below, which drops the link to it.
    if (auto* row = chainRow(floating.p_associatedButton.lock().get())) row->animator().setAlphaValue(1.0);
    floating.setAlphaValue(0);
    // Its order-out forgets the row and the container it carried.
    floating.orderOut();
}

void MainMenuWindow::relinkButtons() {
    for (const auto& table : allTableViews()) {
        if (!table) continue;
        for (const auto& row : table->tableButtons()) {
            if (!row) continue;
            // The id is written back unchanged: the call is made for what the setter does, not for
            // a new value.
            row->setShortcutId(row->shortcutId());
            // Only chain rows have a mini-button.
            if (QtCustomButton* chain = chainRow(row.get())) chain->relinkBypassShortcut();
        }
    }
    if (effectsContainer) effectsContainer->globalBypassButton->setShortcutId(std::string(kGlobalBypassShortcutID));
}

// The presets container's add button opens a naming row and carries no menu: nothing to update.
void MainMenuWindow::updatePresetsActionButtonMenu() {}

MainMenuWindowSettings MainMenuWindow::storedSettings() const {
    MainMenuWindowSettings settings;
    // Every container adds exactly one entry, an empty one if it is missing or has no type, so
    // positions match containerArray. Three containers with an untyped second give three entries,
    // the middle one empty.
    for (const auto& container : mainTableView->containerArray) {
        if (container && container->_containerType) {
            settings.containerTypes.emplace_back(std::string(rawValue(*container->_containerType)));
        } else {
            settings.containerTypes.emplace_back(std::nullopt);
        }
    }
    settings.globalBypassShortcutId = effectsContainer->globalBypassButton->shortcutId();
    settings.globalBypassMidiPacket = effectsContainer->globalBypassButton->myMidiPacket;
    return settings;
}

void MainMenuWindow::makeKeyAndOrderFront() {
    if (!draggableFloatingWindow) {
        draggableFloatingWindow = std::make_shared<DraggableWindow>(appkit::Rect{}, appkit::Window::kStyleMaskBorderless,
                                                                    kBufferedBacking, true);
    }
    send(EngineReadsTypes::mainMenuOrderFront);
    // A second call only asks for a close: orderOut may still leave the window open, for a waiting
    // MIDI learn or an engine refusal.
    if (isVisible()) {
        orderOut();
        return;
    }

    const auto effectsButtons = effectsContainer->tableView->tableButtons();
    QWidget* defaultButton = nullptr;
    // The first row is taken only if the preset has plug-ins and the table has rows, since front()
    // on an empty list is undefined. In all other cases, a row without a widget included, the
    // container's action button stands in.
    if (!currentPreset()->plugins.empty() && !effectsButtons.empty()) defaultButton = widgetOfButton(*effectsButtons.front());
    accessibilityDefaultButton_ = defaultButton ? defaultButton : effectsContainer->actionButton;

    // Fully transparent while it comes to the front and the model refreshes, so the user doesn't
    // see the intermediate states.
    setAlphaValue(0);
    appkit::Window::makeKeyAndOrderFront();
    modelController().refresh(false);

    // One monitor however often the window opens: the last opening's goes first.
    if (mouseClickEvent) appkit::removeMonitor(*mouseClickEvent);
    appkit::startDesktopMouseEvents();
    // Becomes null when the window is destroyed, which turns a late event into a no-op.
    QPointer<MainMenuWindow> self(this);
    mouseClickEvent = appkit::addGlobalMonitorForEvents(appkit::kEventMaskLeftMouseUp | appkit::kEventMaskRightMouseUp,
                                                        [self](const appkit::GlobalEvent& event) {
                                                            if (self) self->outsideClick(event);
                                                        });
    appkit::activateIgnoringOtherApps(*this);
    queueStatusHighlight(true);
    setLevel(kPopUpMenuWindowLevel);
    setAlphaValue(1.0);
    // Must follow the ordering to the front, because placement leaves an invisible window where it
    // is.
    windowDidMove();
}

void MainMenuWindow::outsideClick(const appkit::GlobalEvent& event) {
    appkit::deactivateApplication();
    // The theme editor previews on this window: the user clicks elsewhere while editing.
    if (themeEditorIsOpen()) return;
    if (event.hasWindow) return;
    const fnd::Array windows = appkit::windowListCopyWindowInfo(appkit::kCGWindowListOptionIncludingWindow, event.windowNumber);
    // Without an entry for the clicked window its owner is unknown, and the main window stays
    // open.
    if (windows.empty()) return;
    // The process id recognises this application's own windows, the owner name the engine's. An
    // entry matching neither, or lacking both keys, counts as outside.
    if (const fnd::Dictionary* entry = windows.front().dictionary()) {
        const auto pid = entry->find(appkit::kCGWindowOwnerPID);
        if (pid != entry->end() && pid->second.exactInt32() == static_cast<std::int32_t>(getpid())) return;
        const auto owner = entry->find(appkit::kCGWindowOwnerName);
        if (owner != entry->end() && owner->second.string() && *owner->second.string() == kEngineOwnerName) return;
    }
    orderOut();
}

void MainMenuWindow::orderOut() {
    auto& neighbours = windowNeighbours();
    closeOpenPopovers();
    if (shellNeighbours().themeEditorIsVisible()) neighbours.closeThemeEditor();
    closeSharedToolTip();
    if (!isVisible()) {
        send(EngineReadsTypes::pluginWindowCloseAll);
        return;
    }

    for (const auto& container : mainTableView->containerArray) container->setHidden(false);
    const auto buttons = buttonsOfTables(allTableViews());
    for (const auto& button : buttons) {
        BlankTextField* field = button->titleTextField();
        if (field && field->doubleClickEditing) field->cancelOperation();
        button->removeEscapeKeyMonitor();
    }
    // A waiting MIDI learn is stopped instead: the user closes the learn, not the window.
    if (anyPulses(buttons)) {
        // Returns before the highlight is switched off and the engine is asked, so the window
        // stays open and the next call can close it.
        stopMidiLearn(buttons, true);
        return;
    }

    queueStatusHighlight(false);
    const auto permission = std::make_shared<ClosePermission>();
    sharedEngineConnection()->requestMainMenuOrderOutPermission([permission](const std::shared_ptr<MessageDataClass>& reply) {
        // Only a reply that carries false refuses; a null reply or one without a result allows.
        // The value is stored before the signal, so the woken thread reads the answer.
        permission->allowed = !reply || !reply->result || *reply->result;
        permission->answered.signal();
    });
    // Blocks the calling thread. A refusal arriving after 0.3 s finds the wait over at 0.1 s and
    // the window already closing; the shared pointer keeps its target alive.
    permission->answered.wait(kClosePermissionWait);
    if (!permission->allowed) return;

    // The qualified name reaches the base class; a plain orderOut() would call this override
    // again. The engine is told only afterwards, so a refused close sends neither message.
    appkit::Window::orderOut();
    send(EngineReadsTypes::mainMenuOrderOut);
    send(EngineReadsTypes::pluginWindowCloseAll);
    if (const auto view = statusItemView()) view->updateTitle();
}

void MainMenuWindow::keyDown(const appkit::Event& event) {
    const auto buttons = buttonsOfTables(allTableViews());
    if (anyPulses(buttons)) {
        // Whatever the key, it is used up by ending the learn: it neither scrolls nor closes.
        // Title edits are left alone here, unlike in orderOut.
        stopMidiLearn(buttons, false);
        return;
    }
    if (scrollTableByKey(event.keyCode)) return;
    if (event.keyCode != kEscapeKeyCode || shortcutRecordingActive()) return;
    QPointer<MainMenuWindow> self(this);
    // The decision is taken in the reply, after keyDown has returned, hence the guarded pointer to
    // the window.
    sharedEngineConnection()->queryVisibleWindows([self](const std::shared_ptr<MessageDataClass>& reply) {
        // Plug-in windows in view close first; without them (or without a clear answer) the
        // main window does.
        if (reply && reply->result && *reply->result) {
            send(EngineReadsTypes::pluginWindowCloseAll);
        } else if (self) {
            self->orderOut();
        }
    });
}
