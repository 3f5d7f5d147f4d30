/*
 * Checks that Qt key and mouse events reach the local event monitors once each, in the order the
 * monitors were added, and that a monitor can keep an event from the widget. Every test runs
 * twice: once sending input to the QWindow, from where Qt dispatches it to a widget, and once
 * straight to the widget. Monitors append text to calls_ while the two Row widgets note what gets
 * past them, and the tests compare both. The mouse and Command-key state readable outside the
 * event stream is checked as well.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"

using namespace appkit;

namespace {

// A focusable row that takes the keys and clicks it gets, or lets them pass to its parent.
class Row final : public QWidget {
public:
    explicit Row(bool accepts) : accepts_(accepts) { setFocusPolicy(Qt::StrongFocus); }
    std::vector<int> keys;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // QTest also sends the modifier key's own press for a chord, so Ctrl+W would otherwise be
        // noted as two keys.
        if (!isModifierKey(static_cast<Qt::Key>(e->key()))) keys.push_back(e->key());
        // An event left unaccepted is offered by Qt to the parent widget next, which is how one
        // press comes to visit several widgets.
        e->setAccepted(accepts_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        e->setAccepted(accepts_);
    }

private:
    bool accepts_;
};

enum class Path { window, widget };

class EventBridge : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // Runs again for each test in the process, so a repeated install must not make monitors
        // hear an event twice.
        installQtEventBridge();
        auto* layout = new QVBoxLayout(&window_);
        // The rows get window_ as their parent through the layout, which deletes them with it; the
        // pointers kept here do not own them.
        taker_ = new Row(true);
        passer_ = new Row(false);
        layout->addWidget(taker_);
        layout->addWidget(passer_);
        window_.resize(200, 120);
        window_.show();
        window_.activateWindow();
        taker_->setFocus();
        // Lets the window become active and the focus settle; until then
        // QApplication::focusWidget(), which press() relies on, may be null.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The monitors' closures point into this fixture, so they must be gone before it is
        // destroyed. A token may already have been removed during the test, so removing one twice
        // has to be harmless.
        for (auto t : tokens_) removeMonitor(t);
    }

    // A monitor that notes "<name> <key code> <flags in hex>" and passes the event on unless told.
    EventMonitorToken addRecorder(const std::string& name, EventMask mask, std::optional<std::uint16_t> swallow = {}) {
        // The noted text also holds the event type, after the name: "A 10 13 100108" is recorder
        // A, type 10, key code 13, flags 0x100108.
        tokens_.push_back(addLocalMonitorForEvents(mask, [this, name, swallow](const Event& e) -> std::optional<Event> {
            // Enough for the longest result: 16 hex digits and the terminating null.
            char flags[32];
            std::snprintf(flags, sizeof flags, "%llx", static_cast<unsigned long long>(e.modifierFlags));
            calls_.push_back(name + " " + std::to_string(static_cast<int>(e.type)) + " " + std::to_string(e.keyCode) +
                             " " + flags);
            // The call is noted before this test, so a recorder that swallows an event still lists
            // it, while those after it do not.
            if (swallow && e.keyCode == *swallow) return std::nullopt;
            return e;
        }));
        return tokens_.back();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (GetParam() == Path::window) {
            // The window handle exists because SetUp has already shown the window.
            QTest::keyClick(window_.windowHandle(), key, modifiers);
        } else {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        }
    }

    QWidget window_;
    Row* taker_ = nullptr;
    Row* passer_ = nullptr;
    std::vector<EventMonitorToken> tokens_;
    std::vector<std::string> calls_;
};

}  // namespace

TEST_P(EventBridge, EachPressReachesEveryMonitorOnceInOrderThenTheWidget) {
    addRecorder("A", kEventMaskKeyDown);
    addRecorder("B", kEventMaskKeyDown);
    addRecorder("mouse only", kEventMaskLeftMouseUp);
    press(Qt::Key_W, Qt::ControlModifier);
    // Qt's Ctrl arrives as the Command flag. The mouse recorder is absent because its mask does
    // not match a key press.
    EXPECT_EQ(calls_, (std::vector<std::string>{"A 10 13 100108", "B 10 13 100108"}));
    EXPECT_EQ(taker_->keys, std::vector<int>{Qt::Key_W});

    // A press the focus widget lets pass travels up to its parents: still one call per monitor.
    calls_.clear();
    passer_->setFocus();
    press(Qt::Key_Q);
    press(Qt::Key_Q);  // the same press again, made at the same place
    // Two presses times two monitors make four entries. Counting each parent's visit would give
    // more, and dropping a press for looking like the last one would give fewer.
    EXPECT_EQ(calls_, (std::vector<std::string>{"A 10 12 100", "B 10 12 100", "A 10 12 100", "B 10 12 100"}));
    EXPECT_EQ(passer_->keys, (std::vector<int>{Qt::Key_Q, Qt::Key_Q}));
}

TEST_P(EventBridge, ASwallowedPressNeverReachesTheWidget) {
    addRecorder("A", kEventMaskKeyDown);
    addRecorder("B", kEventMaskKeyDown, KeyCode::escape);
    addRecorder("C", kEventMaskKeyDown);
    press(Qt::Key_Escape);
    // B returns nothing for Escape, so the press ends there: C has no entry and the row gets no
    // key.
    EXPECT_EQ(calls_, (std::vector<std::string>{"A 10 53 100", "B 10 53 100"}));
    EXPECT_TRUE(taker_->keys.empty());
    press(Qt::Key_Return);
    EXPECT_EQ(taker_->keys, std::vector<int>{Qt::Key_Return});
}

TEST_P(EventBridge, AMonitorRemovedByAnEarlierOneMissesThatPress) {
    // Declared ahead of the first monitor, whose closure refers to it, and filled in before any
    // press is made.
    EventMonitorToken second{};
    tokens_.push_back(addLocalMonitorForEvents(kEventMaskKeyDown, [&](const Event& e) -> std::optional<Event> {
        calls_.push_back("first");
        // Runs in the middle of a delivery, so the bridge must notice that a monitor still ahead
        // has gone. The second press removes the same token again.
        removeMonitor(second);
        return e;
    }));
    second = addRecorder("second", kEventMaskKeyDown);
    press(Qt::Key_A);
    press(Qt::Key_A);
    EXPECT_EQ(calls_, (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(taker_->keys, (std::vector<int>{Qt::Key_A, Qt::Key_A}));
}

TEST_P(EventBridge, TheRightCommandKeyHasItsOwnDeviceBit) {
    addRecorder("A", kEventMaskKeyDown);
    // The Ctrl key itself, as X reports the right one; a key-down monitor never sees it.
    QKeyEvent rightDown(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
    QApplication::sendEvent(taker_, &rightDown);
    EXPECT_EQ(currentCommandSide(), CommandSide::right);  // what a window's own key handler reads
    // QTest sends a Ctrl press and release of its own around W, without the right key's native
    // codes; they must not change the remembered side.
    press(Qt::Key_W, Qt::ControlModifier);
    QKeyEvent rightUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0xffe4, 0);
    QApplication::sendEvent(taker_, &rightUp);
    EXPECT_EQ(currentCommandSide(), CommandSide::unknown);
    press(Qt::Key_W, Qt::ControlModifier);
    // While the right key is held the low bits read 0x10; once it is released the side is unknown
    // and they read 0x8, as for a plain Ctrl chord.
    EXPECT_EQ(calls_, (std::vector<std::string>{"A 10 13 100110", "A 10 13 100108"}));
}

TEST_P(EventBridge, LeftMouseDragsAndUpsReachTheirMonitorsOnce) {
    addRecorder("drag+up", kEventMaskLeftMouseUp | kEventMaskLeftMouseDragged);
    addRecorder("keys", kEventMaskKeyDown);
    // The second row does not accept its press, so the events may also visit the window, and still
    // each may be noted only once.
    for (Row* row : {taker_, passer_}) {
        calls_.clear();
        const QPoint from = row->rect().center();
        if (GetParam() == Path::window) {
            QWindow* w = window_.windowHandle();
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, row->mapTo(&window_, from));
            QTest::mouseMove(w, row->mapTo(&window_, from + QPoint(5, 0)));
            // Alt is held for the release alone, so the drag reads 100 and the release 80100:
            // flags come from each event, not from the press.
            QTest::mouseRelease(w, Qt::LeftButton, Qt::AltModifier, row->mapTo(&window_, from + QPoint(5, 0)));
        } else {
            QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(row, from + QPoint(5, 0));
            QTest::mouseRelease(row, Qt::LeftButton, Qt::AltModifier, from + QPoint(5, 0));
        }
        EXPECT_EQ(calls_, (std::vector<std::string>{"drag+up 6 0 100", "drag+up 2 0 80100"}));
        EXPECT_GE(row->presses, 1);
    }
}

// Through the window Qt makes three press-like events of the two clicks, a press, then a press and
// a double click, and these must count as two downs.
TEST_P(EventBridge, ADoubleClicksSecondPressIsOneMouseDown) {
    addRecorder("downs", eventMaskFor(EventType::leftMouseDown));
    const QPoint at(5, 5);
    if (GetParam() == Path::window) {
        // Both clicks, the second press reaching the window as a press and as a double click.
        QTest::mouseDClick(window_.windowHandle(), Qt::LeftButton, Qt::NoModifier, taker_->mapTo(&window_, at));
        EXPECT_EQ(calls_, (std::vector<std::string>{"downs 1 0 100", "downs 1 0 100"}));
    } else {
        // Only the double click itself, as a widget gets it.
        QTest::mouseDClick(taker_, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(calls_, (std::vector<std::string>{"downs 1 0 100"}));
    }
}

TEST_P(EventBridge, MouseEventsKeepTheStateOutsideTheEventStream) {
    const QPoint at(7, 9);
    const auto screenAt = [&](QPoint p) { return screenPointForQt(taker_->mapToGlobal(QPointF(p))); };
    // The actions are generic lambdas because QTest overloads its mouse functions for QWindow and
    // QWidget, and the overload is picked only here.
    auto send = [&](auto action, QPoint p) {
        if (GetParam() == Path::window) {
            action(window_.windowHandle(), Qt::LeftButton, Qt::NoModifier, taker_->mapTo(&window_, p));
        } else {
            action(taker_, Qt::LeftButton, Qt::NoModifier, p);
        }
    };
    send([](auto* w, auto b, auto m, QPoint p) { QTest::mousePress(w, b, m, p); }, at);
    EXPECT_EQ(mouseLocation(), screenAt(at));
    EXPECT_EQ(pressedMouseButtons(), 1u);
    EXPECT_EQ(currentEventType(), EventType::leftMouseDown);
    send([](auto* w, auto b, auto m, QPoint p) { QTest::mouseRelease(w, b, m, p); }, at + QPoint(3, 0));
    EXPECT_EQ(mouseLocation(), screenAt(at + QPoint(3, 0)));
    EXPECT_EQ(pressedMouseButtons(), 0u);
    EXPECT_EQ(currentEventType(), EventType::leftMouseUp);
    // The screen's y runs up from its lower edge.
    EXPECT_EQ(screenPointForQt(QPointF(5, 0)), (Point{5, primaryScreenHeight()}));

    // Tests set the state themselves.
    setMouseLocation({1, 2});
    setPressedMouseButtons(2);
    // An empty value means that no event is current.
    setCurrentEventType(std::nullopt);
    EXPECT_EQ(mouseLocation(), (Point{1, 2}));
    EXPECT_EQ(pressedMouseButtons(), 2u);
    EXPECT_EQ(currentEventType(), std::nullopt);
}

// The suffix keeps the two runs apart in the test's name, which ends in /ToTheWindow or
// /ToTheWidget.
INSTANTIATE_TEST_SUITE_P(Deliveries, EventBridge, ::testing::Values(Path::window, Path::widget),
                         [](const auto& info) { return info.param == Path::window ? "ToTheWindow" : "ToTheWidget"; });
