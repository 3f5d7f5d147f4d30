/*
 * Shows popovers and tooltips next to a plain widget and sends keys to a focused line edit, to
 * check what closes them and what state is left behind. Two pieces of shared state run through the
 * tests: the list from openPopovers() and the one tooltip from sharedToolTip(), and both have to
 * be emptied between tests. Popovers come from shownPopover() and tooltips mostly from
 * showToolTip(), which may hand back the tooltip already on show. The tests about the engine and
 * menus call installToolTipServices() before they make a tooltip.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <memory>

#include "themes/Globals.h"
#include "themes/ThemeWidgetTestSupport.h"
#include "themes/ToolTipPopOver.h"

namespace {

class PopoverTest : public ThemeWidgetTest {
protected:
    // The line edit gets the focus last, after both windows are on show, so that key clicks act on
    // a widget that would really take typing.
    void SetUp() override {
        ThemeWidgetTest::SetUp();
        anchor.setGeometry(100, 120, 80, 30);
        anchor.show();
        typing.setGeometry(300, 300, 120, 24);
        typing.show();
        QApplication::setActiveWindow(&typing);
        typing.setFocus();
    }
    // The list and the shared pointer outlive a test, so both are dropped before the base class
    // takes down its part; otherwise a popover of one test could still be held in the next.
    void TearDown() override {
        openPopovers().clear();
        sharedToolTip().reset();
        ThemeWidgetTest::TearDown();
    }

    // A popover with a 40 x 20 content view, on show below the anchor.
    template <class Kind = MyPopOver>
    std::shared_ptr<Kind> shownPopover() {
        auto popover = std::make_shared<Kind>();
        auto* content = new QWidget;
        content->resize(40, 20);
        popover->setContentView(content);
        popover->show(QRect(0, 0, 80, 30), &anchor, appkit::RectEdge::minY);
        return popover;
    }

    // The X report of the right Ctrl key going down or up, which tells the sides apart.
    void rightControl(bool down) {
        // 105 and 0xffe4 go in as the native scan code and native virtual key. QTest::keyClick
        // sets neither, so this event has to come before the click to say which Ctrl key is down.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                        down ? Qt::ControlModifier : Qt::NoModifier, 105, 0xffe4, 0);
        QApplication::sendEvent(&typing, &event);
    }

    QWidget anchor;
    QLineEdit typing;
};

}  // namespace

TEST_F(PopoverTest, EscapeAndLeftCommandWCloseAMyPopOverOtherChordsDoNot) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool rightSide;
        bool closes;
    };
    const Case cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, true},
        {"left Control+W (0x100108, key 13)", Qt::Key_W, Qt::ControlModifier, false, true},
        {"right Control+W", Qt::Key_W, Qt::ControlModifier, true, false},
        {"Shift+Control+W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {"W alone", Qt::Key_W, Qt::NoModifier, false, false},
    };
    // Each case gets a popover of its own, and the close() at the end covers the cases whose chord
    // leaves it open, so none is still on show when the next begins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto popover = shownPopover();
        ASSERT_TRUE(popover->isShown());
        ASSERT_TRUE(popover->escEvent.has_value());
        if (c.rightSide) rightControl(true);
        QTest::keyClick(&typing, c.key, c.modifiers);
        if (c.rightSide) rightControl(false);
        EXPECT_EQ(popover->isShown(), !c.closes);
        // escEvent has to follow isShown() in both directions: still set after a chord that is
        // ignored, gone after one that closes.
        EXPECT_EQ(popover->escEvent.has_value(), !c.closes);
        popover->close();
    }
}

TEST_F(PopoverTest, WhileAMyPopOverShowsNoKeyReachesTheApplication) {
    typing.setText("ab");
    auto popover = shownPopover();
    QTest::keyClick(&typing, Qt::Key_X);
    QTest::keyClick(&typing, Qt::Key_Backspace);
    EXPECT_EQ(typing.text(), "ab");

    QTest::keyClick(&typing, Qt::Key_Escape);
    EXPECT_FALSE(popover->isShown());
    // setText() left the cursor at the end, so the first key that gets through again turns "ab"
    // into "abx".
    QTest::keyClick(&typing, Qt::Key_X);
    EXPECT_EQ(typing.text(), "abx");  // the monitor went with the popover
}

TEST_F(PopoverTest, ClosingAMyPopOverEmptiesTheListOfOpenPopovers) {
    auto plain = shownPopover<appkit::Popover>();
    auto first = shownPopover();
    auto second = shownPopover();
    openPopovers() = {plain, first, second};
    // Closing one popover clears the whole list, entries for others included, but it does not
    // close those others: first and plain stay on show.
    second->close();
    EXPECT_TRUE(openPopovers().empty());
    EXPECT_TRUE(first->isShown());
    EXPECT_TRUE(plain->isShown());

    // The list may have held the last reference to the popover that closes.
    std::weak_ptr<MyPopOver> gone = first;
    // After first.reset() the list is the only lasting owner. lock() adds a temporary one that
    // lives until the end of its statement, so the popover stays alive during close() and is
    // destroyed straight after it.
    openPopovers() = {first};
    first.reset();
    gone.lock()->close();
    EXPECT_TRUE(gone.expired());
}

TEST_F(PopoverTest, ATooltipOnShowKeepsItsTextUntilItCloses) {
    QWidget other;
    other.setGeometry(400, 50, 60, 20);
    other.show();

    auto first = showToolTip({"First", std::nullopt, std::nullopt, nullptr}, &anchor);
    EXPECT_EQ(sharedToolTip(), first);
    ASSERT_TRUE(first->isShown());
    // A request made while a tooltip shows returns that same tooltip with its old text, yet moves
    // it to the new view.
    auto again = showToolTip({"Second", std::nullopt, std::nullopt, nullptr}, &other);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->stringValue.string, "First");
    auto* field = first->contentView()->findChild<BlankTextField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->stringValue(), "First");
    // Centred below the new view's lower-left corner.
    const QRect frame = first->window()->geometry();
    // QRect::bottom() is the last row inside, hence the + 1: the other view covers rows 50 to 69,
    // so the tooltip starts at 70, with its centre within a pixel of x = 400.
    EXPECT_EQ(frame.top(), other.geometry().bottom() + 1);
    EXPECT_NEAR(frame.center().x(), other.geometry().left(), 1);

    closeSharedToolTip();
    EXPECT_FALSE(first->isShown());
    EXPECT_EQ(sharedToolTip(), nullptr);
    auto third = showToolTip({"Third", std::nullopt, std::nullopt, nullptr}, &anchor);
    // first is still held here, so its address cannot be used again, and a different pointer
    // proves that a new tooltip was made.
    EXPECT_NE(third, first);
    EXPECT_EQ(third->contentView()->findChild<BlankTextField*>()->stringValue(), "Third");

    // A tooltip that is made but not shown is replaced by the next request.
    third->close();
    auto fourth = showToolTip({"Fourth", std::nullopt, std::nullopt, nullptr}, &anchor);
    EXPECT_NE(fourth, third);
    EXPECT_EQ(fourth->stringValue.string, "Fourth");
}

TEST_F(PopoverTest, ATooltipIsADarkRoundedBoxFittedToItsText) {
    // Shaped like the latency text of the buffer button, the tooltip's one user.
    auto right = std::make_shared<appkit::ParagraphStyle>();
    right->alignment = appkit::TextAlignment::right;
    auto tip = showToolTip({"12  ms\n529 smp", appkit::Font::systemFont(12), std::nullopt, right}, &anchor);
    auto* container = tip->contentView();
    auto* field = container->findChild<BlankTextField*>();
    const QSize fitted = field->sizeHint();
    EXPECT_EQ(container->size(), fitted);
    // The field is larger than its container and sticks out on three sides. With a fitted size of
    // 50 x 30 it is 54 x 34 at (-4, -2), so it ends flush at x = 50 on the right and runs 2 pixels
    // past the bottom.
    EXPECT_EQ(field->geometry(), QRect(-4, -2, fitted.width() + 4, fitted.height() + 4));
    EXPECT_EQ(tip->window()->size(), fitted);

    const QImage image = tip->window()->grab().toImage();
    // Sampled at half height, well away from the corners that the mask cuts off.
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() / 2), QColor(55, 54, 55));
    EXPECT_FALSE(tip->window()->mask().contains(QPoint(0, 0)));  // rounded corners
}

TEST_F(PopoverTest, TheEngineConnectionClosesTheSharedTooltip) {
    installToolTipServices();
    auto tip = showToolTip({"Tip", std::nullopt, std::nullopt, nullptr}, &anchor);
    engineNeighbours().closeToolTip();
    EXPECT_FALSE(tip->isShown());
    EXPECT_EQ(sharedToolTip(), nullptr);
    engineNeighbours().closeToolTip();  // none left: nothing

    // make() has to leave its tooltip in sharedToolTip(), which was null a moment ago, because the
    // next line reads it from there.
    ToolTip::make()->present(nullptr);  // no view: nothing shown
    EXPECT_FALSE(sharedToolTip()->isShown());
}

TEST_F(PopoverTest, AMenuThatOpensClosesTheTooltipAndNoneShowsWhileItIsOpen) {
    installToolTipServices();
    auto tip = showToolTip({"12  ms", std::nullopt, std::nullopt, nullptr}, &anchor);
    ASSERT_TRUE(tip->isShown());

    QMenu menu;
    menu.addAction(QStringLiteral("Low Latency"));
    // popup() returns at once and leaves the menu open, so the checks below run while it is on
    // show.
    menu.popup(anchor.mapToGlobal(QPoint(0, anchor.height())));
    ASSERT_TRUE(menu.isVisible());
    EXPECT_FALSE(tip->isShown());
    EXPECT_EQ(sharedToolTip(), nullptr);

    // A request that comes due while the menu is open shows nothing.
    showToolTip({"12  ms", std::nullopt, std::nullopt, nullptr}, &anchor);
    // Either outcome will do: no shared tooltip at all, or one that was made but stays hidden.
    EXPECT_TRUE(sharedToolTip() == nullptr || !sharedToolTip()->isShown());

    menu.close();
    EXPECT_TRUE(showToolTip({"12  ms", std::nullopt, std::nullopt, nullptr}, &anchor)->isShown());
}

TEST(FloatingButton, CarriesItsButtonWeakly) {
    FloatingButton window(QRect(10, 20, 100, 30));
    EXPECT_EQ(window.geometry(), QRect(10, 20, 100, 30));
    auto button = std::make_shared<CustomButton>();
    window.p_associatedButton = button;
    EXPECT_EQ(window.p_associatedButton.lock(), button);
    // This drops the only strong reference. The lock() above was a temporary, so the window alone
    // must not keep the button alive.
    button.reset();
    EXPECT_TRUE(window.p_associatedButton.expired());
}
