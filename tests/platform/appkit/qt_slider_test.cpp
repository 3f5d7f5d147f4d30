// The slider as a person moves it without the mouse: the keys once Tab has brought the focus to
// it, and the wheel over it. Every change runs the action; what the slider does not take goes on
// to what holds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <vector>

#include "platform/appkit/Slider.h"

using appkit::Slider;

namespace {

// Draws nothing: the slider's own focus ring is all there is to see.
class BlankCell final : public appkit::SliderCell {
public:
    void draw(QPainter&, const Slider&, const QSizeF&) const override {}
    QRectF knobRect(const Slider&, const QSizeF& bounds, double) const override { return {0, 0, bounds.height(), bounds.height()}; }
};

// A window holding a trim's slider (0 to 2, at 1), with what the slider passes on counted.
class Holder : public QWidget {
public:
    Holder() {
        resize(200, 60);
        slider = new Slider(this);
        slider->setGeometry(10, 10, 100, 20);
        slider->setCell(std::make_unique<BlankCell>());
        slider->setMaxValue(2);
        slider->setDoubleValue(1);
        slider->setAction([this](Slider& moved) { actions.push_back(moved.doubleValue()); });
        show();
    }

    Slider* slider;
    std::vector<double> actions;  // the value at every run of the action
    int keysPassedOn = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keysPassedOn; }
};

// A turn of the wheel over the widget, in eighths of a degree (120 a notch); whether the widget
// took it (what it leaves goes on to what holds it).
bool turnWheel(QWidget& widget, QPoint angle) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

}  // namespace

TEST(Slider, KeysStepAHundredthOfTheRangeAndPagesTenAsAQtSliderDoes) {
    struct Case {
        Qt::Key key;
        double value;
    };
    const Case cases[] = {{Qt::Key_Right, 1.02},   {Qt::Key_Up, 1.02},       {Qt::Key_Left, 0.98}, {Qt::Key_Down, 0.98},
                          {Qt::Key_PageUp, 1.2},   {Qt::Key_PageDown, 0.8}, {Qt::Key_Home, 0},    {Qt::Key_End, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        Holder holder;
        QTest::keyClick(holder.slider, c.key);
        EXPECT_NEAR(holder.slider->doubleValue(), c.value, 1e-9);
        ASSERT_EQ(holder.actions.size(), 1U);
        EXPECT_NEAR(holder.actions[0], c.value, 1e-9);
        EXPECT_EQ(holder.keysPassedOn, 0);
    }

    // At an end the value stays and nothing runs; the window's own keys go on to it.
    Holder holder;
    QTest::keyClick(holder.slider, Qt::Key_End);
    QTest::keyClick(holder.slider, Qt::Key_End);
    QTest::keyClick(holder.slider, Qt::Key_Up);
    EXPECT_EQ(holder.actions, std::vector<double>{2});
    QTest::keyClick(holder.slider, Qt::Key_Escape);
    QTest::keyClick(holder.slider, Qt::Key_A);
    EXPECT_EQ(holder.keysPassedOn, 2);
}

TEST(Slider, TheWheelStepsANotchAtATimeAndLeavesAnEndToWhatHoldsIt) {
    Holder holder;
    EXPECT_TRUE(turnWheel(*holder.slider, {0, 120}));  // away from the person: up
    EXPECT_TRUE(turnWheel(*holder.slider, {0, 60}));   // half a notch waits for the other half
    EXPECT_EQ(holder.actions.size(), 1U);
    EXPECT_TRUE(turnWheel(*holder.slider, {0, 60}));
    EXPECT_TRUE(turnWheel(*holder.slider, {0, -240}));  // two notches down
    EXPECT_TRUE(turnWheel(*holder.slider, {-120, 0}));  // to the right: up
    ASSERT_EQ(holder.actions.size(), 4U);
    EXPECT_NEAR(holder.actions[0], 1.02, 1e-9);
    EXPECT_NEAR(holder.actions[1], 1.04, 1e-9);
    EXPECT_NEAR(holder.actions[2], 1.0, 1e-9);
    EXPECT_NEAR(holder.actions[3], 1.02, 1e-9);

    // At the top a turn up changes nothing here: a scrolling table holding the slider scrolls.
    holder.slider->setDoubleValue(2);
    EXPECT_FALSE(turnWheel(*holder.slider, {0, 120}));
    EXPECT_EQ(holder.actions.size(), 4U);
}

TEST(Slider, OnlyTabGivesTheFocusAndTheRingShowsIt) {
    Holder holder;
    auto* unsized = new Slider(&holder);  // a row that shows no slider keeps it at no size
    unsized->setGeometry(10, 40, 0, 0);
    unsized->show();
    // Opening the window leaves the keys to the window, as before sliders took any.
    QApplication::setActiveWindow(&holder);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    const QImage before = holder.slider->grab().toImage();

    QTest::keyClick(&holder, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), holder.slider);
    QTest::keyClick(holder.slider, Qt::Key_Tab);  // the unsized one is passed over
    EXPECT_EQ(QApplication::focusWidget(), holder.slider);
    const QImage focused = holder.slider->grab().toImage();
    EXPECT_NE(before.pixel(1, 10), focused.pixel(1, 10)) << "the focus ring runs along the edge";

    // Focus given by the person comes back with the window; a press of the mouse gives none.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(&holder);
    EXPECT_EQ(QApplication::focusWidget(), holder.slider);
    holder.slider->clearFocus();
    QTest::mouseClick(holder.slider, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(unsized->focusPolicy(), Qt::NoFocus);
}
