// The base of every chain, preset and plug-in button, as far as the model, the shared widgets
// and the tables read and write it. The buttons themselves are the user interface's (widgets
// that are also this base); the model only holds them through it, and the buttons override its
// hooks, whose defaults here are neutral. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/ButtonTypes.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/PropertyList.h"

class BlankButton;
class BlankTextField;
class CustomSlider;
class MyMidiPacket;
class ShortcutListener;
class ShortcutNotification;
namespace appkit {
class Button;
class Menu;
}

// Shared: the tables and the preset list hold buttons in shared pointers, and a button hands
// itself on (as the pressed row, or to its own sub-buttons) through weak_from_this.
class CustomButton : public std::enable_shared_from_this<CustomButton> {
public:
    virtual ~CustomButton() = default;

    std::string associatedPluginID;         // the stage the button shows; empty without one
    std::string associatedPresetID;         // on a preset button, its preset
    std::string associatedPluginStorageID;  // the chain that holds the stage
    bool associatedWindowOpen = false;      // the stage's plug-in window is open
    bool _isHighlighted = false;
    bool enabled = true;
    std::string preSpinnerTitle;  // shown again when the loading spinner stops
    std::string _title;           // the full title; what is shown may be cut
    myButtonType _buttonType = myButtonType::normal;
    bool showDottedBorder = true;  // the empty-chain placeholder row draws one
    bool isBlinking = false;       // blinking before an action, while a drag hovers over it
    fnd::Date mouseExitedView = fnd::Date::now();  // when the mouse last left the button

    // Run by the title field when a rename is committed, and when one is cancelled.
    std::function<void()> finishedNamingCallback;
    std::function<void()> cancelNamingCallback;

    // The button's size in its table row.
    virtual fnd::Size preferredSize() const { return {}; }
    // Ends the button's work (animations, shortcut, listeners, menus) before it leaves its table.
    virtual void prepareForRemoval() {}

    // The title label, which is also the in-place rename field; none in the base.
    virtual BlankTextField* titleTextField() { return nullptr; }
    // Shows the title on the button, in the label when one is given.
    virtual void updateTitle(const std::string& /*title*/, BlankTextField* /*label*/, bool /*indent*/) {}
    // updateTitle of the title with its title label, indented: the label shows it once there is
    // one to show it (a row makes its views when it comes into sight).
    virtual void showTitle(const std::string& title) { updateTitle(title, titleTextField(), true); }
    // Renaming hooks: editing began and ended; a committed text is accepted with no answer, or
    // refused with the warning to show in its place (an empty warning refuses too).
    virtual void titleEditingBegan() {}
    virtual void titleEditingEnded() {}
    virtual std::optional<std::string> textEditCommitted(const std::string& /*text*/) { return std::nullopt; }
    // Shows or hides the renamingCancelButton, the small close button of an in-place rename.
    virtual void setRenamingCancelButtonHidden(bool /*hidden*/) {}
    // The action of the button's slider (sliderMoved:).
    virtual void sliderMoved(CustomSlider* /*sender*/) {}

    // What the main window asks of a row when it closes or hears a key: whether a MIDI learn
    // waits on it (canPulse; clearing it ends the pulse), the row's alpha, and the removal of
    // its Escape-key monitor (escapeKeyMonitor). Rows without these keep the neutral defaults.
    virtual bool getCanPulse() const { return false; }
    virtual void setCanPulse(bool /*pulse*/) {}
    virtual void setButtonAlpha(double /*alpha*/) {}
    virtual void removeEscapeKeyMonitor() {}

    // The bypass mini-button at the row's left; none in the base.
    virtual BlankButton* bypassButton() { return nullptr; }
    // Shows the row's key shortcut or MIDI message in its shortcut label.
    virtual void updateShortcutLabel() {}
    // Pops up the sender's menu at the row (openMenu:); the sender is the row or one of its
    // buttons, none standing for the row itself.
    virtual void openMenu(appkit::Button* /*sender*/) {}

    // Whether the button is a SliderButton or a DelayButton; the rename field lays itself out
    // differently over them.
    virtual bool isSliderButton() const { return false; }
    virtual bool isDelayButton() const { return false; }

    // What the model, the engine link, the menus and the window ask of a row. The rows (the
    // user interface's buttons) override; the base, which stands for no row on screen, does
    // nothing and answers the neutral value.

    // Drawing: marks the button for redrawing; makes it visible and redraws it; the bypass
    // mini-button's image from `enabled`, then a redraw.
    virtual void setNeedsDisplay() {}
    virtual void showAndRedraw() {}
    virtual void updateBypassImage() {}
    // Redraws the button and sends the MIDI feedback of its highlight state.
    virtual void sendHighlightFeedback() {}
    // The small spinner shown in place of the title while the button's preset or unit loads.
    virtual void startLoadingSpinner() {}
    virtual void stopLoadingSpinner() {}
    virtual bool isLoading() const { return false; }
    // Shows why the button's preset or stage cannot be used (the warning glyph, with the reason
    // as its tooltip), or with nothing takes that away.
    virtual void showProblem(const std::optional<std::string>& /*reason*/) {}
    // Pulses until setCanPulse(false): a MIDI learn waits on the button.
    virtual void startPulse() {}
    // Gives up the keyboard focus (first responder).
    virtual void resignFirstResponder() {}

    // The button's element as the shortcut registry knows it: its shortcut id, the listener
    // the bindings hold, its current binding and the MIDI message shown for it.
    virtual std::string shortcutId() const { return {}; }
    virtual void setShortcutId(const std::string& /*shortcutId*/) {}
    virtual std::shared_ptr<ShortcutListener> shortcutListener() const { return nullptr; }
    virtual std::shared_ptr<ShortcutNotification> shortcutBinding() const { return nullptr; }
    virtual void setShortcutBinding(std::shared_ptr<ShortcutNotification> /*binding*/) {}
    virtual void setMidiPacket(std::shared_ptr<MyMidiPacket> /*packet*/) {}

    // The button's own menu (the menu of its view, setMenu:), and the end of the observations
    // its last opening made (removeMenuTrackingObservers).
    virtual std::shared_ptr<appkit::Menu> viewMenu() const { return nullptr; }
    virtual void setViewMenu(std::shared_ptr<appkit::Menu> /*menu*/) {}
    virtual void removeMenuTrackingObservers() {}

    // A preset row in which a new preset is being named (PresetButton.isNewPresetButton).
    virtual bool isNamingNewPreset() const { return false; }
    // A splitter stage's row (SplitterButton), with its nested table shown or hidden.
    virtual bool isSplitterButton() const { return false; }
    virtual void openSubGraphTable() {}
    virtual void closeSubGraphTable() {}
};

// The chain button last pressed (set by its mouse-down, cleared by its click); none at start.
// While it is set, the main table leaves container drags alone.
std::shared_ptr<CustomButton>& pressedButton();
// True while the main window captures its snapshot for a live resize: chain buttons then draw
// without antialiasing and font smoothing. False at start.
bool& noAntialiasingFlag();
