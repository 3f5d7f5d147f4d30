/*
 * Keeps an audio-input row in step with its stage and the engine. Mix changes make a round trip:
 * moving the slider only sends a message, and the engine's report comes back through the listener
 * registered in the constructor, which updates the label and the stage's stored level. Drawing
 * reads the stage afresh and sets the enabled state, device title and glyphs before the base class
 * paints. The row may have no stage, so the code checks before using one.
 */
#include "buttons/AudioInButton.h"

#include <cmath>

#include "buttons/OutputButton.h"
#include "buttons/RowListener.h"
#include "buttons/StageBypass.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/PluginSettings.h"
#include "model/RecordCoding.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NumberText.h"
#include "platform/appkit/QtAttributedString.h"
#include "themes/ColouredButtons.h"
#include "themes/Globals.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

}  // namespace

AudioInButton::AudioInButton() {
    // Listeners are handed the general row type, so this handler casts back to the class and
    // ignores a call without a message.
    sliderValueChangedNotification = registerRowListener(
        *this, EngineWritesTypes::pluginMixValue, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (auto* input = dynamic_cast<AudioInButton*>(&row); input && message) input->mixValueReported(*message);
        });
    signalLevelNotification = registerRowListener(
        *this, EngineWritesTypes::pluginSignalLevel, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (message) showSignalLevel(*message, row);
        });
}

void AudioInButton::setupButton() {
    SliderButton::setupButton();
    addSubview(renamingCancelButton());
    // The platform's initialiser shows these after its set-up; here set-up runs once the row
    // is made, so they are shown at its end.
    bypassButton()->setHidden(false);
    signalView()->setHidden(false);
}

// Two bands of one button height each; setFrameSize splits the row at half its height to match.
fnd::Size AudioInButton::preferredSize() const {
    return {elementSize(ElementSize::buttonWidth), 2 * elementSize(ElementSize::buttonHeight)};
}

// MARK: menu and click

void AudioInButton::openMenu(appkit::Button* sender) { openDeviceOrStageMenu(*this, sender, AudioMenuType::input); }

void AudioInButton::primaryAction() {
    openMenu(this);
    SliderButton::primaryAction();
}

// MARK: the mix level

void AudioInButton::mixValueReported(const MessageDataClass& message) {
    // A report without param1 counts as 0.5, shown as "Mix: 50%". One whose param1 cannot be
    // decoded returns before the label or the stage is touched, so both keep their last level.
    float level = 0.5f;
    if (message.param1) {
        const auto reported = unarchivedFloat(*message.param1);
        if (!reported) return;
        level = *reported;
    }
    showValue(level);
    if (const auto stage = stageOfRow(*this)) stage->sliderVal = level;
}

void AudioInButton::sliderMoved(CustomSlider* sender) {
    if (sender == nullptr) return;
    // Neither the label nor the stage's sliderVal changes here; both wait for mixValueReported.
    // When no message could be made, nothing is sent.
    if (auto data = makePluginMixSetMessage(associatedPluginID, static_cast<float>(sender->doubleValue())))
        sharedEngineConnection()->sendToEngine(std::move(*data));
}

void AudioInButton::showValue(float value) {
    if (!std::isfinite(value)) return;
    // Cut, not rounded: 0.756 gives 75. A small negative level such as -0.004 becomes -0.4 and
    // then negative zero, which compares equal to 0 and is replaced below.
    double percent = std::trunc(static_cast<double>(value) * 100);
    if (percent == 0) percent = 0;  // no "-0"
    const std::string colourKey = std::string("Standard Button Font Colour: ") +
                                  (_isHighlighted ? "Highlighted" : "Unhighlighted") + " & " +
                                  (_enabled() ? "Enabled" : "Disabled");
    appkit::AttributedString text{fnd::localized("Mix:", "Input Plugin Mix Label") + " " + fnd::formatFixed(percent, 0) + "%",
                                  appkit::Font::systemFont(elementSize(ElementSize::fontSize)),
                                  appkit::colorFromQt(colourForKey(colourKey)),
                                  {}};
    BlankTextField* label = mixTitle();
    // A label marked for redrawing makes the row draw again: set it only when it changes.
    if (label->attributedStringValue() != text) label->setAttributedStringValue(std::move(text));
}

// MARK: renaming and title

std::optional<std::string> AudioInButton::textEditCommitted(const std::string& text) {
    if (const auto stage = stageOfRow(*this)) stage->associatedAudioDeviceName = text;
    sharedEngineConnection()->sendPresetGUIUpdate();
    return std::nullopt;
}

QtCustomButton::SpokenName AudioInButton::spokenRowName() const {
    return {fnd::localized("Audio Input:", "Input Plugin Active Accessibility label")};
}

QtCustomButton::SpokenName AudioInButton::spokenBypassName() const {
    return {.words = fnd::localized("Bypass Audio Input", "Bypass Input Plugin Accessibility label"), .titleFollows = false};
}

// MARK: layout and drawing

void AudioInButton::setFrameSize(const appkit::Size& size) {
    // The base goes first because the slider's frame is read below to find the width left for the
    // label. With a row 300 wide, a slider of 180 and a padding of 10, the label gets 110.
    SliderButton::setFrameSize(size);
    if (!contentsSetUp()) return;
    const double w = size.width;
    const double h = size.height;
    const appkit::Rect slider = appkit::frameOf(*customSlider());
    appkit::setFrameSizeOf(*mixTitle(),
                           {rounded(w - slider.width - elementSize(ElementSize::padding)), rounded(h * 0.5)});
    appkit::setFrameOriginOf(*mixTitle(), {elementSize(ElementSize::padding), rounded(h * 0.5)});
    placeSignalMeter();
}

void AudioInButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    buttonColour = colourForKey(bodyColourKey());
    set_enabled(enabledStateFromPreset(*this));
    const auto stage = stageOfRow(*this);
    if (!stage) return;
    const std::string uid = stage->associatedAudioDeviceUID;
    showDeviceTitle(*this, stage->associatedAudioDeviceName, uid, [&] { return presentDeviceName(uid, DeviceSide::input); },
                    DeviceSide::input);
    auto& glyphs = colouredButtons();
    // Both images are chosen for the current highlight on each draw that has a stage, so neither
    // is left over from an earlier highlight state.
    unbypassedImage = (_isHighlighted ? glyphs.inputEnabledHighlighted : glyphs.inputEnabledUnhighlighted).refreshedImage();
    bypassedImage = (_isHighlighted ? glyphs.inputDisabledHighlighted : glyphs.inputDisbaledUnhighlighted).refreshedImage();
    SliderButton::drawRect(painter, dirtyRect);
}
