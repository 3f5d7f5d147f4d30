#include "themes/VolumeCurveSlider.h"

#include <QMouseEvent>

#include "platform/foundation/NotificationCenter.h"
#include "themes/CustomSlider.h"

VolumeCurveSlider::VolumeCurveSlider(QWidget* parent) : appkit::Slider(parent) {
    setCell(std::make_unique<CustomSliderCell>());
    // A point moves only with a drag, which pulls its neighbours along; a key or the wheel would
    // move the knob without the curve.
    setTakesKeysAndWheel(false);
}

void VolumeCurveSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) fnd::NotificationCenter::defaultCenter().post(kLeftMouseDownNotification);
    appkit::Slider::mousePressEvent(event);
}
