/*
 * Edits volume curves in VolumeCurveView and checks what comes out: the points in plot, the
 * sliders, the decibel popover and the curve stored on a simulated audio device. Most tests
 * imitate a drag by holding the mouse button on a separate widget and calling the slider's action
 * themselves, while the screenshot test uses mouse events on a slider. Writes to the device are
 * delayed, so the tests move time on with mainQueue before they look for them. The popover is
 * shared by all editors, and the last test checks that a stored curve comes back in the next one.
 */
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "SliderTestSupport.h"
#include "devices/Debounce.h"
#include "devices/DeviceLookups.h"
#include "devices/EngineDeviceProperties.h"
#include "integration/IntegrationSupport.h"
#include "platform/appkit/Popover.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/UserDefaults.h"
#include "themes/BlankTextField.h"
#include "themes/CustomSlider.h"
#include "themes/VolumeCurveView.h"

using namespace ca;

namespace {

using Curve = std::vector<float>;

DeviceDescription speaker() {
    DeviceDescription d;
    d.uid = "speaker";
    d.name = "Speaker";
    d.output.streams = {2};
    return d;
}

// i / 16 for i = 0…16, written out so that the device layer's own copy is checked too.
Curve linear() {
    Curve curve;
    // Sixteenths are exact in a float, so this curve carries no rounding: point 8 is exactly 0.5.
    for (int i = 0; i <= 16; ++i) curve.push_back(static_cast<float>(i) / 16.0f);
    return curve;
}

// Editors, the virtual device, and a mouse button held down outside the editor, so that the
// points' actions count as drags.
class VolumeCurveTest : public SliderTest {
protected:
    // A failed ASSERT leaves a test early, perhaps with the button still down, so the release is
    // repeated here before the base class cleans up.
    void TearDown() override {
        releaseButton();
        SliderTest::TearDown();
    }

    // A server whose virtual device keeps 'vxvc' as a plain custom property.
    void startServer() {
        DeviceDescription engine;
        engine.uid = std::string(kEngineDeviceUID);
        engine.name = "Voxtrel";
        engine.input.streams = {2};
        engine.output.streams = {2};
        engine.customProperties = {{kVoxtrelDevicePropertyVolumeCurve, fnd::Value(fnd::Array{})}};
        HardwareConfiguration world;
        world.devices = {engine};
        server_.emplace(world);
    }
    // Both this and deviceCurve() read server_ without a check, so startServer() has to run first.
    std::size_t curveWrites() { return server_->server().callCount(kVoxtrelDevicePropertyVolumeCurve); }
    fnd::Value deviceCurve() {
        return server_->hardware().device(std::string(kEngineDeviceUID))->description().customProperties.at(
            kVoxtrelDevicePropertyVolumeCurve);
    }

    // At the default width of 340 the 17 points of a full curve get exactly 20 pixels each.
    std::unique_ptr<VolumeCurveView> editor(Curve curve, QSize size = {340, 200}) {
        auto view = std::make_unique<VolumeCurveView>(QRect(QPoint(0, 0), size), std::move(curve));
        view->show();
        return view;
    }

    // Holds the left button down on a widget of the test's own.
    void holdButton() {
        if (!pad_) {
            pad_ = std::make_unique<QWidget>();
            pad_->resize(10, 10);
            pad_->show();
        }
        QTest::mousePress(pad_.get(), Qt::LeftButton, {}, QPoint(1, 1));
        held_ = true;
    }
    // held_ makes a second call harmless, as when TearDown() follows a test that has already
    // released the button.
    void releaseButton() {
        if (held_) QTest::mouseRelease(pad_.get(), Qt::LeftButton, {}, QPoint(1, 1));
        held_ = false;
    }

    // One step of a drag of point k, as a point's action delivers it: after the press that
    // takes the snapshot, with the value the mouse gave.
    static void move(VolumeCurveView& view, int k, double value) {
        // The action is handed only the slider, so the new value has to be in it before the call.
        view.sliders[k]->setDoubleValue(value);
        view.sliderValueChangedWithSlider(*view.sliders[k]);
    }
    // Posts the notification only; no button goes down. An edit that should count as a drag needs
    // holdButton() as well.
    static void press() { fnd::NotificationCenter::defaultCenter().post("LeftMouseDownNotification"); }

    static std::string popoverText() {
        // A popover without content, or with content of another type, gives a null cast and reads
        // as empty text.
        auto* field = dynamic_cast<BlankTextField*>(VolumeCurveView::valuePopover().contentView());
        return field ? field->stringValue() : "";
    }

    std::optional<ScopedSimulatedAudioServer> server_;

private:
    std::unique_ptr<QWidget> pad_;
    bool held_ = false;
};

// The size is asserted first so that the loop cannot run past the shorter curve. In a helper,
// ASSERT returns only from the helper, and the calling test goes on.
void expectCurve(const Curve& actual, const Curve& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << ", point " << i;
}

}  // namespace

TEST_F(VolumeCurveTest, ADragPullsTheNeighboursWithTheSquareOfTheDistance) {
    struct Case {
        const char* what;
        Curve before;
        int k;
        float value;
        appkit::EventModifierFlags flags;
        bool snapshot;  // the press was heard
        Curve expected;
    };
    // Point 8 rises by 0.3, and a neighbour d points away gets 0.3 / 1.5 / d²: 0.2 at one point,
    // 0.05 at two, 0.0125 at four. The pull ends after six points, so 1 and 15 keep their values.
    Curve pulled8 = linear();
    for (auto [i, add] : {std::pair{8, 0.3f}, {7, 0.2f}, {9, 0.2f}, {6, 0.05f}, {10, 0.05f}, {5, 0.2f / 9},
                          {11, 0.2f / 9}, {4, 0.0125f}, {12, 0.0125f}, {3, 0.008f}, {13, 0.008f}, {2, 0.2f / 36},
                          {14, 0.2f / 36}})
        pulled8[i] += add;
    Curve only8 = linear();
    only8[8] = 0.8f;
    // Point 16 from 0 to 1 among points at 0.9: its near neighbours would pass 1.
    Curve high(17, 0.9f);
    high[16] = 0.0f;
    Curve top(17, 0.9f);
    // The share here is 1 / 1.5 / d². Point 15 would reach 1.567 and point 14 1.067, so both stop
    // at 1, while point 13 gets 0.9 + 0.074 = 0.974.
    for (int i = 10; i <= 15; ++i) top[i] = std::min(1.0f, 0.9f + (1.0f / 1.5f) / float((16 - i) * (16 - i)));
    top[16] = 1.0f;
    Curve bottom = linear();
    bottom[0] = 1.0f;
    // The same pull from the other end: point 1 goes from 0.0625 to 0.729 and point 6 from 0.375
    // to about 0.394.
    for (int i = 1; i <= 6; ++i) bottom[i] = std::min(1.0f, bottom[i] + (1.0f / 1.5f) / float(i * i));
    const Curve five{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

    // Distance is counted in points, however few the curve has. In the five-point case point 2
    // falls by 0.5, so its neighbours lose 0.333 and the ends 0.083: points 0 and 1 stop at 0,
    // point 3 lands on 0.4167 and point 4 on 0.9167.
    const Case cases[] = {
        {"point 8 to 0.8", linear(), 8, 0.8f, 0, true, pulled8},
        {"with Option", linear(), 8, 0.8f, appkit::kEventModifierFlagOption, true, only8},
        {"with Option and Shift, the neighbours follow", linear(), 8, 0.8f,
         appkit::kEventModifierFlagOption | appkit::kEventModifierFlagShift, true, pulled8},
        {"point 16 to 1", high, 16, 1.0f, 0, true, top},
        {"point 0 to 1", linear(), 0, 1.0f, 0, true, bottom},
        {"a five-point curve", five, 2, 0.0f, 0, true, Curve{0.0f, 0.0f, 0.0f, 0.4166667f, 0.9166667f}},
        {"no snapshot: the drag starts from the curve", linear(), 8, 0.8f, 0, false, pulled8},
    };
    for (const auto& c : cases) {
        auto view = editor(c.before);
        holdButton();
        flags = c.flags;
        // With a single move the snapshot and the current curve hold the same values, which is why
        // the case without a press expects the same result.
        if (c.snapshot) press();
        move(*view, c.k, c.value);
        expectCurve(view->plot, c.expected, c.what);
        // A check of its own, because the tolerance in expectCurve() would let a point lie
        // slightly outside 0 to 1.
        for (float point : view->plot) EXPECT_TRUE(point >= 0 && point <= 1) << c.what;
        for (std::size_t i = 0; i < view->plot.size(); ++i)
            EXPECT_NEAR(view->sliders[i]->doubleValue(), view->plot[i], 1e-6) << c.what << ", slider " << i;
        releaseButton();
    }
}

TEST_F(VolumeCurveTest, TheDeviceGetsTheLastCurveOfABurstOnceAndResetWritesTheLinearCurveOnce) {
    startServer();
    Curve flat(17, 0.5f);
    auto view = editor(flat);
    holdButton();
    press();
    // Ten moves 0.02 s apart; the last one 0.3 s before the write.
    for (int step = 1; step <= 10; ++step) {
        // Each move starts the wait again. The first one is 0.18 s old when the last arrives and
        // 0.46 s old at the check for no writes, so a delay counted from the first move would
        // already have written.
        if (step > 1) mainQueue.advance(0.02);
        move(*view, 8, 0.5 + step * 0.04);
    }
    mainQueue.advance(0.28);
    EXPECT_EQ(curveWrites(), 0u);
    // Now 0.31 s after the last move, just past the delay of 0.3 s, the whole burst comes out as a
    // single write with point 8 at 0.5 + 10 × 0.04 = 0.9.
    mainQueue.advance(0.03);
    EXPECT_EQ(curveWrites(), 1u);
    EXPECT_EQ(deviceCurve(), fnd::Value(fnd::Array(view->plot.begin(), view->plot.end())));
    EXPECT_NEAR(view->plot[8], 0.9f, 1e-6);
    releaseButton();

    QTest::mouseClick(view->resetButton, Qt::LeftButton);
    // The button is expected to stay down once the click is over, where a plain QPushButton would
    // be up again.
    EXPECT_TRUE(view->resetButton->isDown());
    expectCurve(view->plot, linear(), "reset");
    // A full second is well past the delay, so a repeated write would show in the count: one for
    // the burst and one for Reset.
    mainQueue.advance(1);
    EXPECT_EQ(curveWrites(), 2u);
    const Curve expected = linear();
    EXPECT_EQ(deviceCurve(), fnd::Value(fnd::Array(expected.begin(), expected.end())));
}

TEST_F(VolumeCurveTest, AValueSetByCodeChangesNeitherTheCurveNorTheDevice) {
    startServer();
    auto view = editor(linear());
    // The press is announced but no button is held, so the move below must not count as a drag: no
    // change to the curve, no write, no popover.
    press();
    move(*view, 8, 0.8);
    mainQueue.advance(1);
    expectCurve(view->plot, linear(), "no button down");
    EXPECT_EQ(curveWrites(), 0u);
    EXPECT_FALSE(VolumeCurveView::valuePopover().isShown());
}

TEST_F(VolumeCurveTest, ThePopoverShowsTheLevelInDecibelsInTheStylesColourAndClosesOnRelease) {
    auto view = editor(linear());
    holdButton();
    struct Case {
        double value;
        const char* style;  // the system-wide "AppleInterfaceStyle"
        const char* text;
        appkit::Color colour;
    };
    // The text is 20 · log10(value) to one decimal: 0.5 gives -6.02 and 0.0625 gives -24.08, while
    // 0 has no finite level and reads "-inf". Only "Dark" turns the text white; "Light" and an
    // unset style both give black.
    const Case cases[] = {{0.5, "Dark", "-6.0 dB", {1, 1, 1, 1}},
                          {0, nullptr, "-inf dB", {0, 0, 0, 1}},
                          {1, "Light", "0.0 dB", {0, 0, 0, 1}},
                          {0.0625, "Dark", "-24.1 dB", {1, 1, 1, 1}}};
    for (const auto& c : cases) {
        // The style is set before the move, since the text made by that move has to carry the
        // matching colour.
        if (c.style) {
            fnd::GlobalDefaults::shared().set("AppleInterfaceStyle", fnd::Value(c.style));
        } else {
            fnd::GlobalDefaults::shared().set("AppleInterfaceStyle", std::nullopt);
        }
        move(*view, 3, c.value);
        EXPECT_EQ(popoverText(), c.text);
        auto* field = dynamic_cast<BlankTextField*>(VolumeCurveView::valuePopover().contentView());
        ASSERT_NE(field, nullptr);
        const auto& text = field->attributedStringValue();
        EXPECT_EQ(text.font, appkit::Font::systemFont(14));
        EXPECT_EQ(text.foregroundColor, c.colour) << c.text;
        ASSERT_TRUE(text.paragraphStyle);
        EXPECT_EQ(text.paragraphStyle->alignment, appkit::TextAlignment::center);
        EXPECT_TRUE(VolumeCurveView::valuePopover().isShown());
    }
    fnd::GlobalDefaults::shared().set("AppleInterfaceStyle", std::nullopt);
    // Only the notification is sent. The button on the separate widget stays down, so the moves
    // further on still count as drags.
    fnd::NotificationCenter::defaultCenter().post("LeftMouseUpNotification");
    EXPECT_FALSE(VolumeCurveView::valuePopover().isShown());

    // A newer editor takes the shared popover; the older one still shows its own values, and
    // the popover outlives both.
    auto newer = editor(linear());
    move(*view, 3, 0.5);
    EXPECT_EQ(popoverText(), "-6.0 dB");
    // Carries out deletions put off with deleteLater(), which would otherwise stay pending here,
    // so that the next move meets the popover after any discarded view is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    move(*newer, 3, 1);
    EXPECT_EQ(popoverText(), "0.0 dB");
    newer.reset();
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With both editors destroyed, the shared popover must be left without content.
    EXPECT_EQ(VolumeCurveView::valuePopover().contentView(), nullptr);
}

TEST_F(VolumeCurveTest, CurvesOfAnyLengthAndValueShowWithinRangeAndResetGivesSeventeenPoints) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto view = editor({});
    EXPECT_TRUE(view->sliders.empty());
    view->resetVolumeCurve();
    ASSERT_EQ(view->sliders.size(), 17u);

    // Shown clamped, kept as given until edited.
    view = editor({nan, 1.5f, -0.5f, 0.25f});
    ASSERT_EQ(view->sliders.size(), 4u);
    EXPECT_EQ(view->sliders[0]->doubleValue(), 0);
    EXPECT_EQ(view->sliders[1]->doubleValue(), 1);
    EXPECT_EQ(view->sliders[2]->doubleValue(), 0);
    // NaN is unequal even to itself, so isnan() is needed to see that the given value was kept,
    // though its slider shows 0.
    EXPECT_TRUE(std::isnan(view->plot[0]));
    EXPECT_EQ(view->plot[1], 1.5f);
    // An edit pulls from what is shown.
    holdButton();
    press();
    move(*view, 3, 0.25 + 0.15);
    // Point 3 rises by 0.15, so the share is 0.1 / d², added to the values shown and not to those
    // given: point 2 goes from 0 to 0.1, point 1 is already at 1 and stays there, and point 0,
    // given as NaN, becomes 0.1 / 9.
    expectCurve(view->plot, {0.1f / 9, 1.0f, 0.0f + 0.1f / 1, 0.4f}, "after an edit");
    releaseButton();

    // A longer curve loses its extra points on Reset, and every point stands in its new place.
    view = editor(Curve(20, 0.5f));
    view->resetVolumeCurve();
    ASSERT_EQ(view->sliders.size(), 17u);
    int children = 0;
    // Counts the child widgets as well, because the sliders list could hold 17 entries while the
    // three extra sliders were still children of the view.
    for (QObject* child : view->children()) children += dynamic_cast<VolumeCurveSlider*>(child) != nullptr;
    EXPECT_EQ(children, 17);
    for (int i = 0; i < 17; ++i) {
        // QRect::right() is the last column inside, hence the + 1. Each point has 340 / 17 = 20
        // pixels, so slider 0 ends at 20 and slider 16 at 340; slider positions left over from 20
        // points would not match.
        EXPECT_EQ(view->sliders[i]->geometry().right() + 1, static_cast<int>(std::lround(340.0 / 17 * (i + 1)))) << i;
        EXPECT_EQ(view->sliders[i]->tag(), i);
    }
}

namespace {

// The knob's centre in a column of the image: the middle of its light face, or -1.
double knobCentreY(const QImage& image, int x, int top, int bottom) {
    int first = -1, last = -1;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
        if (QColor(image.pixel(x, y)).lightness() > 200) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return first < 0 ? -1 : (first + last + 1) / 2.0;
}

}  // namespace

TEST_F(VolumeCurveTest, ScreenshotShowsEveryKnobAtItsValueAndADragMovesThePointAndItsNeighbours) {
    const Curve curve{0, 0.05f, 0.1f, 0.2f, 0.3f, 0.35f, 0.4f, 0.5f, 0.5f, 0.55f, 0.6f, 0.7f, 0.8f, 0.85f, 0.9f, 0.95f, 1};
    auto view = editor(curve, {320, 200});
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    // The background has a lightness of 48, far below the 200 that knobCentreY() looks for, so it
    // is never taken for a knob.
    palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    view->setPalette(palette);

    // The title sits at the top left (y-up origin (10, r(H − h + 3))), Reset at the right.
    const int titleHeight = view->title->height();
    // The title's height cancels out: its top is always at -3, slightly above the view. With a
    // height of 16, titleY is 187, and the title and Reset both end at 13.
    const int titleY = static_cast<int>(std::lround(200.0 - titleHeight + 3));
    EXPECT_EQ(view->title->geometry().topLeft(), QPoint(10, 200 - titleY - titleHeight));
    EXPECT_EQ(view->resetButton->geometry().right() + 1, 320 - 8);
    EXPECT_EQ(view->resetButton->geometry().bottom() + 1, 200 - titleY);
    EXPECT_EQ(view->title->stringValue(), "Custom Volume Curve");
    EXPECT_EQ(view->resetButton->text(), "Reset");

    const int length = static_cast<int>(std::lround(200.0 - titleHeight));
    // Value 0 puts the centre 9 pixels above the bottom, and value 1 lifts it by length - 16. With
    // a title 16 high, length is 184 and the centres run from y = 191 down to y = 23, with 0.5 at
    // 107.
    auto expectedCentre = [&](double value) { return 200 - (9 + (length - 16) * value); };
    auto check = [&](const QImage& image, const std::string& what) {
        for (int i = 0; i < 17; ++i) {
            const VolumeCurveSlider& slider = *view->sliders[i];
            // A point gets about 18.8 pixels here but its slider is 20 wide, so neighbours overlap
            // slightly and the first starts at x = -1. The knob is read in the slider's middle
            // column, x + 10.
            const int x = static_cast<int>(std::lround(320.0 / 17 * (i + 1))) - 20;
            EXPECT_EQ(slider.geometry(), QRect(x, 200 - length, 20, length)) << what << ", point " << i;
            EXPECT_NEAR(knobCentreY(image, x + 10, 200 - length, 200), expectedCentre(view->plot[i]), 1.0)
                << what << ", point " << i;
        }
    };
    const auto folder = std::filesystem::path(VX_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    const QImage before = view->grab().toImage();
    ASSERT_TRUE(before.save(QString::fromStdString((folder / "volume_curve_editor.png").string())));
    check(before, "as made");

    // Drag point 8 up by 40 pixels with the mouse.
    VolumeCurveSlider& eight = *view->sliders[8];
    // Point 8 starts at 0.5, so this is the centre of its knob in the slider's own coordinates,
    // where y grows downwards: 184 - 93 = 91 for a length of 184.
    const QPoint start(10, static_cast<int>(std::lround(length - (9 + (length - 16) * 0.5))));
    // Neither holdButton() nor press() is used: the mouse events on the slider have to start the
    // drag, and end it, by themselves.
    QTest::mousePress(&eight, Qt::LeftButton, {}, start);
    QTest::mouseMove(&eight, start - QPoint(0, 20));
    QTest::mouseMove(&eight, start - QPoint(0, 40));
    QTest::mouseRelease(&eight, Qt::LeftButton, {}, start - QPoint(0, 40));
    // For a length of 184 the mouse ends at y = 51, which gives (184 - 51 - 9) / 168 = 0.738. That
    // rise of 0.238 pulls points 7 and 9 up by about 0.159, well over the 0.05 asked for below.
    EXPECT_NEAR(view->plot[8], (length - (start.y() - 40) - 9.0) / (length - 16), 1e-5);
    EXPECT_GT(view->plot[7], curve[7] + 0.05f);
    EXPECT_GT(view->plot[9], curve[9] + 0.05f);
    // Eight points away is beyond the reach of the pull, so the value must be exactly the same.
    EXPECT_EQ(view->plot[0], curve[0]);
    EXPECT_FALSE(VolumeCurveView::valuePopover().isShown());

    const QImage after = view->grab().toImage();
    ASSERT_TRUE(after.save(QString::fromStdString((folder / "volume_curve_editor_dragged.png").string())));
    check(after, "after the drag");
}

// The editor against the simulated server hosting the built plug-in: the curve a drag leaves is
// the one the next editor is made with.
TEST_F(VolumeCurveTest, ADraggedCurveIsStoredByTheServerAndShownByTheNextEditor) {
    integration::ScopedRuntimeFolder runtime;
    // The plug-in has to be in its folder before the server is made, because the server is told to
    // load from there.
    integration::installBuiltPlugIn();
    HardwareConfiguration world;
    world.devices = {speaker()};
    server_.emplace(world, ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder);
    // The configuration lists only the speaker, so the engine's device can come only from the
    // plug-in. Without it there would be nothing to store the curve on.
    ASSERT_NE(engineDevice().id, kAudioObjectUnknown);

    auto view = editor(storedCustomVolumeCurve());
    expectCurve(view->plot, linear(), "nothing stored yet");
    holdButton();
    press();
    move(*view, 8, 0.8);
    releaseButton();
    // A copy, so that the stored curve and the next editor are compared with what the drag left
    // behind.
    const Curve edited = view->plot;
    // The button is already up by now, so the release must not cancel the write that is still
    // waiting.
    mainQueue.advance(0.3);
    expectCurve(storedCustomVolumeCurve(), edited, "stored");

    auto next = editor(storedCustomVolumeCurve());
    for (int i = 0; i < 17; ++i) EXPECT_NEAR(next->sliders[i]->doubleValue(), edited[i], 1e-6) << i;
}
