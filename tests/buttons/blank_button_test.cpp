// The image button offscreen: hover through enter and leave events, the title's tints, the
// delayed tooltip on the fake clock, the press with a menu, the hand-off to the chain row, the
// application-wide release of a button made without arguments, and firing.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMenu>

#include "buttons/BlankButton.h"
#include "model/PresetManager.h"
#include "platform/appkit/QtAttributedString.h"
#include "shortcuts/ShortcutButtonTestSupport.h"
#include "themes/ThemeModel.h"
#include "themes/ToolTipPopOver.h"

namespace {

using appkit::Image;

// A chain row with its bypass mini-button, as the tables hold them.
class ChainRow final : public ShortCutButton, public CustomButton {
public:
    // The mini-button becomes a Qt child of the row, so it is deleted along with the row, and the
    // raw pointer in bypass is valid exactly as long as the row lives.
    ChainRow() : bypass(new BlankButton(appkit::Rect{0, 0, 10, 10})) { bypass->setParent(this); }
    BlankButton* bypass;
    std::vector<appkit::Button*> menusFor;
    BlankButton* bypassButton() override { return bypass; }
    // Records who asked for the menu instead of showing one, so that the hand-off test can tell
    // which button passed its release on to the row.
    void openMenu(appkit::Button* sender) override { menusFor.push_back(sender); }
    // The id is the one ShortCutButton holds, whichever base it is asked or set through, so the
    // row cannot end up with two different ids.
    std::string shortcutId() const override { return ShortCutButton::shortcutId(); }
    void setShortcutId(const std::string& id) override { ShortCutButton::setShortcutId(id); }
};

// Gives an image of one flat colour. One sampled pixel then tells which image was drawn, whatever
// the scaling, and comparing the shared pointers tells which image object the button holds.
std::shared_ptr<Image> filled(QColor colour) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return std::make_shared<Image>(image);
}

class BlankButtonTest : public ShortcutButtonTest {
protected:
    void SetUp() override {
        ShortcutButtonTest::SetUp();
        // The two theme colours have to be in place before a test makes its button, because a new
        // button already carries them as normalTint and highlightedTint.
        currentTheme()["Main Container(s) Subtitle Font Colour: Normal"] = fnd::Value(themeEntryForColour(normal));
        currentTheme()["Main Container(s) Subtitle Font Colour: Hover"] = fnd::Value(themeEntryForColour(hover));
    }
    void TearDown() override {
        // The tooltip is shared by the whole application, so one that a test leaves open is closed
        // here, before the base takes its window down, and does not reach the next test.
        closeSharedToolTip();
        ShortcutButtonTest::TearDown();
    }

    // Sends the event directly to the widget. sendEvent returns after the handler has run, so the
    // caller can check the highlight at once, without turning the event loop.
    static void enter(QWidget* widget) {
        QEnterEvent event(QPointF(2, 2), widget->mapTo(widget->window(), QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }
    static bool tooltipShown() { return sharedToolTip() && sharedToolTip()->isShown(); }
    static std::optional<appkit::Color> titleColour(const BlankButton& button) {
        return button.attributedTitle().foregroundColor;
    }

    const QColor normal{120, 120, 120};
    const QColor hover{250, 250, 250};
};

}  // namespace

TEST_F(BlankButtonTest, HoverShowsTheAlternateImageAndRestoresTheFirstStoredImage) {
    auto* button = shownButton<BlankButton>("");
    const auto first = filled(Qt::blue), alternate = filled(Qt::green), later = filled(Qt::red);
    button->setImage(first);
    button->setAlternateImage(alternate);
    EXPECT_FALSE(button->isBordered());
    EXPECT_EQ(button->buttonType(), appkit::ButtonType::momentaryChange);
    EXPECT_EQ(button->imageScaling(), appkit::ImageScaling::axesIndependently);

    enter(button);
    EXPECT_TRUE(button->_isHighlighted);
    EXPECT_EQ(button->image(), alternate);
    // The pointer check above shows which image is set; this pixel shows that it is really
    // painted. The 8 × 8 image is stretched over the button, so a point inside the frame has its
    // colour.
    EXPECT_EQ(button->grab().toImage().pixelColor(5, 5), QColor(Qt::green));
    leave(button);
    EXPECT_FALSE(button->_isHighlighted);
    EXPECT_EQ(button->image(), first);
    EXPECT_EQ(button->alternateImage(), alternate);

    // The first image stays the one every unhighlight brings back.
    button->setImage(later);
    enter(button);
    leave(button);
    EXPECT_EQ(button->image(), first);

    // A button that may not highlight never changes.
    auto* fixed = shownButton<BlankButton>("");
    fixed->isHighlightable = false;
    fixed->setImage(first);
    fixed->setAlternateImage(alternate);
    enter(fixed);
    EXPECT_FALSE(fixed->_isHighlighted);
    EXPECT_EQ(fixed->image(), first);
    leave(fixed);
    EXPECT_EQ(fixed->image(), first);
}

TEST_F(BlankButtonTest, ATitleOnlyButtonIsDrawnInItsTintsAndAFixedOneKeepsItsColour) {
    auto* button = shownButton<BlankButton>("");
    EXPECT_EQ(button->normalTint, normal);
    EXPECT_EQ(button->highlightedTint, hover);
    button->setAttributedTitle({"Subtitle", appkit::Font::systemFont(12), std::nullopt, nullptr});
    button->sizeToFit();
    button->setNeedsDisplay();
    EXPECT_EQ(titleColour(*button), appkit::colorFromQt(normal));
    EXPECT_EQ(button->attributedTitle().font, appkit::Font::systemFont(12));  // only the colour changes

    enter(button);
    EXPECT_EQ(titleColour(*button), appkit::colorFromQt(hover));
    const QImage drawn = button->grab().toImage();
    // Counts pixels in the hover tint: its red is 250 and that of the normal tint is 120, so a
    // threshold of 240 passes solid hover text and rejects normal text. Blended glyph edges can
    // fall below it, which is why a handful of pixels is enough.
    int bright = 0;
    for (int x = 0; x < drawn.width(); ++x)
        for (int y = 0; y < drawn.height(); ++y) bright += drawn.pixelColor(x, y).red() >= 240;
    EXPECT_GT(bright, 5);
    leave(button);
    EXPECT_EQ(titleColour(*button), appkit::colorFromQt(normal));

    // With an image the title keeps its colour.
    auto* glyph = shownButton<BlankButton>("");
    glyph->setImage(filled(Qt::blue));
    glyph->setAttributedTitle({"Glyph", std::nullopt, appkit::Color{1, 0, 0, 1}, nullptr});
    enter(glyph);
    EXPECT_EQ(titleColour(*glyph), (appkit::Color{1, 0, 0, 1}));

    auto* fixed = shownButton<BlankButton>("");
    fixed->isHighlightable = false;
    fixed->setAttributedTitle({"Fixed", std::nullopt, appkit::Color{1, 0, 0, 1}, nullptr});
    enter(fixed);
    leave(fixed);
    EXPECT_EQ(titleColour(*fixed), (appkit::Color{1, 0, 0, 1}));
}

TEST_F(BlankButtonTest, TheTooltipShowsOnlyWhenTheMouseStaysForTheDelay) {
    auto* button = shownButton<BlankButton>("");
    int asked = 0;
    // The text comes from a callback, and the counter shows when the button asks for it: when the
    // tooltip appears, not when the mouse enters.
    button->customToolTip = [&] {
        ++asked;
        return appkit::AttributedString{"Latency", std::nullopt, std::nullopt, nullptr};
    };
    enter(button);
    // 0.9 and then 0.1 seconds straddle the default delay: nothing at 0.9, the tooltip at 1.0.
    main.advance(0.9);
    EXPECT_FALSE(tooltipShown());
    main.advance(0.1);
    ASSERT_TRUE(tooltipShown());
    EXPECT_EQ(sharedToolTip()->stringValue.string, "Latency");
    EXPECT_EQ(asked, 1);
    leave(button);
    EXPECT_EQ(sharedToolTip(), nullptr);

    // Out before the delay; and out and back in, which starts the delay anew.
    enter(button);
    main.advance(0.5);
    leave(button);
    main.advance(2);
    EXPECT_FALSE(tooltipShown());
    // With a delay of 0.4 the first entry would come due 0.2 after the second one. At 0.3 after
    // the second entry nothing shows, so leaving cancelled the first wait; at 0.45 the second wait
    // has run out.
    button->customToolTipPresentationDelay = 0.4;
    enter(button);
    main.advance(0.2);
    leave(button);
    enter(button);
    main.advance(0.3);
    EXPECT_FALSE(tooltipShown());
    main.advance(0.15);
    EXPECT_TRUE(tooltipShown());
    // The mouse has entered four times by now, but two of the visits ended before their delay.
    // Those two did not ask for the text, so the count is 2.
    EXPECT_EQ(asked, 2);

    // A menu opening closes it; a button that goes before the delay shows nothing.
    QMenu menu;
    menu.addAction("Item");
    button->setMenu(&menu);
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(button, &context);
    EXPECT_TRUE(button->mouseLeftView);
    EXPECT_EQ(sharedToolTip(), nullptr);
    menu.close();
    enter(button);
    delete button;
    // The wait of 0.4 begun by the last entry falls due within this second, when its button is
    // already deleted. Whatever is still queued must cope with that and must not touch the button.
    main.advance(1);
    EXPECT_FALSE(tooltipShown());
}

TEST_F(BlankButtonTest, EnteringWithALeftMouseUpDoesNotHighlight) {
    auto* button = shownButton<BlankButton>("");
    button->setAlternateImage(filled(Qt::green));
    // The same enter event is sent twice in this test; what differs is the application's current
    // event type. An entry that comes with a left release is ignored, while one that comes with a
    // mouse move highlights.
    appkit::setCurrentEventType(appkit::EventType::leftMouseUp);
    enter(button);
    EXPECT_FALSE(button->_isHighlighted);
    appkit::setCurrentEventType(appkit::EventType::mouseMoved);
    enter(button);
    EXPECT_TRUE(button->_isHighlighted);
}

TEST_F(BlankButtonTest, APressWithAMenuSendsAtOnceAndEveryReleaseClicksButNeverOffersThePopover) {
    auto* button = shownButton<BlankButton>("b");
    enter(button);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(button->_isHighlighted);  // a press ends the highlight
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(button->mouseLeftView);

    // From here the press sends the action too. The count goes from 1 to 2 on the press and to 3
    // on the release, and the Option click below adds another two, giving 5, without opening the
    // popover.
    QMenu menu;
    menu.addAction("Item");
    button->setMenu(&menu);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(actions, 3);

    clickWith(button, appkit::kEventModifierFlagOption);
    EXPECT_EQ(actions, 5);
    EXPECT_EQ(shownPopover(), nullptr);
}

TEST_F(BlankButtonTest, OverrideMouseUpHandsTheReleaseToTheRowsMenuAndAGoneRowGetsNothing) {
    auto row = std::make_shared<ChainRow>();
    auto* add = shownButton<BlankButton>("");
    add->overrideMouseUp = true;
    add->associatedTableButton = row;
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(row->menusFor, std::vector<appkit::Button*>{add});
    EXPECT_EQ(actions, 0);

    // With its row gone the button still does not fall back to its own action: overrideMouseUp
    // alone keeps the release from counting as a click.
    row.reset();
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
}

TEST_F(BlankButtonTest, AButtonMadeWithoutArgumentsUnhighlightsOnALeftReleaseAnywhere) {
    auto* loose = new BlankButton;
    superview->addSubview(loose);
    loose->setFrame({200, 10, 20, 20});
    loose->setAlternateImage(filled(Qt::green));
    ASSERT_TRUE(loose->mouseUpEvent.has_value());
    enter(loose);
    ASSERT_TRUE(loose->_isHighlighted);
    // The release lands on another widget, so the button gets no mouse event of its own. Its
    // highlight can end here only through the monitor it installed for the whole application.
    QWidget elsewhere(&window);
    elsewhere.setGeometry(0, 260, 50, 30);
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_FALSE(loose->_isHighlighted);

    // One with a frame has no such monitor; the monitor goes with its button.
    auto* framed = shownButton<BlankButton>("");
    EXPECT_FALSE(framed->mouseUpEvent.has_value());
    delete loose;
    // No expectation follows this click. It passes if the release is dispatched without reaching
    // the button deleted above.
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
}

TEST_F(BlankButtonTest, AFiredShortcutSendsTheAction) {
    // The two flags of bound stand for a key shortcut and a MIDI message, so this binding has a
    // key and no MIDI. Firing it sends the action once and flashes once.
    bound("bypass", true, false);
    shownButton<BlankButton>("bypass");
    shortcutManager().handleShortcut("bypass");
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(flashes, 1);
}
