// A view filled with one colour and rounded at its corners, which clips what it holds to that
// shape: the main window's containers and the tooltip are made of it. Main thread only.
#pragma once

#include <QColor>

#include "platform/appkit/View.h"

class RoundedView : public appkit::View {
public:
    // The fill is the theme's "Main Container(s) Border: Colour" and the corner radius the
    // element size cornerRadius, both as they are at creation.
    explicit RoundedView(const appkit::Rect& frame = {});

    QColor bgColour() const { return bgColour_; }
    void setBgColour(const QColor& colour);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Children are clipped through the widget's mask, which follows the size and the radius.
    void updateMask();

    QColor bgColour_;
    double cornerRadius_ = 0;
};
