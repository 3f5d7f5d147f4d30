#include "buttons/GainButton.h"

#include <QPointer>

#include <cmath>
#include <limits>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/RowListener.h"
#include "buttons/StageBypass.h"
#include "buttons/StageMenus.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/PluginSettings.h"
#include "model/RecordCoding.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NumberText.h"
#include "themes/ThemeModel.h"

GainButton::GainButton() {
    signalLevelNotification = registerRowListener(
        *this, EngineWritesTypes::pluginSignalLevel, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (message) showSignalLevel(*message, row);
        });
    gainChangeNotification = registerRowListener(
        *this, EngineWritesTypes::pluginGainValue, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (auto* gain = dynamic_cast<GainButton*>(&row); gain && message) gain->gainValueReported(*message);
        });
}

void GainButton::setupButton() {
    SliderButton::setupButton();
    // The platform's initialiser shows these after its set-up; here set-up runs once the row is
    // made, so they are shown at its end.
    bypassButton()->setHidden(false);
    showDottedBorder = false;
    signalView()->setHidden(false);
}

// MARK: the gain

void GainButton::gainValueReported(const MessageDataClass& message) {
    if (!message.param1) return;
    const auto gain = unarchivedFloat(*message.param1);
    // A gain that is no finite number would be stored in the preset and drawn as "nan dB".
    if (!gain || !std::isfinite(*gain)) return;
    if (const auto stage = stageOfRow(*this)) stage->sliderVal = *gain;
    customSlider()->setDoubleValue(*gain);
    showValue(*gain);
}

void GainButton::showValue(float value) {
    const float decibels = 20.0f * std::log10(2.0f * value);
    _title = fnd::formatFixed(decibels, 1) + " " + fnd::localized("dB", "Decibels");
    showTitle(_title);
    placeTitleLabel();
}

void GainButton::sliderMoved(CustomSlider* sender) {
    if (sender == nullptr) return;
    // Finishes an edit in progress and shows the value.
    SliderButton::sliderMoved(sender);
    if (auto data = makePluginGainSetMessage(associatedPluginID, static_cast<float>(sender->doubleValue())))
        sharedEngineConnection()->sendToEngine(std::move(*data));
}

std::optional<std::string> GainButton::textEditCommitted(const std::string& text) {
    const auto typed = fnd::parseNumber(text);
    if (!typed) return fnd::localized("What?!", "User did something wrong");
    if (std::isnan(*typed)) return std::nullopt;
    // Read as a Float; a number beyond its range is an infinity of its sign.
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float decibels = std::abs(*typed) <= std::numeric_limits<float>::max() ? static_cast<float>(*typed)
                           : *typed > 0                                            ? kInfinity
                                                                                   : -kInfinity;
    // Above 6 dB the slider is asked for 2 and stands at its top.
    const float value = decibels > 6.0f ? 2.0f : 0.5f * std::pow(10.0f, decibels / 20.0f);
    // After the title field has finished its commit.
    fnd::DispatchQueue::main().async([row = QPointer<GainButton>(this), value] {
        if (!appkit::isLive(row)) return;
        row->customSlider()->setDoubleValue(value);
        row->sliderMoved(row->customSlider());
    });
    return std::nullopt;
}

// MARK: menu and title

void GainButton::openMenu(appkit::Button* sender) { openStageMenu(*this, sender, fixedStageMenuFlags()); }

QtCustomButton::SpokenName GainButton::spokenRowName() const {
    return {fnd::localized("Trim Plugin:", "Gain Plugin Button Accessiblity label")};
}

QtCustomButton::SpokenName GainButton::spokenBypassName() const {
    return {fnd::localized("Bypass Trim Plugin", "Gain Plugin Bypass Button Accessiblity label")};
}

// MARK: layout and drawing

void GainButton::setFrameSize(const appkit::Size& size) {
    SliderButton::setFrameSize(size);
    if (contentsSetUp()) placeSignalMeter();
}

void GainButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    buttonColour = colourForKey(bodyColourKey());
    set_enabled(enabledStateFromPreset(*this));  // and the mini-button's image with it
    customSlider()->associatedPlugin = associatedPluginID;
    customSlider()->associatedPreset = associatedPresetID;
    refreshBypassImages();
    SliderButton::drawRect(painter, dirtyRect);
}
