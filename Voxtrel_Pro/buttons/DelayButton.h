// DelayButton: the row of a delay stage, which holds the chain's signal back by a whole number
// of samples (the stage's parameter 0). The title shows that delay in milliseconds or in samples,
// with the unit in a small read-out at the right edge; a click on the read-out switches the unit
// of every delay row at once ("displayMsForDelay"). A rename sets the delay: the typed number
// goes to the engine in samples, and the title follows the engine's answer, never the typed
// text. The mini-button switches the stage's enabled flag; the engine's bypass reports reach the
// shared handler. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;

class DelayButton : public QtCustomButton {
public:
    // Registers the row for the engine's delay reports, then for the stage's bypass. Draggable,
    // no dotted border.
    DelayButton();
    explicit DelayButton(const appkit::Rect& frame) = delete;

    // The registrations; the registry holds them.
    std::weak_ptr<IPCNotification> pluginBypassNotification;
    std::weak_ptr<IPCNotification> delayPluginChangeNotification;

    // The read-out's plain unit text, then the base.
    void updateTitle(const std::string& title, BlankTextField* label, bool indent) override;
    SpokenName spokenBypassName() const override;
    // The read-out gives way to the rename field, and comes back after it.
    void titleEditingBegan() override;
    void titleEditingEnded() override;
    // The base set-up, the read-out's action and the mini-button shown.
    void setupButton() override;
    // The stage menu of the row's chain, then the base.
    void openMenu(appkit::Button* sender) override;
    // The stage bypass of the mini-button (exactly Option: its shortcut).
    void secondaryButtonAction(appkit::Button* sender) override;
    // The typed delay, in the unit shown ("Delay: " anywhere in it is left out), is sent to the
    // engine in whole samples, cut toward zero, negative counts included; the engine's answer
    // is shown. Text that is no number, no finite number, or a count of samples beyond a
    // signed 64-bit integer is refused with "What?!" and nothing is sent.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    bool isDelayButton() const override { return true; }

    // openDelayMenu: the unit pop-up ("MS", "Samples", the current one ticked) at the sender,
    // the read-out. When it has closed, the effects container's drag ends and the row's alpha
    // is 1 again.
    void openDelayMenu(appkit::Button* sender);

    // The bypass state from the preset, the delay in the current unit as the title (0 when it
    // is no finite number that fits 64 bits, as with a sample rate of 0), the read-out at the
    // right edge, then the base drawing.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    // "Plugin.Delay.Set.Response": param1 as a Float becomes delayValue (0 without one), shown
    // at the next drawing.
    void delayReported(const MessageDataClass& message);

private:
    // The unit in the theme's subtitle font and colour.
    appkit::AttributedString styledUnit() const;

    std::shared_ptr<appkit::Menu> readoutMenu_;  // the unit pop-up, made at its first opening
    bool editingTitle_ = false;
};

// The localized "Delay:" and a blank: a title the user edits may still begin with it.
const std::string& delayPrefixLabel();
