// The platform's slider on Qt: a real-valued control (minimum, maximum and value as doubles,
// not Qt's integer steps) with a tag and one action, drawn by its cell. A slider turned by 90°
// stands upright with its minimum at the bottom; its cell still sees it lying, length along x.
// Main thread only.
//
// A left press moves the knob's centre under the mouse and the slider follows the mouse until
// the release (tracking); the action runs on every change of the value while tracking, never
// for a value set by code.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace appkit {

class Slider;

// What a slider looks like: its drawing and its knob's place. Coordinates are the slider's
// unrotated bounds.
class SliderCell {
public:
    virtual ~SliderCell() = default;
    virtual void draw(QPainter& painter, const Slider& slider, const QSizeF& bounds) const = 0;
    // Where the knob stands for the value.
    virtual QRectF knobRect(const Slider& slider, const QSizeF& bounds, double value) const = 0;
    // Tracking ended with the mouse's release.
    virtual void stopTracking(Slider& /*slider*/) {}
};

class Slider : public QWidget {
public:
    explicit Slider(QWidget* parent = nullptr);
    ~Slider() override;

    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    void setMinValue(double value);
    void setMaxValue(double value);
    // The value is kept within [minimum, maximum]; one that is not a finite number is the
    // minimum. Redraws; runs no action.
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Target and action in one: called with the slider.
    void setAction(std::function<void(Slider&)> action) { action_ = std::move(action); }

    // 0 or 90 degrees. Turning by 90° turns the frame about its lower-left corner: the Qt
    // rectangle (x, y, w, h) becomes (x − h, y + h − w, h, w); turning back undoes it.
    double frameRotation() const { return rotation_; }
    void setFrameRotation(double degrees);
    // The slider's own size, as its cell sees it: the frame's size before turning.
    QSizeF boundsSize() const;

    SliderCell* cell() const { return cell_.get(); }
    void setCell(std::unique_ptr<SliderCell> cell);
    bool isTracking() const { return tracking_; }

    // The value whose knob centre lies nearest the point (widget coordinates), within range.
    double valueForPoint(const QPointF& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Starts tracking at the press's point; what a press does when nothing overrides it.
    void startTracking(const QPointF& point);

private:
    bool turned() const { return rotation_ == 90; }
    // The point in the unrotated bounds.
    QPointF boundsPoint(const QPointF& point) const;
    void trackTo(const QPointF& point);
    static double clamped(double value, double low, double high);

    double minValue_ = 0;
    double maxValue_ = 1;
    double value_ = 0;
    int tag_ = 0;
    double rotation_ = 0;
    bool tracking_ = false;
    std::function<void(Slider&)> action_;
    std::unique_ptr<SliderCell> cell_;
};

}  // namespace appkit
