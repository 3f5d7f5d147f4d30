// AudioInButton: the row of an audio-input stage, which mixes a hardware input into the chain at
// a set level. Twice the button height: the upper band carries the title, naming the input
// device, and the bypass mini-button; the lower one the mix slider, its "Mix: n%" label and the
// signal meter. A click opens the input-device menu; other ways of opening the menu give the
// stage menu. The mix level follows the engine's reports. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/SliderButton.h"
#include "engine/IPCNotificationManager.h"

class AudioInButton : public SliderButton {
public:
    // Registers the row for "Plugin.Mix.Value", then "Plugin.Signal.Level".
    AudioInButton();

    std::weak_ptr<IPCNotification> sliderValueChangedNotification;
    std::weak_ptr<IPCNotification> signalLevelNotification;

    // The base set-up, the renaming cancel button, and the mini-button and meter shown.
    void setupButton() override;
    fnd::Size preferredSize() const override;
    // On a click the input-device menu, else the stage menu.
    void openMenu(appkit::Button* sender) override;
    // A click opens the row's menu, then ends the press as the base does.
    void primaryAction() override;
    // Stores the text as the stage's device name and sends the preset's update; accepted.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    // Sends "Plugin.Mix.Set" with the slider's value; the label follows the engine's answer.
    void sliderMoved(CustomSlider* sender) override;
    // "Mix: n%" with n the level × 100 cut toward zero; a level that is no finite number leaves
    // the label as it was.
    void showValue(float value) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The slider layout, then the mix label and the meter in the lower band.
    void setFrameSize(const appkit::Size& size) override;
    // The audio-input colour and glyphs, the bypass state and the device title; nothing at all
    // without a stage.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    // "Plugin.Mix.Value": the level in param1 (0.5 without one) is shown and stored in the
    // stage; the slider takes it at the next layout. A param1 that holds no finite number is
    // ignored.
    void mixValueReported(const MessageDataClass& message);

protected:
    std::string bodyColourKey() const override { return "Audio In Plugin Button: Colour"; }
};
