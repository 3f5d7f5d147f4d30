/*
 * Draws a slider as two rounded bars and a knob, and turns a Command-click into a reset. The cell
 * works out its geometry from the button height and the bounds it is given, and places both the
 * fill and the knob by the value's fraction of the range. The slider installs that cell when it is
 * made and handles only the reset press itself; other presses go to the base class.
 */
#include "themes/CustomSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "model/CustomButton.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/Geometry.h"
#include "platform/foundation/NotificationCenter.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"
#include "themes/VolumeCurveSlider.h"

using appkit::rounded;

namespace {

double buttonHeight() { return elementSize(ElementSize::buttonHeight); }

// Where the value lies in the range, 0…1; 0 for an empty range.
double fraction(double value, double minimum, double maximum) {
    // Also keeps the division below from dividing by zero and gives std::clamp the ordered bounds
    // it requires.
    if (!(maximum > minimum)) return 0;
    return (std::clamp(value, minimum, maximum) - minimum) / (maximum - minimum);
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    // At the minimum value the filled bar has width 0 and is skipped here.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

}  // namespace

CustomSliderCell::CustomSliderCell()
    : sliderColorActive(colourForKey("Standard Button Colour: Highlighted")),
      sliderColorInactive(sliderColorActive),
      knob(appkit::Image::named("KnobImage")) {
    // The inactive colour starts as a copy of the active one, which works because
    // sliderColorActive is declared first and so is initialised first.
    sliderColorInactive.setAlphaF(0.3f);
}

// With a button height of 20 the bar is 4 thick, its corner radius is 2 and the knob edge is 15
// (15.38 rounded).
double CustomSliderCell::barThickness() { return rounded(buttonHeight() / 5); }
double CustomSliderCell::cornerRadius() { return rounded(buttonHeight() / 10); }
double CustomSliderCell::knobEdge() { return rounded(buttonHeight() / 1.3); }

QRectF CustomSliderCell::barRect(const QSizeF& bounds) const {
    const double t = barThickness();
    const QRectF given(4, rounded(bounds.height() / 2) - t, bounds.width() - 8, t);
    // The shift by half the thickness centres the bar on the rounded middle: for a height of 20
    // and t = 4 the top moves from 6 to 8, so the bar spans 8 to 12.
    return given.translated(0, given.height() * 0.5);
}

double CustomSliderCell::activeBarWidth(const appkit::Slider& slider, const QSizeF& bounds) const {
    return (bounds.width() - 8) * fraction(slider.doubleValue(), slider.minValue(), slider.maxValue());
}

void CustomSliderCell::draw(QPainter& painter, const appkit::Slider& slider, const QSizeF& bounds) const {
    const QRectF bar = barRect(bounds);
    const double c = cornerRadius();
    // The pale bar is painted at full length first; the filled one then covers its left part.
    fillRoundedRect(painter, bar, c, sliderColorInactive);
    fillRoundedRect(painter, QRectF(bar.topLeft(), QSizeF(activeBarWidth(slider, bounds), bar.height())), c,
                    sliderColorActive);
    if (knob && !knob->isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1);
        const QRectF at = knobRect(slider, bounds, slider.doubleValue());
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The cache is given the device's pixel ratio along with the size, so the knob is scaled
        // for the screen it is drawn on.
        painter.drawImage(at, knobCache_.image(knob->image(), at.size(), ratio));
    }
}

QRectF CustomSliderCell::knobRect(const appkit::Slider& slider, const QSizeF& bounds, double value) const {
    const double k = knobEdge();
    // The knob's centre runs on a track inset by half its edge, not along the bar's own ends. For
    // bounds 100 wide, k = 15 and the value halfway, the inset is 8 and the track 84, so x = 8 +
    // 42 − 7.5 + 1 = 43.5.
    const double inset = std::ceil(k / 2);
    const double trackX = inset, trackWidth = bounds.width() - 2 * inset;
    const double f = fraction(value, slider.minValue(), slider.maxValue());
    return {trackX + trackWidth * f - k / 2 + 1, rounded((bounds.height() - k) * 0.5), k, k};
}

void CustomSliderCell::stopTracking(appkit::Slider& slider) {
    // The notification carries only its name, so an observer is not told which slider was
    // released.
    if (dynamic_cast<VolumeCurveSlider*>(&slider) != nullptr)
        fnd::NotificationCenter::defaultCenter().post(kLeftMouseUpNotification);
}

CustomSlider::CustomSlider(QWidget* parent) : appkit::Slider(parent) {
    setCell(std::make_unique<CustomSliderCell>());
}

CustomSlider::CustomSlider(const QRect& frame, QWidget* parent) : CustomSlider(parent) { setGeometry(frame); }

// The unchecked cast relies on the cell set in the constructor; installing a cell of another type
// would make it undefined behaviour.
CustomSliderCell& CustomSlider::customCell() const { return *static_cast<CustomSliderCell*>(cell()); }

void CustomSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton ||
        (appkit::currentModifierFlags() & appkit::kEventModifierFlagCommand) == 0) {
        appkit::Slider::mousePressEvent(event);
        return;
    }
    setDoubleValue(0.5);
    // The base class is bypassed on this path, so the button has to be told here; with another
    // kind of parent the value changes without that call.
    if (auto* button = dynamic_cast<CustomButton*>(parentWidget())) button->sliderMoved(this);
    update();
}
