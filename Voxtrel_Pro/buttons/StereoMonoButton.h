// StereoMonoButton: the row of a stereo/mono stage. A click switches the stage between stereo
// and mono: the engine is told, and the stage's buttonActive (true = mono) flips in the current
// preset, which is neither stored nor sent whole here. The row shows the state as a large
// caption in colours of its own and, when a MIDI controller is bound to it, sends the state back
// to the controller each time its title or shortcut caption is refreshed. It has no bypass
// mini-button and follows no engine report. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;

class StereoMonoButton : public QtCustomButton {
public:
    // Draggable, no dotted border; no engine registration.
    StereoMonoButton();
    explicit StereoMonoButton(const appkit::Rect& frame) = delete;

    // Never set: the stage follows no bypass report.
    std::weak_ptr<IPCNotification> pluginBypassNotification;

    // Sends the mono state to the controller bound to the row (monoState), then the base.
    void updateTitle(const std::string& title, BlankTextField* label, bool indent) override;
    // "Stereo / Mono Button:" and the other state's word ("Stereo" while mono), standing alone.
    SpokenName spokenRowName() const override;
    // The stage menu of the row's chain without "Rename" (nor the nesting entries in a nested
    // table), then the base.
    void openMenu(appkit::Button* sender) override;
    // Tells the engine the new state and flips the stage's buttonActive; nothing for a row whose
    // stage is not in the current preset. Then the base (the press ends) and a redraw.
    void primaryAction() override;
    // The base's caption text in the stage's own colours; unlike the base, also while hidden.
    void updateShortcutLabel() override;
    // The base set-up, then the large caption and the shortcut caption shown.
    void setupButton() override;
    // The enabled state from the preset, "MONO" or "STEREO" and the body in the state's colours,
    // then the base drawing.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    // The stage's mono state (false for a row without its stage); on the way it is sent to a
    // controller bound to the row, as 127 or 0 on the row's own status and data byte.
    bool monoState();

private:
    // The state as it stands, without feedback.
    bool isMono() const;
};
