#include "themes/VolumeCurveSlider.h"

#include <QMouseEvent>

#include "platform/foundation/NotificationCenter.h"
#include "themes/CustomSlider.h"

VolumeCurveSlider::VolumeCurveSlider(QWidget* parent) : appkit::Slider(parent) {
    setCell(std::make_unique<CustomSliderCell>());
}

void VolumeCurveSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) fnd::NotificationCenter::defaultCenter().post(kLeftMouseDownNotification);
    appkit::Slider::mousePressEvent(event);
}
