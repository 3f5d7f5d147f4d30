#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Timer.h"

using namespace fnd;

TEST(Timer, RepeatingFiresOnlyAsTheClockAdvancesAndKeepsItsSchedule) {
    ScopedTestMainQueue mq;
    std::vector<double> fired;
    std::weak_ptr<Timer> weak = Timer::scheduled(0.25, true, [&](Timer&) { fired.push_back(mq.fakeClock().now()); });
    mq.pump();
    EXPECT_TRUE(fired.empty());
    mq.advance(0.125);
    EXPECT_TRUE(fired.empty());
    mq.advance(0.125);
    mq.advance(0.25);
    EXPECT_EQ(fired, (std::vector<double>{0.25, 0.5}));
    // Several fire dates missed at once give one fire; the next stays on the schedule.
    mq.advance(1.125);
    EXPECT_EQ(fired.size(), 3u);
    mq.advance(0.125);
    EXPECT_EQ(fired.size(), 4u);  // at 1.75
    // Nobody holds the timer but its schedule, and it keeps running until invalidated.
    ASSERT_FALSE(weak.expired());
    weak.lock()->invalidate();
    mq.advance(5);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_TRUE(weak.expired());
}

TEST(Timer, OnceFiresOnceAndIsThenInvalid) {
    ScopedTestMainQueue mq;
    int fired = 0;
    auto timer = Timer::scheduled(1.0, false, [&](Timer& t) {
        ++fired;
        EXPECT_TRUE(t.isValid());
    });
    mq.advance(0.5);
    EXPECT_EQ(fired, 0);
    mq.advance(0.5);
    mq.advance(10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, InvalidatedFromItsOwnActionOrBeforeItFires) {
    ScopedTestMainQueue mq;
    int fired = 0;
    Timer::scheduled(0.5, true, [&](Timer& t) {
        if (++fired == 2) t.invalidate();
    });
    auto stopped = Timer::scheduled(0.5, true, [&](Timer&) { fired += 100; });
    stopped->invalidate();
    for (int i = 0; i < 6; ++i) mq.advance(0.5);
    EXPECT_EQ(fired, 2);
}

TEST(Timer, HoldsItsTargetWeakly) {
    ScopedTestMainQueue mq;
    struct Target {
        int ticks = 0;
    };
    auto target = std::make_shared<Target>();
    std::weak_ptr<Timer> timer = Timer::scheduled<Target>(1.0, true, target, [](Target& t, Timer&) { ++t.ticks; });
    mq.advance(1);
    EXPECT_EQ(target->ticks, 1);
    std::weak_ptr<Target> gone = target;
    target.reset();
    EXPECT_TRUE(gone.expired());  // the timer did not keep it
    mq.advance(1);
    EXPECT_TRUE(timer.expired());  // and ended itself on its next fire
}
