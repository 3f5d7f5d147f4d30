// How a chain row answers the mouse, its menu, the bypass mini-button, the slider, the unit
// items of the delay menu and accessibility. The decision order of the mouse is the base's;
// subclasses override only the steps it calls.
#include <QContextMenuEvent>
#include <QMouseEvent>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/QtCustomButton.h"
#include "devices/Alerts.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/CopyJob.h"
#include "model/Defaults.h"
#include "model/MainWindowPort.h"
#include "model/PluginStorage.h"
#include "model/SettingsVocabulary.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/foundation/Localized.h"
#include "themes/ElementSizes.h"

namespace {

using appkit::kEventModifierFlagCommand;
using appkit::kEventModifierFlagControl;
using appkit::kEventModifierFlagOption;

// The three menu-tracking observations of an open row menu; marked while registered, shared by
// every row, so a second menu opened meanwhile registers nothing new.
struct MenuObservation {
    std::optional<appkit::MenuObserverToken> token;
};
MenuObservation& menuDidEndTrackingObserver() {
    static MenuObservation observation;
    return observation;
}
MenuObservation& menuWillSendActionObserver() {
    static MenuObservation observation;
    return observation;
}
MenuObservation& menuDidBeginTrackingObserver() {
    static MenuObservation observation;
    return observation;
}

// Where the row lies in its superview, in the superview's own Qt coordinates (y down).
QPointF menuLocation(const QtCustomButton& row) {
    const appkit::Rect frame = row.frame();
    const appkit::Point point{frame.x, frame.y - elementSize(ElementSize::smallGap)};
    const QWidget* superview = row.parentWidget();
    if (superview == nullptr || appkit::measuresDown(*superview)) return {point.x, point.y};
    return {point.x, appkit::frameOf(*superview).height - point.y};
}

}  // namespace

// MARK: mouse

void QtCustomButton::mouseDown(const appkit::Event& event) {
    pendingCopyJob().reset();
    const auto flags = appkit::currentModifierFlags();
    if ((flags & (kEventModifierFlagOption | kEventModifierFlagControl | kEventModifierFlagCommand)) == 0)
        setAlphaValue(0.5);
    pressedButton() = weak_from_this().lock();  // none for a row that no list holds
    presetPreviewShown() = false;
    dropHandled() = false;
    mouseDownLocation() = appkit::mouseLocation();
    // The shortcut button does nothing on a press, so the release comes here; a drag that
    // follows is the table's.
    ShortCutButton::mouseDown(event);
}

void QtCustomButton::mouseUp(const appkit::Event& event) {
    // The release that ended a drag dropped the row: it is no click, and a preset row's
    // "ignore the next release" is used up by it.
    if (dropHandled()) {
        ignoreNextMouseUp = false;
        return;
    }
    const auto flags = appkit::currentModifierFlags();
    if (shortcutRecordingActive()) return ShortCutButton::mouseUp(event);
    if (flags & kEventModifierFlagControl) return rightMouseDown();
    if (flags & kEventModifierFlagOption) return ShortCutButton::mouseUp(event);
    primaryAction();
}

void QtCustomButton::mousePressEvent(QMouseEvent* event) {
    startingLocation = {event->position().x(), event->position().y()};
    if (event->button() == Qt::RightButton) {
        event->accept();
        return rightMouseDown();
    }
    ShortCutButton::mousePressEvent(event);
}

void QtCustomButton::mouseMoveEvent(QMouseEvent* event) {
    startingLocation = {event->position().x(), event->position().y()};
    ShortCutButton::mouseMoveEvent(event);
}

// The menu opened on the right press already; Qt's context-menu event has nothing to add.
void QtCustomButton::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void QtCustomButton::rightMouseDown() { openMenu(this); }

void QtCustomButton::performClick() { primaryAction(); }

bool QtCustomButton::accessibilityPerformPress() {
    primaryAction();
    return true;
}

void QtCustomButton::primaryAction() {
    setAlphaValue(1.0);
    if (auto* window = mainWindowPort(); window && window->floatingWindowIsVisible()) window->orderOutFloatingWindow();
    pressedButton().reset();
    dropHandled() = false;
    originalRow.reset();
}

// MARK: menu

std::shared_ptr<appkit::Menu> QtCustomButton::menuOfSender(appkit::Button* sender) const {
    if (sender == nullptr || sender == static_cast<const appkit::Button*>(this)) return menu_;
    if (sender != nullptr && sender == subGraphAddPluginButton_) return addPluginPopUp;
    return nullptr;
}

void QtCustomButton::openMenu(appkit::Button* sender) {
    const auto menu = menuOfSender(sender);
    if (!menu || menu->numberOfItems() == 0) return;

    QPointer<QtCustomButton> row(this);
    auto observe = [&](MenuObservation& holder, appkit::MenuTrackingNotification name, void (QtCustomButton::*action)()) {
        if (holder.token) return;
        holder.token = appkit::addMenuTrackingObserver(name, menu, [row, action](const appkit::MenuTrackingEvent&) {
            if (appkit::isLive(row)) ((*row).*action)();
        });
    };
    observe(menuDidEndTrackingObserver(), appkit::MenuTrackingNotification::didEndTracking, &QtCustomButton::unhighlightButton);
    observe(menuWillSendActionObserver(), appkit::MenuTrackingNotification::willSendAction, &QtCustomButton::unhighlightButton);
    observe(menuDidBeginTrackingObserver(), appkit::MenuTrackingNotification::didBeginTracking, &QtCustomButton::highlightButton);

    menu->popUpMenuPositioningItem(menu->itemAtIndex(0), menuLocation(*this), parentWidget());
}

void QtCustomButton::highlightButton() {
    if (_buttonType != myButtonType::popUp) return;
    _isHighlighted = true;
    sendHighlightFeedback();
}

void QtCustomButton::unhighlightButton() {
    QPointer<QtCustomButton> row(this);
    fnd::DispatchQueue::main().async([row] {
        if (!appkit::isLive(row)) return;
        row->animator().setAlphaValue(1.0);
        row->removeMenuTrackingObservers();
    });
}

void QtCustomButton::removeMenuTrackingObservers() {
    for (MenuObservation* holder :
         {&menuDidEndTrackingObserver(), &menuWillSendActionObserver(), &menuDidBeginTrackingObserver()}) {
        if (!holder->token) continue;
        appkit::removeMenuTrackingObserver(*holder->token);
        holder->token.reset();
    }
}

// MARK: bypass mini-button, slider and the delay's units

void QtCustomButton::secondaryButtonAction(appkit::Button* sender) {
    if (appkit::currentModifierFlags() == kEventModifierFlagOption) {
        // A mini-button that takes no shortcut would send its action, which is this one, for ever.
        auto* button = dynamic_cast<ShortCutButton*>(sender);
        if (button && !button->shortcutId().empty() && button->allowsShortcut) button->openShortcutPopover();
        return;
    }
    if (sharedEngineConnection()->numberOfRecorders() >= 1) {
        showAlert(fnd::localized("You can't bypass plugins during an active recording session!",
                                 "Bypass plugin: Permission denied dialog"),
                  std::nullopt, false, fnd::localized("Cancel", "Cancel Button"), "");
    }
}

void QtCustomButton::sliderMoved(CustomSlider* sender) {
    if (sender == nullptr) return;
    const double value = sender->doubleValue();
    if (BlankTextField* title = titleTextField(); title->doubleClickEditing) title->finishEditing();
    showValue(static_cast<float>(value));
}

std::optional<std::string> QtCustomButton::textEditCommitted(const std::string&) { return std::nullopt; }

void QtCustomButton::setMSvsSamples(const std::shared_ptr<appkit::MenuItem>& sender) {
    const bool milliseconds = sender && sender->title() == fnd::localized("MS");
    sharedDefaults().set(std::string(kDisplayMsForDelayKey), fnd::Value(milliseconds), true);
    for (const auto& button : buttonsOfTables(mainWindowTables()))
        if (auto* row = chainRow(button.get())) row->setNeedsDisplay();
}
