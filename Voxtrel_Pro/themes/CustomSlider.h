// The themed slider of the stage buttons and the volume-curve editor: a thin rounded bar in
// the theme's highlight colour, filled up to the value over the same bar at 30 % opacity, with
// the round "KnobImage" knob; its sizes follow the interface width. A Command-click puts a
// CustomSlider back to the middle. Main thread only.
#pragma once

#include <QColor>

#include <memory>
#include <string>

#include "platform/appkit/Image.h"
#include "platform/appkit/Slider.h"

// Posted when a drag of a volume-curve point ends.
inline constexpr const char* kLeftMouseUpNotification = "LeftMouseUpNotification";

// Draws bar and knob for CustomSlider and VolumeCurveSlider. Colours and knob are taken once,
// when the cell is made: a later theme change leaves an existing cell as it is. The sizes are
// read at every drawing.
class CustomSliderCell final : public appkit::SliderCell {
public:
    CustomSliderCell();

    QColor sliderColorActive;    // "Standard Button Colour: Highlighted"
    QColor sliderColorInactive;  // the same at alpha 0.3
    std::shared_ptr<appkit::Image> knob;

    // From h, the element size of buttonHeight: bar thickness r(h/5), corner radius r(h/10),
    // knob edge r(h/1.3).
    static double barThickness();
    static double cornerRadius();
    static double knobEdge();

    // The whole bar: (4, r(height/2) − t, width − 8, t) moved down by half its height.
    QRectF barRect(const QSizeF& bounds) const;
    // The filled part of the bar: (width − 8) × the value's fraction of the range.
    double activeBarWidth(const appkit::Slider& slider, const QSizeF& bounds) const;

    void draw(QPainter& painter, const appkit::Slider& slider, const QSizeF& bounds) const override;
    QRectF knobRect(const appkit::Slider& slider, const QSizeF& bounds, double value) const override;
    // A VolumeCurveSlider's drag ends with "LeftMouseUpNotification"; others' end silently.
    void stopTracking(appkit::Slider& slider) override;

private:
    mutable appkit::ScaledImageCache knobCache_;  // the knob at the painter's ratio
};

class CustomSlider : public appkit::Slider {
public:
    explicit CustomSlider(QWidget* parent = nullptr);
    CustomSlider(const QRect& frame, QWidget* parent = nullptr);

    std::string associatedPlugin;  // the stage the slider belongs to
    std::string associatedPreset;  // the preset of that stage

    CustomSliderCell& customCell() const;

protected:
    // With Command held (whatever else is): the middle, told to the owning button as a move
    // would be, and no tracking.
    void mousePressEvent(QMouseEvent* event) override;
};
