// The editor of the virtual device's custom volume curve, at the end of the preferences menu's
// audio section: one upright slider per point of the curve under the title "Custom Volume
// Curve", with a Reset button. Dragging a point shows its level in decibels in a small popover
// shared by every editor and, unless Option alone is held, pulls the six neighbours on each
// side along with a weight that falls with the square of the distance. The device receives the
// curve 0.3 s after the last change; the editor itself keeps nothing. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/foundation/NotificationCenter.h"
#include "themes/VolumeCurveSlider.h"

class BlankTextField;
class QPushButton;
namespace appkit {
class Popover;
}

class VolumeCurveView : public QWidget {
public:
    // The frame in the parent's (Qt) coordinates and the curve, of any length: a point that is
    // not a finite number shows as 0 and one outside 0…1 shows clamped, each kept as given
    // until it is edited.
    VolumeCurveView(const QRect& frame, std::vector<float> curve, QWidget* parent = nullptr);
    ~VolumeCurveView() override;
    VolumeCurveView(const VolumeCurveView&) = delete;
    VolumeCurveView& operator=(const VolumeCurveView&) = delete;

    std::vector<float> plot;                         // the curve being edited
    QPointer<BlankTextField> sliderPopOverTextField;  // the value popover's text
    QPushButton* resetButton;
    std::vector<VolumeCurveSlider*> sliders;  // one per point, made on demand
    BlankTextField* title = nullptr;
    std::optional<appkit::EventMonitorToken> mouseDownMonitor;  // kept: each point sees its own presses, so nothing sets it
    std::vector<float> preEditedPlot;  // the curve at the last press on a point
    const std::vector<float> linearCurve;  // i / 16 for i = 0…16

    // The Reset button's action: the linear curve, shown and written.
    void resetVolumeCurve();
    // Every point's action (sliderValueChangedWithSlider:): edits the curve while a mouse
    // button is down, and only then.
    void sliderValueChangedWithSlider(appkit::Slider& slider);
    // A press on a point takes the snapshot the drag pulls the neighbours from; the release
    // closes the value popover.
    void MouseDown();
    void MouseUp();

    // The value popover that every editor shares, made on first use.
    static appkit::Popover& valuePopover();

private:
    void layOutSliders();
    void placeSlider(VolumeCurveSlider& slider, std::size_t index, std::size_t count);
    void showValue(appkit::Slider& slider);
    // The text field the value popover shows, made anew when a newer editor's took its place.
    BlankTextField& popOverTextField();

    std::size_t placedCount_ = 0;  // the point count the sliders were placed for
    fnd::NotificationObserverToken downObserver_;
    fnd::NotificationObserverToken upObserver_;
};
