// One point of the volume-curve editor: a slider drawn like the themed slider but without its
// Command-click, moved by drags alone (no keys, no wheel). A press announces itself with
// "LeftMouseDownNotification" before it tracks, and its cell announces the end of the drag with
// "LeftMouseUpNotification". Main thread only.
#pragma once

#include <QRect>

#include <optional>

#include "platform/appkit/Slider.h"

inline constexpr const char* kLeftMouseDownNotification = "LeftMouseDownNotification";

class VolumeCurveSlider final : public appkit::Slider {
public:
    explicit VolumeCurveSlider(QWidget* parent = nullptr);

    std::optional<QRect> tracking;  // a tracking area; none is ever made

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
