/*
 * Checks where a popover window appears beside an anchor view, what it takes over from its
 * content, and who hears of its closing. Each test starts with a visible anchor and a popover with
 * content of 40 by 20, which it shows, inspects and closes. Close observers may release the
 * popover itself, so closing has to survive the loss of its owner.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <memory>

#include "platform/appkit/Popover.h"

namespace {

using appkit::RectEdge;

class PopoverPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        anchor.setGeometry(200, 150, 80, 30);
        anchor.show();
        auto* content = new QWidget;
        content->resize(40, 20);
        popover->setContentView(content);
    }
    void TearDown() override {
        popover.reset();
        // Deferred deletions wait for an event loop, which the test does not run, so they are
        // delivered here while the anchor still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget anchor;
    std::shared_ptr<appkit::Popover> popover = std::make_shared<appkit::Popover>();
};

}  // namespace

TEST_F(PopoverPlacement, ShowsAtThePreferredEdgeCentredOnTheRectangle) {
    struct Case {
        RectEdge edge;
        QPoint origin;
    };
    // The rectangle (10, 5, 20, 10) of the anchor lies at (210, 155) on the screen.
    const Case cases[] = {
        {RectEdge::minY, {200, 165}},
        {RectEdge::maxY, {200, 135}},
        {RectEdge::minX, {170, 150}},
        {RectEdge::maxX, {230, 150}},
    };
    // Below the rectangle, x is its centre 220 minus half of 40, so 200, and y is 155 + 10 = 165.
    // Above it, y is 155 - 20 = 135. At the left, x is 210 - 40 = 170 and y is 160 - 10 = 150; at
    // the right, x is 210 + 20 = 230.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        popover->show(QRect(10, 5, 20, 10), &anchor, c.edge);
        EXPECT_TRUE(popover->isShown());
        EXPECT_EQ(popover->window()->geometry(), QRect(c.origin, QSize(40, 20)));
        popover->close();
        EXPECT_FALSE(popover->isShown());
    }
}

TEST_F(PopoverPlacement, StaysOnTheScreenAndNeedsContentAndAView) {
    const QRect area = anchor.screen()->availableGeometry();
    // This close to the corner, the plain placement would run past the right and the bottom of the
    // screen, so the window has to be moved inside.
    anchor.move(area.right() - 10, area.bottom() - 10);
    popover->show(QRect(0, 0, 0, 0), &anchor, RectEdge::minY);
    EXPECT_TRUE(area.contains(popover->window()->geometry()));
    popover->close();

    popover->show(QRect(), nullptr, RectEdge::minY);
    EXPECT_FALSE(popover->isShown());
    auto empty = std::make_shared<appkit::Popover>();
    empty->show(QRect(), &anchor, RectEdge::minY);
    EXPECT_FALSE(empty->isShown());
}

TEST_F(PopoverPlacement, NewContentReplacesTheOldAndTheWindowNeverTakesTheKeyboard) {
    // The QPointer turns null once the widget is destroyed, which shows that the popover deletes
    // the content it replaces.
    QPointer<QWidget> old = popover->contentView();
    auto* round = new QWidget;
    round->resize(30, 30);
    round->setMask(QRegion(0, 0, 30, 30, QRegion::Ellipse));
    popover->setContentView(round);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(popover->contentView(), round);

    // The anchor is made active first, so the last check can tell whether showing the popover took
    // the activation away.
    QApplication::setActiveWindow(&anchor);
    popover->show(QRect(0, 30, 0, 0), &anchor, RectEdge::minY);
    EXPECT_EQ(popover->window()->size(), QSize(30, 30));
    EXPECT_FALSE(popover->window()->mask().contains(QPoint(0, 0)));  // the content's shape
    EXPECT_TRUE(popover->window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::activeWindow(), &anchor);
}

TEST_F(PopoverPlacement, CloseObserversHearEveryCloseAndMayLetThePopoverGo) {
    int closes = 0;
    const auto token = popover->addDidCloseObserver([&] { ++closes; });
    popover->show(QRect(0, 0, 10, 10), &anchor, RectEdge::minY);
    popover->close();
    EXPECT_EQ(closes, 1);
    popover->close();  // not on show: nothing closes
    EXPECT_EQ(closes, 1);

    // A popup window closed by Qt itself (a click outside it) is a close too.
    auto popup = std::make_shared<appkit::Popover>(Qt::Popup);
    auto* content = new QWidget;
    content->resize(20, 20);
    popup->setContentView(content);
    std::weak_ptr<appkit::Popover> gone = popup;
    // This observer runs first and drops the test's own reference. The one added after it must
    // still be called, which brings the count from 1 to 2.
    popup->addDidCloseObserver([&] { popup.reset(); });  // the last reference goes here
    popup->addDidCloseObserver([&] { ++closes; });
    popup->show(QRect(0, 0, 10, 10), &anchor, RectEdge::minY);
    // The temporary from lock() holds the popover until the end of this statement, so it can
    // expire only after close() has returned.
    gone.lock()->window()->close();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(closes, 2);

    popover->removeDidCloseObserver(token);
    popover->show(QRect(0, 0, 10, 10), &anchor, RectEdge::minY);
    popover->close();
    EXPECT_EQ(closes, 2);
}
