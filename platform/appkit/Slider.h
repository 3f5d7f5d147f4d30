// The platform's slider on Qt: a real-valued control (minimum, maximum and value as doubles,
// not Qt's integer steps) with a tag and one action, drawn by its cell. A slider turned by 90°
// stands upright with its minimum at the bottom; its cell still sees it lying, length along x.
// Main thread only.
//
// A left press moves the knob's centre under the mouse and the slider follows the mouse until
// the release (tracking). As a Qt slider, it also takes the keyboard once the person tabs to it
// (the arrows step by a hundredth of the range, Page Up and Page Down by ten such steps, Home
// and End go to the ends) and the wheel over it (a step a notch; at an end the wheel goes on to
// what holds the slider). The action runs on every change of the value the person makes this
// way, never for a value set by code; each such change is announced to assistive software.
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
    // The step of an arrow key and of one notch of the wheel: a hundredth of the range.
    double keyStep() const { return (maxValue_ - minValue_) / 100; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Starts tracking at the press's point; what a press does when nothing overrides it.
    void startTracking(const QPointF& point);
    // A slider that only a drag may move takes neither the keyboard nor the wheel.
    void setTakesKeysAndWheel(bool takes);

private:
    bool turned() const { return rotation_ == 90; }
    // The point in the unrotated bounds.
    QPointF boundsPoint(const QPointF& point) const;
    void trackTo(const QPointF& point);
    // A value the person chose: kept within range, drawn, announced, and the action run, when
    // it differs from the value now.
    void changeByPerson(double value);
    // Tab reaches a slider that takes keys and has a size (a row that shows none keeps it at
    // no size).
    void updateFocusPolicy();
    static double clamped(double value, double low, double high);

    double minValue_ = 0;
    double maxValue_ = 1;
    double value_ = 0;
    int tag_ = 0;
    double rotation_ = 0;
    bool tracking_ = false;
    bool takesKeysAndWheel_ = true;
    // The person gave this slider the focus (see focusInEvent).
    bool focusGiven_ = false;
    // Wheel turns too small for a notch, kept for the next.
    int wheelRemainder_ = 0;
    std::function<void(Slider&)> action_;
    std::unique_ptr<SliderCell> cell_;
};

}  // namespace appkit
