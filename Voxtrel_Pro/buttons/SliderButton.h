// SliderButton: the base of the stage rows that carry a value slider in the right half of the
// row (the audio input; the input trim later). It keeps the slider at the stage's stored value,
// lets the row be dragged and renamed, and bypasses the stage from the row's mini-button.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;

class SliderButton : public QtCustomButton {
public:
    // Double-click renaming, no dotted border, registered for the stage's bypass reports,
    // draggable.
    SliderButton();
    explicit SliderButton(const appkit::Rect& frame) = delete;

    std::weak_ptr<IPCNotification> pluginBypassNotification;

    // The base set-up, then the title label renames on a double click.
    void setupButton() override;
    bool isSliderButton() const override { return true; }
    // The stage bypass of the mini-button (exactly Option: its shortcut).
    void secondaryButtonAction(appkit::Button* sender) override;
    // The slider in the lower right: r(w / 2.1) wide, one button height tall, at the stage's
    // value (0.5 without a stage); then the base layout.
    void setFrameSize(const appkit::Size& size) override;
    // The body colour, the bypass state from the preset, the base drawing, and the value shown.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

protected:
    // The theme key of the row's body colour.
    virtual std::string bodyColourKey() const { return "Standard Button Colour: Unhighlighted"; }
    // The stage's stored slider value; 0.5 without a stage.
    float storedSliderValue() const;
    // The signal meter, a square of r(button height / 1.4) just left of the slider and level
    // with its lower part; the slider is already placed.
    void placeSignalMeter();
};
