#include "shortcuts/ShortcutButton.h"

#include <algorithm>
#include <utility>

#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "platform/shortcuts/ShortcutValidator.h"
#include "shell/StatusItemManager.h"
#include "shell/vxModelController.h"
#include "shortcuts/SystemShortcutMonitor.h"
#include "themes/Globals.h"

// The button as the registry sees it. The button owns it; bindings hold it weakly, and one
// that fires while the button goes finds no button.
class ShortCutButton::Listener final : public ShortcutListener {
public:
    explicit Listener(ShortCutButton& button) : button(&button) {}
    std::string shortcutId() const override { return button ? button->shortcutId() : std::string(); }
    void shortcutTriggered() override {
        if (button) button->shortcutTriggered();
    }
    QPointer<ShortCutButton> button;
};

namespace {

// The registry's MIDI learn of one popover opening, told apart from every other learn by its
// serial number.
struct PopoverLearn {
    std::uint64_t serial = 0;
    ShortcutManager::MidiLearnHandler learn;
    void operator()(const std::shared_ptr<MyMidiPacket>& packet) const { learn(packet); }
};

std::uint64_t nextLearnSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// Every chain button of all tables of the main window shows its shortcut anew.
void updateShortcutLabelsOfAllTables() {
    for (const auto& table : mainWindowTables()) {
        if (!table) continue;
        for (const auto& button : table->tableButtons())
            if (button) button->updateShortcutLabel();
    }
}

}  // namespace

std::shared_ptr<KeyShortcut> keyShortcut(const shortcuts::KeyCombination& combination) {
    return std::make_shared<KeyShortcut>(combination.keyCode, combination.modifierFlags);
}

std::optional<shortcuts::KeyCombination> combinationOf(const std::shared_ptr<ShortcutNotification>& binding) {
    if (!binding || !binding->shortcut) return std::nullopt;
    return keyCombination(*binding->shortcut);
}

ShortCutButton::ShortCutButton(const appkit::Rect& frame, appkit::ViewHolder* holder)
    : appkit::Button(frame, holder), listener_(std::make_shared<Listener>(*this)) {}

ShortCutButton::~ShortCutButton() { endShortcut(); }

void ShortCutButton::endShortcut() {
    listener_->button = nullptr;
    // An assignment under way ends with the button; none of its steps may call back here.
    stopObservingPopover();
    if (popover_) {
        if (popover_->isShown()) shortcutRecordingActive() = false;
        closePopover();
        std::erase(openPopovers(), popover_);
    }
    endPopoverLearn();
    removeEscapeMonitor();
    if (!shortcutNotification) return;
    auto& registry = shortcutManager();
    // A binding that a rebuilt row replaced no longer owns its key shortcut: the registration
    // of that shortcut now serves the new binding.
    const bool listed = std::any_of(registry.notifications.begin(), registry.notifications.end(),
                                    [&](const auto& n) { return n == shortcutNotification; });
    const auto binding = std::exchange(shortcutNotification, nullptr);
    if (!listed) return;
    if (binding->shortcut) registry.monitor().unregisterShortcut(*binding->shortcut);
    registry.removeShortcutNotification(*binding);
}

std::shared_ptr<ShortcutListener> ShortCutButton::shortcutListener() const { return listener_; }

void ShortCutButton::setShortcutId(const std::string& shortcutId) {
    shortcutId_ = shortcutId;
    shortcutNotification = shortcutManager().attachListener(listener_, shortcutId_);
    myMidiPacket = shortcutNotification ? shortcutNotification->midiPacket : nullptr;
}

void ShortCutButton::shortcutTriggered() {
    // The click may end this button; the flash needs nothing of it.
    performClick();
    statusItemManager().flashStatusItem();
}

void ShortCutButton::mouseDown(const appkit::Event&) {}

void ShortCutButton::mouseUp(const appkit::Event& event) {
    if (appkit::currentModifierFlags() == appkit::kEventModifierFlagOption) return openShortcutPopover();
    appkit::Button::mouseUp(event);
}

void ShortCutButton::openShortcutPopover() {
    auto popover = std::make_shared<appkit::Popover>(Qt::Popup);
    if (shortcutClose) {
        removeEscapeMonitor();
        shortcutRecordingActive() = false;
    }
    if (shortcutId_.empty() || !allowsShortcut) {
        appkit::Button::performClick();
        return;
    }

    auto* recorder = new shortcuts::ShortcutRecorderView;
    recorder->resize(150, 17);
    popOverShortcutView = recorder;
    recorder->cancelCallback = [](shortcuts::ShortcutRecorderView&) {
        closeOpenPopovers();
        shortcutRecordingActive() = false;
    };
    popover->setContentView(recorder);
    closeOpenPopovers();

    QWidget* superview = parentWidget();
    QWidget* positioningView = superview ? superview->parentWidget() : nullptr;
    if (!positioningView) return;  // nowhere to show it: the popover goes unseen
    popover->show(positioningRect(*positioningView), positioningView, appkit::RectEdge::minY);
    installEscapeMonitor();

    stopObservingPopover();
    QPointer<ShortCutButton> self(this);
    popOverClose = popover->addDidCloseObserver([self] {
        if (appkit::isLive(self)) self->shortCutPopOverClosed();
    });
    popover_ = popover;
    shortcutRecordingActive() = true;
    auto& shown = openPopovers();
    if (std::find(shown.begin(), shown.end(), popover) == shown.end()) shown.push_back(popover);

    recorder->setShortcutValue(combinationOf(shortcutManager().firstBinding(shortcutId_)));
    if (shortcutNotification && shortcutNotification->shortcut) {
        recorder->setShortcutValue(combinationOf(shortcutNotification));
    } else {
        QPointer<shortcuts::ShortcutRecorderView> weakRecorder(recorder);
        fnd::DispatchQueue::main().async([weakRecorder] {
            if (!weakRecorder) return;
            weakRecorder->setEnabled(true);
            weakRecorder->setRecording(true);
        });
    }
    recorder->shortcutValueChange = [self](shortcuts::ShortcutRecorderView& view) {
        if (self) self->recorderValueChanged(view);
    };

    std::weak_ptr<appkit::Popover> weakPopover = popover;
    popoverLearn_ = nextLearnSerial();
    shortcutManager().registrationHandler =
        PopoverLearn{popoverLearn_, ShortcutManager::midiLearn(listener_, [self, weakPopover](const auto& binding) {
                         if (self) self->learnCompleted(binding);
                         if (auto shownPopover = weakPopover.lock()) shownPopover->close();
                     })};
}

void ShortCutButton::recorderValueChanged(shortcuts::ShortcutRecorderView& recorder) {
    auto& registry = shortcutManager();
    if (const auto& value = recorder.shortcutValue()) {
        if (!recorder.shortcutValidator().isShortcutValid(*value)) return;
        registry.removeShortcut(shortcutId_);
        shortcutNotification = nullptr;
        shortcutNotification = registry.registerShortcutNotification(listener_, keyShortcut(*value), nullptr,
                                                                     currentPreset()->id);
    } else {
        registry.removeShortcut(shortcutId_);
        shortcutNotification = nullptr;
    }
    closePopover();
}

void ShortCutButton::learnCompleted(const std::shared_ptr<ShortcutNotification>& binding) {
    shortcutNotification = binding;
    myMidiPacket = binding ? binding->midiPacket : nullptr;
    updateShortcutLabelsOfAllTables();
}

void ShortCutButton::shortCutPopOverClosed() {
    // A closed popover is no longer on show.
    if (popover_) std::erase(openPopovers(), popover_);
    finishShortcutAssignment();
}

void ShortCutButton::finishShortcutAssignment() {
    if (popOverShortcutView) {
        popOverShortcutView->setRecording(false);
        popOverShortcutView->setEnabled(false);
    }
    shortcutRecordingActive() = false;
    // The learn and the Escape monitor belong to the popover: once it is closed, a MIDI
    // message must not rebind the element, and Escape must reach the application again.
    endPopoverLearn();
    removeEscapeMonitor();
    // Archiving writes each preset's shortcut records back from the registry.
    for (const auto& preset : allPresetStructs()) fnd::KeyedArchiver::archivedData(fnd::Object(preset), false);
    sharedEngineConnection()->sendPresetGUIUpdate();
    modelController().refresh(false);
}

void ShortCutButton::closePopover() {
    if (popover_) popover_->close();
}

void ShortCutButton::installEscapeMonitor() {
    QPointer<ShortCutButton> self(this);
    shortcutClose = appkit::addLocalMonitorForEvents(
        appkit::kEventMaskKeyDown, [self](const appkit::Event& event) -> std::optional<appkit::Event> {
            if (event.keyCode != appkit::KeyCode::escape) return event;
            closeOpenPopovers();
            shortcutRecordingActive() = false;
            if (appkit::isLive(self) && self->popOverShortcutView) self->popOverShortcutView->cancelCallback = nullptr;
            return std::nullopt;
        });
}

void ShortCutButton::removeEscapeMonitor() {
    if (!shortcutClose) return;
    appkit::removeMonitor(*shortcutClose);
    shortcutClose.reset();
}

void ShortCutButton::stopObservingPopover() {
    if (popOverClose && popover_) popover_->removeDidCloseObserver(*popOverClose);
    popOverClose.reset();
}

void ShortCutButton::endPopoverLearn() {
    auto& handler = shortcutManager().registrationHandler;
    const auto* learn = handler.target<PopoverLearn>();
    if (learn && popoverLearn_ != 0 && learn->serial == popoverLearn_) handler = nullptr;
    popoverLearn_ = 0;
}

QRect ShortCutButton::positioningRect(const QWidget& positioningView) const {
    // Where the button is in the view two levels up: its frame alone would place the popover
    // away from the button wherever the superview does not sit at that view's origin.
    return {mapTo(&positioningView, QPoint(0, 0)), size()};
}
