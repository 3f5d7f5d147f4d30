// GainButton: the row of an input-trim stage. Its slider is the stage's gain, a linear factor
// where 0.5 is unity, shown as the row's title in decibels and sent to the engine as
// "Plugin.Gain.Set"; the engine's "Plugin.Gain.Value" reports bring slider, title and the
// stage's stored value together. A decibel value typed into the title moves the slider. The row
// also shows the stage's signal level. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/SliderButton.h"

class IPCNotification;

class GainButton : public SliderButton {
public:
    // Registers the row for "Plugin.Signal.Level", then "Plugin.Gain.Value".
    GainButton();

    std::weak_ptr<IPCNotification> signalLevelNotification;
    std::weak_ptr<IPCNotification> gainChangeNotification;

    // The base set-up, then the mini-button and the meter shown, no dotted border.
    void setupButton() override;
    // Finishes an edit of the title, shows the slider's value and sends it to the engine; the
    // stage's stored value waits for the engine's report.
    void sliderMoved(CustomSlider* sender) override;
    // The gain as the title: 20 · log10(2g) in single precision with one decimal and "dB";
    // 0 shows "-inf dB".
    void showValue(float value) override;
    // A decibel value: the slider moves to it on the next turn of the main queue (above 6 dB to
    // its top) and the move is sent; "What?!" for a text that is no number; a NaN, or the title
    // as it stands (what a cancelled edit commits), does nothing.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    // The stage menu of the row's chain, then the base opening.
    void openMenu(appkit::Button* sender) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The body colour, the bypass state and images from the preset, the slider's ids, then the
    // slider row's drawing (which shows the stored value as the title).
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    // The slider layout, then the meter just left of the slider.
    void setFrameSize(const appkit::Size& size) override;

    // "Plugin.Gain.Value": the Float in param1 becomes the stage's stored value, the slider's
    // value and the title. A param1 that is missing or holds no finite Float is ignored.
    void gainValueReported(const MessageDataClass& message);
};
