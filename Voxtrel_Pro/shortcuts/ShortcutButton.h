// ShortCutButton: the button from which every element that can carry a shortcut descends (the
// chain, preset and plug-in rows and the image buttons). It holds the element's shortcut id
// and its binding from the registry, fires itself when the binding fires, and offers the
// Option-click popover in which the user records a key shortcut for the element or, while the
// popover is open, binds the next MIDI message to it. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/MyMidiPacket.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Popover.h"
#include "platform/shortcuts/KeyCombination.h"

namespace shortcuts {
class ShortcutRecorderView;
}

// A recorder's key combination as the registry keeps key shortcuts, and back: the key shortcut
// of a binding, none without a binding or a key.
std::shared_ptr<KeyShortcut> keyShortcut(const shortcuts::KeyCombination& combination);
std::optional<shortcuts::KeyCombination> combinationOf(const std::shared_ptr<ShortcutNotification>& binding);

class ShortCutButton : public appkit::Button {
public:
    explicit ShortCutButton(const appkit::Rect& frame = {}, appkit::ViewHolder* holder = nullptr);
    // Unregisters and removes the button's binding (no MIDI feedback) and ends an assignment
    // still under way.
    ~ShortCutButton() override;

    // The element's current binding; none initially.
    std::shared_ptr<ShortcutNotification> shortcutNotification;
    // The element's id in the registry; setting it attaches the button to the id's first
    // binding and takes that binding's MIDI message.
    const std::string& shortcutId() const { return shortcutId_; }
    void setShortcutId(const std::string& shortcutId);
    // The id alone, attaching to no binding: a button that took its id before a binding of it
    // came is attached to none until setShortcutId is called again (a relink).
    void takeShortcutIdUnattached(const std::string& shortcutId) { shortcutId_ = shortcutId; }
    // When false, Option-click sends the action instead of opening the popover.
    bool allowsShortcut = true;
    // The MIDI message of the current binding, for display and feedback.
    std::shared_ptr<MyMidiPacket> myMidiPacket;
    // The key-down monitor of the popover on show.
    std::optional<appkit::EventMonitorToken> shortcutClose;
    // The recorder of the last popover.
    QPointer<shortcuts::ShortcutRecorderView> popOverShortcutView;
    // Set while the button observes the close of its popover.
    std::optional<appkit::Popover::ObserverToken> popOverClose;

    // The listener that the registry's bindings of this button hold weakly; it lives as long
    // as the button.
    std::shared_ptr<ShortcutListener> shortcutListener() const;

    // The binding fired: the click (a subclass's own click handling included), then the status
    // item flashes.
    virtual void shortcutTriggered();
    // The end of a popover assignment, whatever closed the popover.
    virtual void finishShortcutAssignment();
    // The Option-click popover; without an id or with allowsShortcut false, the action.
    virtual void openShortcutPopover();
    // The popover closed.
    void shortCutPopOverClosed();

protected:
    // Let go by its last owner: the binding and an assignment end at once, as at its end.
    void didRelease() override { endShortcut(); }
    // A press does nothing by itself; the release decides.
    void mouseDown(const appkit::Event& event) override;
    // Exactly Option held (read now, not from the event): the popover; else the platform's.
    void mouseUp(const appkit::Event& event) override;

private:
    class Listener;

    // Unregisters and removes the binding and ends an assignment under way; once.
    void endShortcut();
    void recorderValueChanged(shortcuts::ShortcutRecorderView& recorder);
    void learnCompleted(const std::shared_ptr<ShortcutNotification>& binding);
    void closePopover();
    void installEscapeMonitor();
    void removeEscapeMonitor();
    void stopObservingPopover();
    // Clears the registry's MIDI learn when it is still the one this button's popover started.
    void endPopoverLearn();
    // The button's rectangle in the view two levels up, in Qt's coordinates.
    QRect positioningRect(const QWidget& positioningView) const;

    std::string shortcutId_;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<appkit::Popover> popover_;
    std::uint64_t popoverLearn_ = 0;  // the learn of the last opening; 0 for none
};
