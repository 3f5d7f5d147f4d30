// Views on widgets: frames with y up, flipped views, the Qt geometry derived from them,
// conversions between views, and subviews that shared pointers own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

using namespace appkit;

namespace {

class FlippedView final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Takes presses when told to, else passes them on as the base does.
class PressView final : public View {
public:
    PressView(const Rect& frame, bool takes) : View(frame), takes_(takes) {}
    int downs = 0;

protected:
    void mouseDown(const Event& event) override {
        ++downs;
        if (!takes_) View::mouseDown(event);
    }

private:
    bool takes_;
};

}  // namespace

TEST(Geometry, RoundingIsHalfAwayFromZero) {
    const std::pair<double, double> cases[] = {{2.5, 3}, {-2.5, -3}, {1.5, 2}, {0.49, 0}, {-0.5, -1}, {7, 7}, {2.4999, 2}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(rounded(value), expected) << value;
}

TEST(Geometry, FramesBecomeQtGeometryByTheParentsDirection) {
    struct Case {
        Rect frame;
        double parentHeight;
        bool flipped;
        QRect qt;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, 100, false, {10, 40, 30, 40}},  // 20 up from the bottom: 100 - 60 from the top
        {{10, 20, 30, 40}, 100, true, {10, 20, 30, 40}},
        {{0, 0, 50, 10}, 10, false, {0, 0, 50, 10}},
        // Edges round half away from zero: 0.5 -> 1, 10.5 -> 11; the top 100 - 30.5 = 69.5 -> 70.
        {{0.5, 10.5, 10, 20}, 100, false, {1, 70, 10, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qtGeometryForFrame(c.frame, c.parentHeight, c.flipped), c.qt);
        if (c.frame.x == std::floor(c.frame.x) && c.frame.y == std::floor(c.frame.y)) {
            EXPECT_EQ(frameForQtGeometry(c.qt, c.parentHeight, c.flipped), c.frame);
        }
    }
}

TEST(View, ChildrenKeepTheirDistanceFromTheBottomWhenTheParentGrows) {
    View parent({0, 0, 100, 100});
    auto* view = new View({5, 10, 20, 30});
    auto* plain = new QWidget;
    plain->setGeometry(0, 0, 10, 10);  // no parent yet: at origin (0, 0)
    parent.addSubview(view);
    parent.addSubview(plain);
    EXPECT_EQ(view->geometry(), QRect(5, 60, 20, 30));
    EXPECT_EQ(plain->geometry(), QRect(0, 90, 10, 10));
    EXPECT_EQ(frameOf(*plain), (Rect{0, 0, 10, 10}));

    parent.setFrameSize({100, 150});
    EXPECT_EQ(view->frame(), (Rect{5, 10, 20, 30}));
    EXPECT_EQ(view->geometry(), QRect(5, 110, 20, 30));
    EXPECT_EQ(plain->geometry(), QRect(0, 140, 10, 10));

    // A flipped parent measures from the top: its children stay where they are.
    FlippedView flipped({0, 0, 100, 100});
    auto* row = new View({0, 10, 100, 20});
    flipped.addSubview(row);
    EXPECT_EQ(row->geometry(), QRect(0, 10, 100, 20));
    flipped.setFrameSize({100, 300});
    EXPECT_EQ(row->geometry(), QRect(0, 10, 100, 20));
}

TEST(View, AFrameThatMatchesQtsDefaultGeometryIsStillAPlacement) {
    // A widget's geometry before any placement: 640 x 480 at the origin without a parent. A
    // view framed so is placed all the same, so showing it keeps that size rather than fitting
    // its content, as a widget never placed does.
    View top({0, 0, 640, 480});
    top.addSubview(new View({0, 0, 10, 10}));
    EXPECT_TRUE(top.testAttribute(Qt::WA_Resized));
    top.show();
    EXPECT_EQ(top.size(), QSize(640, 480));

    // A child framed at a child's default (100 x 30 at the origin) under a flipped parent.
    FlippedView parent({0, 0, 200, 200});
    auto* view = new View({0, 0, 100, 30});
    parent.addSubview(view);
    EXPECT_TRUE(view->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(view->geometry(), QRect(0, 0, 100, 30));
    // Placing again where it is changes nothing, and a real change still moves it.
    view->setFrameOrigin({0, 0});
    EXPECT_EQ(view->geometry(), QRect(0, 0, 100, 30));
    view->setFrameOrigin({4, 6});
    EXPECT_EQ(view->geometry(), QRect(4, 6, 100, 30));
}

TEST(View, ConversionsFollowEachViewsDirection) {
    View window({0, 0, 200, 100});
    auto* host = new View({20, 30, 100, 50});  // Qt top 100 - 80 = 20
    auto* table = new FlippedView({10, 10, 80, 30});
    window.addSubview(host);
    host->addSubview(table);

    // Table (flipped) point (0, 0) is its top-left corner: host (10, 40), window (30, 70).
    EXPECT_EQ(convertPoint({0, 0}, table, *host), (Point{10, 40}));
    EXPECT_EQ(convertPoint({0, 0}, table, window), (Point{30, 70}));
    EXPECT_EQ(convertPoint({30, 70}, nullptr, *table), (Point{0, 0}));  // from the window's base
    EXPECT_EQ(convertPoint({30, 70}, &window, *table), (Point{0, 0}));
    // A rectangle keeps its size; its origin is the corner nearest the origin on the other side.
    EXPECT_EQ(convertRect({0, 0, 80, 10}, table, *host), (Rect{10, 30, 80, 10}));
    EXPECT_EQ(convertRect({10, 30, 80, 10}, host, *table), (Rect{0, 0, 80, 10}));

    // The event state's screen location, in the window's base coordinates.
    window.move(0, 0);
    setMouseLocation(screenPointForQt(window.mapToGlobal(QPointF(30, 30))));
    EXPECT_EQ(mouseLocationInWindow(*table), (Point{30, 70}));
}

TEST(View, SharedSubviewsOutliveTheirParentAndMayGoFirst) {
    auto row = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto gone = std::make_shared<View>(Rect{0, 0, 10, 10});
    QPointer<QWidget> watch(row.get());
    {
        View cell({0, 0, 50, 10});
        cell.addSharedSubview(row.get());
        cell.addSharedSubview(gone.get());
        EXPECT_EQ(row->parentWidget(), &cell);
        gone.reset();  // the last owner lets go while the cell still shows it
    }
    ASSERT_TRUE(watch);  // not deleted with the cell
    EXPECT_EQ(row->parentWidget(), nullptr);

    // Moved into another view first: the old one leaves it there.
    View second({0, 0, 50, 10});
    {
        View first({0, 0, 50, 10});
        first.addSharedSubview(row.get());
        second.addSharedSubview(row.get());
    }
    EXPECT_EQ(row->parentWidget(), &second);
    row->removeFromSuperview();
    EXPECT_EQ(row->parentWidget(), nullptr);
}

TEST(View, AHeldViewGoesBackToItsHolderAndNeverBecomesAWindow) {
    View window({0, 0, 100, 100});
    window.show();
    auto* holder = new ViewHolder(&window);
    auto row = std::make_shared<View>(Rect{0, 0, 10, 10});
    holder->hold(*row);
    EXPECT_EQ(row->parentWidget(), holder);

    // Shown by a cell, then let go by it (the cell goes, or the row leaves its superview).
    {
        View cell({0, 0, 50, 10});
        cell.addSharedSubview(row.get());
        EXPECT_EQ(row->parentWidget(), &cell);
    }
    EXPECT_EQ(row->parentWidget(), holder);
    View other({0, 0, 50, 10});
    other.addSharedSubview(row.get());
    row->removeFromSuperview();
    EXPECT_EQ(row->parentWidget(), holder);

    // Shown while held: still no window of its own, and none the application counts.
    row->setHidden(false);
    EXPECT_FALSE(row->isWindow());
    EXPECT_FALSE(row->isVisible());
    EXPECT_FALSE(QApplication::topLevelWidgets().contains(row.get()));

    // The holder goes first (with its window): it lets the row go rather than deleting it.
    QPointer<QWidget> watch(row.get());
    delete holder;
    ASSERT_TRUE(watch);
    EXPECT_EQ(row->parentWidget(), nullptr);
}

TEST(View, AReleasedViewWaitsHiddenInItsHolderOnlyWithinItsOwnWindow) {
    // Released while a cell of the window shows it: it waits in its holder, in the same window,
    // and goes once the event being handled is over.
    auto window = std::make_unique<View>(Rect{0, 0, 100, 100});
    window->show();
    auto* holder = new ViewHolder(window.get());
    View* cell = new View({0, 0, 50, 10});
    window->addSubview(cell);
    auto row = makeSharedWidget<View>(Rect{0, 0, 10, 10});
    holder->hold(*row);
    cell->addSharedSubview(row.get());
    QPointer<View> watch(row.get());
    row.reset();
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->isReleased());
    EXPECT_TRUE(watch->isHidden());
    EXPECT_EQ(watch->parentWidget(), holder);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch);

    // The window goes before the deletion comes: the holder lets the view go first, and the
    // deletion still comes, once.
    auto early = makeSharedWidget<View>(Rect{0, 0, 10, 10});
    holder->hold(*early);
    cell->addSharedSubview(early.get());
    QPointer<View> earlyWatch(early.get());
    early.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(earlyWatch);

    // A holder in another window is no place to wait: the view leaves for no parent.
    View other({0, 0, 100, 100});
    auto* otherHolder = new ViewHolder(&other);
    View shownBy({0, 0, 50, 10});
    auto away = makeSharedWidget<View>(Rect{0, 0, 10, 10});
    otherHolder->hold(*away);
    shownBy.addSharedSubview(away.get());
    QPointer<View> awayWatch(away.get());
    away.reset();
    ASSERT_TRUE(awayWatch);
    EXPECT_EQ(awayWatch->parentWidget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(awayWatch);
}

TEST(View, AViewHiddenOnPurposeStaysHiddenInItsNewSuperview) {
    View parent({0, 0, 50, 50});
    auto* hidden = new View({0, 0, 10, 10});
    hidden->hide();
    auto* fresh = new View({0, 0, 10, 10});
    parent.addSubview(hidden);
    parent.addSubview(fresh);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(fresh->isHidden());
}

TEST(View, APressThatAViewPassesOnReachesItsSuperview) {
    PressView outer({0, 0, 100, 100}, true);
    auto* passes = new PressView({0, 0, 50, 50}, false);
    auto* takes = new PressView({50, 50, 50, 50}, true);
    outer.addSubview(passes);
    outer.addSubview(takes);
    outer.show();
    QTest::mouseClick(passes, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(passes->downs, 1);
    EXPECT_EQ(outer.downs, 1);
    QTest::mouseClick(takes, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(takes->downs, 1);
    EXPECT_EQ(outer.downs, 1);
}

// The window system draws no window taller than 32767 pixels, nor one of more than about 25 MB:
// a window whose frame is larger (thousands of preset rows) keeps its top edge and shows the top
// of its content.
TEST(View, AWindowTallerThanTheWindowSystemTakesShowsItsTop) {
    Window window({0, 0, 400, 300});
    auto* content = new View;
    window.setContentView(content);
    auto* top = new View(Rect{0, 280, 400, 20});
    content->addSubview(top);
    window.setFrame({0, 0, 400, 50000}, false);
    EXPECT_EQ(window.height(), (16 << 20) / (4 * 400));
    EXPECT_EQ(window.width(), 400);
    window.setFrame({0, 0, 100, 50000}, false);
    EXPECT_EQ(window.height(), 32767);
    window.setFrame({0, 0, 400, 50000}, false);
    EXPECT_EQ(window.frame().height, 50000);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 50000));
    top->setFrameOrigin({0, 49980});
    EXPECT_EQ(top->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
    window.setFrame({0, 0, 400, 300}, false);
    EXPECT_EQ(window.height(), 300);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 300));
}

// Raising a shown window above the others keeps it and everything in it shown: nothing in it is
// hidden and shown again on the way.
TEST(View, AShownWindowChangesItsLevelWithoutHidingItsContent) {
    Window window({0, 0, 200, 100});
    auto* content = new View;
    window.setContentView(content);
    auto* row = new View(Rect{0, 0, 200, 20});
    content->addSubview(row);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) ++hides;
            return false;
        }
    } counter;
    row->installEventFilter(&counter);
    window.setLevel(Window::kPopUpMenuWindowLevel);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(row->isVisible());
    window.setLevel(0);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(counter.hides, 0);
    row->removeEventFilter(&counter);

    // A hidden window takes the level for when it is shown.
    window.hide();
    window.setLevel(Window::kPopUpMenuWindowLevel);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.isVisible());
}

namespace {

// Counts its paints and fills itself with the colour it had when it last painted.
class PaintCountingView final : public View {
public:
    using View::View;
    QColor colour = Qt::white;
    QColor painted;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        painted = colour;
        QPainter(this).fillRect(rect(), colour);
    }
};

}  // namespace

// A redraw is asked of Qt only for a view that shows some part of itself: one clipped away
// entirely (a row scrolled out of its table) draws what it holds once it comes into view.
TEST(View, AViewOutsideWhatItsAncestorsShowDrawsItsChangeOnceInView) {
    Window window({0, 0, 200, 100});
    auto* content = new View;
    window.setContentView(content);
    auto* table = new FlippedView(Rect{0, 0, 200, 40});
    content->addSubview(table);
    auto* shown = new PaintCountingView(Rect{0, 0, 200, 20});
    auto* straddling = new PaintCountingView(Rect{0, 30, 200, 20});
    auto* away = new PaintCountingView(Rect{0, 100, 200, 20});
    for (View* row : {static_cast<View*>(shown), static_cast<View*>(straddling), static_cast<View*>(away)}) table->addSubview(row);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Drawn now, with nothing left to draw: the redraws counted below are the ones asked for.
    window.repaint();
    ASSERT_GT(shown->paints, 0);
    ASSERT_GT(straddling->paints, 0);

    for (PaintCountingView* row : {shown, straddling, away}) {
        row->paints = 0;
        row->colour = Qt::red;
        row->setNeedsDisplay();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->painted == Qt::red && straddling->painted == Qt::red; }, 5000));
    EXPECT_EQ(away->paints, 0);

    away->setFrameOrigin({0, 10});
    EXPECT_TRUE(QTest::qWaitFor([&] { return away->painted == Qt::red; }, 5000));
}

// Stacking views on top ends as raising each in turn would, whatever order the children lie in,
// and moves only the views out of that order: each move is an event to the view moved.
TEST(View, StackingOnTopMovesOnlyWhatIsOutOfOrder) {
    class Counting final : public QWidget {
    public:
        using QWidget::QWidget;
        int moves = 0;

    protected:
        bool event(QEvent* event) override {
            if (event->type() == QEvent::ZOrderChange) ++moves;
            return QWidget::event(event);
        }
    };
    struct Case {
        std::vector<int> made;     // the order the children are made in
        std::vector<int> onTop;    // the children stacked on top, in their order
        int moves;                 // how many must move
    };
    const std::vector<Case> cases{
        {{0, 1, 2, 3}, {1, 2, 3}, 0},
        {{0, 1, 2, 3}, {3, 2, 1}, 2},
        {{3, 0, 1, 2}, {0, 1, 2, 3}, 1},
        {{1, 2, 0, 3}, {1, 2, 3}, 1},   // 0 stays under them all
        {{2, 3, 0, 1, 4}, {0, 1, 2, 3, 4}, 2},
        {{0}, {}, 0},
    };
    for (const auto& c : cases) {
        QWidget parent;
        std::vector<Counting*> made(c.made.size());
        for (int id : c.made) made[id] = new Counting(&parent);
        // The order raising each in turn gives.
        QWidget expectedParent;
        std::vector<QWidget*> expected(c.made.size());
        for (int id : c.made) expected[id] = new QWidget(&expectedParent);
        std::vector<QWidget*> onTop;
        for (int id : c.onTop) {
            onTop.push_back(made[id]);
            expected[id]->raise();
        }
        for (Counting* child : made) child->moves = 0;
        stackOnTop(parent, onTop);
        std::vector<int> order, expectedOrder;
        for (QObject* child : parent.children()) order.push_back(int(std::find(made.begin(), made.end(), child) - made.begin()));
        for (QObject* child : expectedParent.children())
            expectedOrder.push_back(int(std::find(expected.begin(), expected.end(), child) - expected.begin()));
        EXPECT_EQ(order, expectedOrder);
        int moves = 0;
        for (Counting* child : made) moves += child->moves;
        EXPECT_EQ(moves, c.moves);
    }
}
