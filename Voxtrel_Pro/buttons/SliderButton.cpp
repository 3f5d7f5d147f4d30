/*
 * Draws and sizes a chain row with a slider in its lower right half. The constructor registers for
 * bypass reports; after set-up, setFrameSize places the slider, and drawRect reads the body
 * colour, bypass state and value afresh at each drawing. Without a stage the value shown is 0.5.
 */
#include "buttons/SliderButton.h"

#include "buttons/StageBypass.h"
#include "model/PluginSettings.h"
#include "platform/appkit/View.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

SliderButton::SliderButton() {
    showDottedBorder = false;
    pluginBypassNotification = registerBypassListener(*this);
    canDrag = true;
}

void SliderButton::setupButton() {
    QtCustomButton::setupButton();
    titleTextField()->doubleClickable = true;
}

float SliderButton::storedSliderValue() const {
    const auto stage = stageOfRow(*this);
    return stage ? stage->sliderVal : 0.5f;
}

void SliderButton::placeSignalMeter() {
    const appkit::Rect slider = appkit::frameOf(*customSlider());
    // With a button height of 28 the meter is 20 square, and its top lies 1.2 * 20 = 24 above the
    // slider's lower edge.
    const double meter = appkit::rounded(elementSize(ElementSize::buttonHeight) / 1.4);
    signalView()->setFrame({appkit::rounded(slider.x - appkit::rounded(3 * elementSize(ElementSize::inset))),
                          appkit::rounded(slider.y + slider.height - 1.2 * meter), meter, meter});
}

void SliderButton::secondaryButtonAction(appkit::Button* sender) { toggleStageBypass(*this, sender); }

void SliderButton::setFrameSize(const appkit::Size& size) {
    // Until the contents are set up there is no slider to place, so only the base takes the size.
    if (!contentsSetUp()) return QtCustomButton::setFrameSize(size);
    const double sliderHeight = elementSize(ElementSize::buttonHeight);
    appkit::setFrameSizeOf(*customSlider(), {appkit::rounded(size.width / 2.1), sliderHeight});
    appkit::setFrameOriginOf(*customSlider(), {appkit::rounded(size.width * 0.5), appkit::rounded(size.height - sliderHeight)});
    customSlider()->setDoubleValue(storedSliderValue());
    QtCustomButton::setFrameSize(size);
}

void SliderButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    buttonColour = colourForKey(bodyColourKey());
    set_enabled(enabledStateFromPreset(*this));
    QtCustomButton::drawRect(painter, dirtyRect);
    showValue(storedSliderValue());
}
