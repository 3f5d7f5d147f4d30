/*
 * Exercises dispatch queues and the semaphore under a clock and a main queue that the test
 * controls. Main-queue blocks run when the test pumps or advances the clock, while serial and
 * global queues work on other threads. A ScopedTestMainQueue has to exist before a test queues
 * main-queue or delayed work, and its clock also drives delays on serial queues. Results written
 * on other threads are atomic, guarded by a mutex, or read only after sync() or a semaphore wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"

using namespace fnd;

TEST(MainQueue, RunsBlocksInOrderOnlyWhenPumped) {
    ScopedTestMainQueue mq;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) DispatchQueue::main().async([&, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty());
    // A block queued by a block still runs in the same pump, after those queued before it.
    DispatchQueue::main().async([&] { DispatchQueue::main().async([&] { ran.push_back(99); }); });
    // Seven blocks run: the five numbered ones, the outer block and the one it queues. The outer
    // block records nothing, so the list has six entries.
    EXPECT_EQ(mq.pump(), 7u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 99}));
    // The test's thread counts as being on the main queue even outside a block.
    EXPECT_TRUE(DispatchQueue::main().isCurrent());
}

TEST(MainQueue, DelayedBlocksFollowTheFakeClock) {
    ScopedTestMainQueue mq;
    std::vector<std::string> ran;
    DispatchQueue::main().asyncAfter(2.0, [&] { ran.push_back("2s"); });
    DispatchQueue::main().asyncAfter(0.5, [&] { ran.push_back("0.5s-a"); });
    DispatchQueue::main().asyncAfter(0.5, [&] { ran.push_back("0.5s-b"); });
    // Delays count from the fake time 0, so this stops at 0.4 and the next step reaches exactly
    // 0.5, which is enough to be due. Blocks run by due time, and those due together in the order
    // they were queued.
    mq.advance(0.4);
    EXPECT_TRUE(ran.empty());
    mq.advance(0.1);
    EXPECT_EQ(ran, (std::vector<std::string>{"0.5s-a", "0.5s-b"}));
    mq.advance(10);
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran.back(), "2s");
}

TEST(MainQueue, PendingTimersDieWithTheTestQueue) {
    int ran = 0;
    {
        ScopedTestMainQueue mq;
        DispatchQueue::main().asyncAfter(1.0, [&] { ++ran; });
    }
    // A second queue whose clock passes the old due time would run the block if it had survived
    // the first.
    ScopedTestMainQueue mq;
    mq.advance(5);
    EXPECT_EQ(ran, 0);
}

TEST(SerialQueue, RunsInOrderAndSyncWaits) {
    auto q = DispatchQueue::serial("test.serial");
    EXPECT_EQ(q->label(), "test.serial");
    std::vector<int> ran;
    for (int i = 0; i < 100; ++i) q->async([&, i] { ran.push_back(i); });
    bool current = false;
    // Queued behind the hundred blocks, so when it returns they have all run and the vector can be
    // read without a lock.
    q->sync([&] { current = q->isCurrent(); });
    EXPECT_TRUE(current);
    EXPECT_FALSE(q->isCurrent());
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST(SerialQueue, DelayedBlockReachesTheQueue) {
    ScopedTestMainQueue mq;
    auto q = DispatchQueue::serial("test.after");
    Semaphore done;
    bool onQueue = false;
    q->asyncAfter(1.0, [&] {
        onQueue = q->isCurrent();
        done.signal();
    });
    EXPECT_FALSE(done.wait(0.0));
    // Advancing the clock only hands the block to the queue's own thread, hence the real-time wait
    // that follows.
    mq.advance(1.0);
    EXPECT_TRUE(done.wait(30.0));
    EXPECT_TRUE(onQueue);
}

TEST(SerialQueue, QueuedBlocksRunBeforeTheQueueGoes) {
    std::atomic<int> ran{0};
    {
        // Leaving the scope drops the only reference, and that must not finish until the queued
        // blocks have run. The counter lives outside the scope because they still use it.
        auto q = DispatchQueue::serial("test.drain");
        for (int i = 0; i < 50; ++i) q->async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(GlobalQueue, RunsBlocksOffTheCallingThread) {
    Semaphore done;
    std::atomic<bool> onGlobal{false};
    DispatchQueue::global().async([&] {
        onGlobal = DispatchQueue::global().isCurrent();
        done.signal();
    });
    ASSERT_TRUE(done.wait(30.0));
    EXPECT_TRUE(onGlobal.load());
}

TEST(MainQueue, SyncFromAnotherThreadRunsOnTheMainThread) {
    ScopedTestMainQueue mq;
    auto q = DispatchQueue::serial("test.caller");
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> finished{false};
    q->async([&] {
        // Blocks the serial queue's thread until the main queue is pumped. The test's thread must
        // therefore keep pumping, as waiting on the serial queue here would deadlock.
        DispatchQueue::main().sync([&] { ranOnMain = DispatchQueue::main().isCurrent(); });
        finished = true;
    });
    // Pump until the serial queue's sync call has been served.
    while (!finished) mq.pump();
    EXPECT_TRUE(ranOnMain.load());
}

TEST(SemaphoreTest, CountsAndTimesOut) {
    Semaphore s(1);
    EXPECT_TRUE(s.wait(0.0));
    EXPECT_FALSE(s.wait(0.01));
    // Signals add up, so two of them let two later waits through.
    s.signal();
    s.signal();
    EXPECT_TRUE(s.wait());
    EXPECT_TRUE(s.wait(0.0));
}

TEST(SerialQueue, MayBeReleasedByOneOfItsOwnBlocks) {
    auto q = DispatchQueue::serial("test.self-release");
    Semaphore go, done;
    std::atomic<int> ran{0};
    q->async([&] {
        go.wait();  // hold the queue until the test has dropped its own reference
        ++ran;
    });
    // The last reference goes away inside the queue's own block; later blocks still run.
    q->async([&, held = std::make_shared<std::shared_ptr<DispatchQueue>>(q)]() mutable { held->reset(); });
    q->async([&] {
        ++ran;
        done.signal();
    });
    // The first block is still waiting at this point, so the copy held by the second block becomes
    // the last reference.
    q.reset();
    go.signal();
    ASSERT_TRUE(done.wait(30.0));
    EXPECT_EQ(ran.load(), 2);
}

TEST(SerialQueue, AnIdleQueueRunsTheBlockOnTheCallersThreadAsItself) {
    auto q = DispatchQueue::serial("test.run-here");
    bool ran = false, current = false;
    std::thread::id where;
    q->asyncOrRunHereIfIdle([&] {
        ran = true;
        current = q->isCurrent();
        where = std::this_thread::get_id();
    });
    EXPECT_TRUE(ran);  // before the call returned
    EXPECT_TRUE(current);
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_FALSE(q->isCurrent());
}

TEST(SerialQueue, ABusyQueueTakesTheBlockInTurnAndNothingRunsBesideABlockRunHere) {
    auto q = DispatchQueue::serial("test.run-here-busy");
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        std::lock_guard lock(m);
        order.push_back(what);
    };
    Semaphore started, release;
    // A block held on the queue's own thread: the next one must queue behind it.
    q->async([&] {
        started.signal();
        release.wait();
        note("held");
    });
    // Makes sure the queue is busy before the next call, which would otherwise run its block on
    // this thread.
    ASSERT_TRUE(started.wait(30.0));
    q->asyncOrRunHereIfIdle([&] { note("queued behind"); });
    release.signal();
    q->sync([] {});
    // A block run here holds the queue: what is queued meanwhile waits for it.
    std::thread caller([&] {
        q->asyncOrRunHereIfIdle([&] {
            started.signal();
            release.wait();
            note("run here");
        });
    });
    ASSERT_TRUE(started.wait(30.0));
    q->async([&] { note("after"); });
    release.signal();
    caller.join();
    q->sync([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"held", "queued behind", "run here", "after"}));
}

TEST(SerialQueue, MayBeReleasedByABlockRunOnTheCallersThread) {
    auto q = DispatchQueue::serial("test.run-here-release");
    // The capture below empties q, so the call goes through a plain pointer.
    auto* raw = q.get();
    std::atomic<int> ran{0};
    raw->asyncOrRunHereIfIdle([&, held = std::make_shared<std::shared_ptr<DispatchQueue>>(std::move(q))]() mutable {
        held->reset();  // the last reference; the queue's thread must not be joined from here
        ++ran;
    });
    // Can be checked without waiting, because the idle queue ran the block inside the call.
    EXPECT_EQ(ran.load(), 1);
}
