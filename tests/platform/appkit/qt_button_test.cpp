// The push button: target and action, which presses send it, what goes on to the superview,
// the attached menu, opacity, drawing and accessibility.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Button.h"
#include "platform/appkit/View.h"

using namespace appkit;

namespace {

// Counts the presses, releases and drags that reach it as the superview.
class Superview final : public View {
public:
    using View::View;
    int downs = 0, ups = 0, drags = 0;

protected:
    // The handlers count and do not call the base class, so an event that arrives here goes no
    // further.
    void mouseDown(const Event&) override { ++downs; }
    void mouseUp(const Event&) override { ++ups; }
    void mouseDragged(const Event&) override { ++drags; }
};

// A button that takes presses itself and does nothing with them, as the shortcut buttons do.
class Quiet final : public Button {
public:
    using Button::Button;
    int menus = 0;

protected:
    // Not calling Button's handler means that no press is tracked, so the drag and release that
    // follow belong to no press of this button.
    void mouseDown(const Event&) override {}
    // Counts how often the hook runs, which shows whether a menu was about to open.
    void willOpenMenu(QMenu&) override { ++menus; }
};

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        superview.addSubview(button);
        superview.show();
        // The fixture's button reports through actions and lastSender; a test that adds a further
        // button sets an action on it itself.
        button->setAction([this](Button& sender) {
            ++actions;
            lastSender = &sender;
        });
    }

    void drag(QWidget* widget) {
        // A move is caused by no button, hence NoButton, while the held left button in the state
        // is what makes it a drag. sendEvent delivers it before returning, so the counters can be
        // read at once.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }

    Superview superview{Rect{0, 0, 200, 100}};
    Button* button = new Button(Rect{10, 10, 60, 20});
    int actions = 0;
    Button* lastSender = nullptr;
};

}  // namespace

TEST_F(ButtonTest, APressReleasedInsideSendsTheActionOnceWithTheButtonAsSender) {
    // Without a position QTest clicks the middle of the widget, which is inside.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(lastSender, button);
    EXPECT_EQ(superview.downs + superview.ups, 0);

    // Released outside: nothing.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button->isHighlighted());
    // The button is 60 wide, so x = 100 is outside. QTest still delivers the release to the
    // button, as Qt does for a widget that took the press.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(actions, 1);

    // Sent on the press as well when asked.
    button->sendActionOn(kEventMaskLeftMouseDown | kEventMaskLeftMouseUp);
    QTest::mousePress(button, Qt::LeftButton);
    // The press alone raises the count from 1 to 2, and the release then makes it 3.
    EXPECT_EQ(actions, 2);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(actions, 3);

    // The click and the accessibility press send it too; without an action nothing happens.
    button->performClick();
    EXPECT_TRUE(button->accessibilityPerformPress());
    // One action from performClick and one from the accessibility press, on top of 3.
    EXPECT_EQ(actions, 5);
    button->setAction({});
    EXPECT_FALSE(button->sendAction());
}

TEST_F(ButtonTest, ItsKeyEquivalentAloneClicksItWhileItsWindowIsActiveHoweverSmallItIs) {
    // A button with no area cannot be clicked with the mouse, so only its key equivalent can send
    // this action.
    auto* hidden = new Button(Rect{0, 0, 0, 0});
    superview.addSubview(hidden);
    hidden->setAction([this](Button& sender) {
        ++actions;
        lastSender = &sender;
    });
    // The escape character, which the button has to match with Qt's Key_Escape.
    hidden->setKeyEquivalent("\x1b");
    EXPECT_EQ(hidden->keyEquivalent(), "\x1b");
    superview.activateWindow();
    // Asserted, because in an inactive window the key would not click the button and the checks
    // below would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&superview));

    // Sent to the window and not to the button, so the button must answer without having the
    // focus.
    QTest::keyClick(superview.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(lastSender, hidden);
    QTest::keyClick(superview.windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(superview.windowHandle(), Qt::Key_Return);
    // Neither Escape with Shift nor another key matches, so the count stays at 1.
    EXPECT_EQ(actions, 1);

    hidden->setKeyEquivalent("");
    QTest::keyClick(superview.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(actions, 1);
}

TEST_F(ButtonTest, DragsAndReleasesOfNoTrackedPressGoOnToTheSuperview) {
    auto* quiet = new Quiet(Rect{100, 10, 60, 20});
    superview.addSubview(quiet);
    quiet->setAction([this](Button&) { ++actions; });
    // Quiet swallows this press, so Button never starts tracking it. The later drag and release
    // then pass to the superview, and no action is sent.
    QTest::mousePress(quiet, Qt::LeftButton);
    drag(quiet);
    QTest::mouseRelease(quiet, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(superview.downs, 0);  // the press was the button's
    EXPECT_EQ(superview.drags, 1);
    EXPECT_EQ(superview.ups, 1);

    // A plain button with no press before it passes the drag on too, which raises the count from 1
    // to 2.
    drag(button);
    EXPECT_EQ(superview.drags, 2);
}

TEST_F(ButtonTest, ARightClickOpensTheAttachedMenuAfterWillOpenMenu) {
    auto* quiet = new Quiet(Rect{100, 10, 60, 20});
    superview.addSubview(quiet);
    QMenu menu;
    quiet->setMenu(&menu);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(5, 5), quiet->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(quiet, &empty);
    EXPECT_EQ(quiet->menus, 0);  // a menu without items does not open
    // Qt events start out accepted, so false means the request was ignored and not silently
    // consumed.
    EXPECT_FALSE(empty.isAccepted());

    menu.addAction("Item");
    // A new event, since the first already carries the ignored state.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), quiet->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(quiet, &event);
    EXPECT_EQ(quiet->menus, 1);
    // Checked right after sendEvent, so the menu has to open without blocking; one that ran its
    // own loop would hold the test here.
    EXPECT_TRUE(menu.isVisible());
    // Closed before the local menu goes out of scope, so no popup stays open for the next test.
    menu.close();
}

TEST_F(ButtonTest, DrawsItsImageScaledAndItsTitleWithItsOpacity) {
    QImage red(10, 10, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    // A border could cover the pixels near the corners that are read below.
    button->setBordered(false);
    button->setImage(std::make_shared<Image>(red));
    button->setImageScaling(ImageScaling::axesIndependently);
    QImage shot(button->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    button->render(&shot);
    // The two points lie just inside opposite corners of the 60 by 20 button. The 10 by 10 image
    // reaches both only when stretched six times across and twice down.
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(58, 18), QColor(Qt::red));  // stretched over the bounds

    // The opacity shows where the button is drawn, in its superview.
    button->animator().setAlphaValue(0.5);
    // The value set through the animator is readable at once, with no wait for an animation.
    EXPECT_EQ(button->alphaValue(), 0.5);
    // The blend needs a known white behind the button. The superview paints it itself, which is
    // why the image below is not filled by hand.
    QPalette white = superview.palette();
    white.setColor(QPalette::Window, Qt::white);
    superview.setPalette(white);
    superview.setAutoFillBackground(true);
    QImage whole(superview.size(), QImage::Format_ARGB32_Premultiplied);
    superview.render(&whole);
    const QColor half = whole.pixelColor(button->geometry().center());
    // Half of red's green, 0, and half of white's, 255, make about 128. Both have full red, so
    // that channel stays at 255.
    EXPECT_NEAR(half.green(), 128, 3);  // red over white at half opacity
    EXPECT_EQ(half.red(), 255);
    button->setAlphaValue(1.0);
    // At full opacity the effect must be gone, not merely set to 1.
    EXPECT_EQ(button->graphicsEffect(), nullptr);

    // The image would otherwise cover or mix with the title's pixels.
    button->setImage(nullptr);
    button->setAttributedTitle({"Title", Font::systemFont(13), Color{0, 0, 1, 1}, nullptr});
    button->sizeToFit();
    EXPECT_GT(button->width(), 20);
    QImage text(button->size(), QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::white);
    button->render(&text);
    int blue = 0;
    // Each comparison adds 0 or 1. White also has high blue, so low red is what tells the text
    // from the background.
    for (int x = 0; x < text.width(); ++x)
        for (int y = 0; y < text.height(); ++y) blue += text.pixelColor(x, y).blue() > 200 && text.pixelColor(x, y).red() < 100;
    EXPECT_GT(blue, 5);

    button->setAccessibilityLabel("Bypass");
    EXPECT_EQ(button->accessibilityLabel(), "Bypass");
}

// A button keeps its title only once it has one: a title set and then taken away must leave it
// measuring and drawing as a button that never had one, and a new title must be measured anew.
TEST_F(ButtonTest, ATitleTakenAwayMeasuresAndDrawsAsNoTitleAndANewOneIsMeasuredAnew) {
    // Renders at the button's size at the time of the call, so sizeToFit has to come first for the
    // title to have room.
    const auto blueInk = [](Button& b) {
        QImage shot(b.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        b.render(&shot);
        int blue = 0;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y) blue += shot.pixelColor(x, y).blue() > 200 && shot.pixelColor(x, y).red() < 100;
        return blue;
    };
    EXPECT_EQ(button->title(), "");
    EXPECT_EQ(button->attributedTitle(), AttributedString{});
    button->sizeToFit();
    // Taken after sizeToFit, because the frame from the fixture says nothing about what an
    // untitled button measures.
    const QSize untitled = button->size();

    const AttributedString shortTitle{"Go", Font::systemFont(13), Color{0, 0, 1, 1}, nullptr};
    button->setAttributedTitle(shortTitle);
    EXPECT_EQ(button->attributedTitle(), shortTitle);
    button->sizeToFit();
    const QSize fitted = button->size();
    EXPECT_GT(fitted.width(), untitled.width());
    EXPECT_GT(blueInk(*button), 5);

    button->setAttributedTitle({"A much longer title", Font::systemFont(13), Color{0, 0, 1, 1}, nullptr});
    button->sizeToFit();
    // The short title has already been measured, so a kept measurement that was not renewed would
    // show here as an unchanged width.
    EXPECT_GT(button->width(), fitted.width());

    button->setTitle("");
    EXPECT_EQ(button->title(), "");
    button->sizeToFit();
    EXPECT_EQ(button->size(), untitled);
    // Exactly zero, so nothing an untitled button draws may count as blue either.
    EXPECT_EQ(blueInk(*button), 0);
}

TEST_F(ButtonTest, ItsSpokenNameIsAskedAsTheTextItGives) {
    struct Case {
        const char* what;
        std::optional<std::string> held;  // set through setAccessibilityLabel
        QString qtName;                   // Qt's own, read while none is held
    };
    const Case cases[] = {
        {"a held name", "Bypass Reverb", {}},
        {"a held name beyond ASCII", "Pr\xc3\xa9r\xc3\xa9glage \xe2\x80\x94 \xf0\x9f\x8e\xb8", {}},
        {"a held name over Qt's", "Bypass", "Other"},
        {"Qt's name alone", std::nullopt, "Main Output"},
        {"no name at all", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // A new button for each case, so that no name carries over from the one before.
        Button shown(Rect{0, 0, 40, 20});
        shown.setAccessibleName(c.qtName);
        if (c.held) shown.setAccessibilityLabel(*c.held);
        const std::string label = shown.accessibilityLabel();
        // The held name wins when there is one; otherwise Qt's name is expected, which may be
        // empty.
        EXPECT_EQ(label, c.held.value_or(c.qtName.toStdString())) << c.what;
        EXPECT_TRUE(shown.hasAccessibilityLabel(label)) << c.what;
        // Near misses that a prefix or trimmed comparison would accept: for "Bypass" they are
        // "Bypass " and "Byp", besides a fixed name that extends "Bypass Reverb" by one character.
        for (const std::string& other : {label + " ", label.substr(0, label.size() / 2), std::string("Bypass Reverb!")}) {
            // Half of an empty label is the label itself, which rightly matches, so that one is
            // skipped.
            if (other != label) {
                EXPECT_FALSE(shown.hasAccessibilityLabel(other)) << c.what << " / " << other;
            }
        }
    }
}
