/*
 * Tests the slider's geometry, its drawing and its handling of the mouse. The cell works out bar
 * and knob from the interface width and the slider's value, and the mouse tests use the same
 * geometry backwards to choose where to press. Drags report through the action, a Command-click
 * through the owning button, and the volume curve slider also posts notifications, which the
 * fixture collects in posted. The modifier keys come from the fixture's flags and not from the
 * mouse events.
 */
#include <QImage>
#include <QTest>
#include <QWidget>

#include "SliderTestSupport.h"
#include "model/CustomButton.h"
#include "themes/CustomSlider.h"
#include "themes/VolumeCurveSlider.h"

namespace {

// A slider 100 × 20 on a black backdrop, shown.
template <class S>
struct Shown {
    // On black a translucent colour comes out as simply its share of itself, which makes the drawn
    // pixels easy to predict. Qt paints the palette's window colour here only because
    // autoFillBackground is on.
    Shown() {
        backdrop.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        backdrop.setPalette(palette);
        backdrop.resize(120, 40);
        slider = new S(&backdrop);
        slider->setGeometry(10, 10, 100, 20);
        backdrop.show();
    }
    QWidget backdrop;
    // Owned by the backdrop as its child widget and destroyed with it.
    S* slider;
};

// Compares channel by channel and ignores alpha; the tolerance takes up the rounding of blending.
bool near(QRgb pixel, const QColor& colour, int tolerance = 3) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

}  // namespace

TEST_F(SliderTest, SizesFollowTheButtonHeight) {
    struct Case {
        int width;
        double thickness, radius, knob;
    };
    // The numbers fit a fifth, a tenth and three quarters of the button height: 20 gives 4, 2 and
    // 15, and 30 gives 6, 3 and 22.5, rounded to 23.
    for (const Case& c : {Case{200, 4, 2, 15}, Case{300, 6, 3, 23}}) {
        setWidth(c.width);
        EXPECT_EQ(CustomSliderCell::barThickness(), c.thickness) << c.width;
        EXPECT_EQ(CustomSliderCell::cornerRadius(), c.radius) << c.width;
        EXPECT_EQ(CustomSliderCell::knobEdge(), c.knob) << c.width;
    }
}

TEST_F(SliderTest, CellTakesTheColoursAndKnobOnceAndPlacesBarAndKnob) {
    CustomSlider slider(QRect(0, 0, 100, 20));
    const CustomSliderCell& cell = slider.customCell();
    EXPECT_EQ(cell.sliderColorActive, highlight());
    // rgb() leaves the alpha out, so this compares the hue alone and the line below checks the 30
    // percent.
    EXPECT_EQ(cell.sliderColorInactive.rgb(), highlight().rgb());
    EXPECT_NEAR(cell.sliderColorInactive.alphaF(), 0.3, 1e-4);
    ASSERT_TRUE(cell.knob && !cell.knob->isEmpty());
    // Changes the theme after the cell was made; the cell has to keep the colours it took at the
    // start.
    currentTheme()["Standard Button Colour: Highlighted"] = themeEntryForColour(Qt::green);
    EXPECT_EQ(slider.customCell().sliderColorActive, highlight());

    // W 200: t 4 and k 15; the bar lies centred, the knob's track is inset by 8 on each side.
    const QSizeF bounds(100, 20);
    // One thickness is left free at each end, 100 - 2 × 4 = 92, and the height is centred, (20 -
    // 4) / 2 = 8.
    EXPECT_EQ(cell.barRect(bounds), QRectF(4, 8, 92, 4));
    slider.setMaxValue(2);
    // With a maximum of 2, the value 1 fills half of 92, which is 46. The knob's left edge travels
    // 84 points from 1.5, so half way it is at 1.5 + 42 = 43.5. Values of -1 and 5 end up at the
    // limits 0 and 2.
    const struct {
        double value, activeWidth, knobX;
    } cases[] = {{0, 0, 1.5}, {1, 46, 43.5}, {2, 92, 85.5}, {-1, 0, 1.5}, {5, 92, 85.5}};
    for (const auto& c : cases) {
        slider.setDoubleValue(c.value);
        EXPECT_DOUBLE_EQ(cell.activeBarWidth(slider, bounds), c.activeWidth) << c.value;
        EXPECT_EQ(cell.knobRect(slider, bounds, slider.doubleValue()), QRectF(c.knobX, 3, 15, 15)) << c.value;
    }
}

TEST_F(SliderTest, DrawnBarShowsTheActiveColourUpToTheValueAndThe30PercentColourBeyond) {
    Shown<CustomSlider> shown;
    shown.slider->setDoubleValue(0.25);  // active bar from 4 to 27, knob from 22.5 to 37.5
    const QImage image = shown.backdrop.grab().toImage();
    const int barY = 10 + 10;
    // The inactive colour at 30 percent over black is 0.3 of each channel.
    const QColor faint = QColor::fromRgbF(0.3f * highlight().redF(), 0.3f * highlight().greenF(), 0.3f * highlight().blueF());
    EXPECT_TRUE(near(image.pixel(10 + 12, barY), highlight())) << QColor(image.pixel(10 + 12, barY)).name().toStdString();
    EXPECT_TRUE(near(image.pixel(10 + 70, barY), faint)) << QColor(image.pixel(10 + 70, barY)).name().toStdString();
    EXPECT_TRUE(near(image.pixel(10 + 70, 10 + 3), Qt::black));  // above the bar
    // The knob is drawn over the bar: light, not the bar's colour.
    const QColor knob(image.pixel(10 + 30, barY));
    EXPECT_GT(knob.lightness(), 200);
}

TEST_F(SliderTest, DragFollowsTheMouseWithTheKnobCentreUnderItAndFiresOnEveryChange) {
    Shown<CustomSlider> shown;
    CustomSlider& slider = *shown.slider;
    std::vector<double> fired;
    slider.setAction([&](appkit::Slider& s) { fired.push_back(s.doubleValue()); });

    // Knob centres: 9 at the minimum, 93 at the maximum.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(51, 10));
    EXPECT_TRUE(slider.isTracking());
    QTest::mouseMove(&slider, QPoint(93, 10));
    QTest::mouseMove(&slider, QPoint(200, 10));  // beyond the end: clamped, unchanged
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-50, 10));
    EXPECT_FALSE(slider.isTracking());
    // The 84 points between the centres map to the range: the press at 51 gives (51 - 9) / 84 =
    // 0.5 and 93 gives 1. The move to 200 stays at 1 and fires nothing, while the release at -50
    // still changes the value, to 0, and so fires.
    EXPECT_EQ(fired, (std::vector<double>{0.5, 1.0, 0.0}));
    // A plain slider's drag announces nothing; code that sets the value fires nothing.
    EXPECT_TRUE(posted.empty());
    slider.setDoubleValue(0.7);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(SliderTest, CommandClickSetsTheMiddleAndTellsTheOwningButtonWithoutTracking) {
    // A stage button that owns the slider.
    struct Button : QWidget, CustomButton {
        std::vector<double> moves;
        // Records the value at the time of the call, which shows that the slider was already set
        // when the button was told.
        void sliderMoved(CustomSlider* sender) override { moves.push_back(sender->doubleValue()); }
    };
    Shown<CustomSlider> shown;
    auto* button = new Button;
    button->setParent(&shown.backdrop);
    // The button takes over the slider's place before the slider is moved into it, because
    // afterwards the slider's geometry is relative to the button.
    button->setGeometry(shown.slider->geometry());
    shown.slider->setParent(button);
    shown.slider->move(0, 0);
    button->show();
    CustomSlider& slider = *shown.slider;
    int fired = 0;
    slider.setAction([&](appkit::Slider&) { ++fired; });
    slider.setDoubleValue(0.9);
    // Shift is held as well, to show that Command counts even among other modifiers.
    flags = appkit::kEventModifierFlagCommand | appkit::kEventModifierFlagShift;

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.5);
    EXPECT_FALSE(slider.isTracking());
    // With no tracking under way, neither this move nor the release may shift the value away from
    // the middle.
    QTest::mouseMove(&slider, QPoint(90, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(90, 10));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.5);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(button->moves, std::vector<double>{0.5});

    // Without Command the same press tracks.
    flags = appkit::kEventModifierFlagOption;
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(9, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(9, 10));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.0);
    // The press at the minimum's knob centre changes 0.5 to 0 and fires once; the release at the
    // same point changes nothing.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(button->moves.size(), 1u);
}

TEST_F(SliderTest, VolumeCurveSliderAnnouncesThePressBeforeTrackingAndTheEndOfTheDragOnce) {
    Shown<VolumeCurveSlider> shown;
    VolumeCurveSlider& slider = *shown.slider;
    std::vector<std::string> order;
    slider.setAction([&](appkit::Slider&) { order.push_back("moved"); });
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        "LeftMouseDownNotification", [&](const fnd::Notification&) { order.push_back("down"); });
    // A Command-press is an ordinary press here.
    flags = appkit::kEventModifierFlagCommand;

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(30, 10));
    QTest::mouseMove(&slider, QPoint(60, 10));
    QTest::mouseMove(&slider, QPoint(70, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(70, 10));
    // The observer writes to a local vector by reference, so it must not stay registered beyond
    // this test.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    // The three moves are the press at 30 and the drags to 60 and 70. The release at 70 changes no
    // value, so it adds only the notification that the drag has ended.
    EXPECT_EQ(order, (std::vector<std::string>{"down", "moved", "moved", "moved"}));
    EXPECT_EQ(posted, (std::vector<std::string>{"LeftMouseDownNotification", "LeftMouseUpNotification"}));
    // A right press neither tracks nor announces.
    posted.clear();
    QTest::mousePress(&slider, Qt::RightButton, {}, QPoint(30, 10));
    QTest::mouseRelease(&slider, Qt::RightButton, {}, QPoint(30, 10));
    EXPECT_TRUE(posted.empty());
}
