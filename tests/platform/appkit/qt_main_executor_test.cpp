/*
 * Checks that blocks sent to the main dispatch queue run on the GUI thread from Qt's event loop,
 * nested loops included, and that delayed work follows a fake clock. Each test holds a
 * ScopedQtTestMainQueue for its whole length and turns the loop itself, through processEvents,
 * pump or advance.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/QtMainExecutor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Timer.h"

using namespace appkit;
using fnd::DispatchQueue;

TEST(QtMainExecutor, BlocksFromSeveralThreadsRunInOrderOnTheGuiThread) {
    ScopedQtTestMainQueue mq;
    constexpr int kThreads = 4;
    constexpr int kBlocks = 250;
    // Blocks write here without a lock, as they are all expected to run on the GUI thread.
    std::vector<std::vector<int>> ran(kThreads);
    bool offGuiThread = false;
    QThread* const gui = QThread::currentThread();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                DispatchQueue::main().async([&, t, i] {
                    offGuiThread |= QThread::currentThread() != gui || !DispatchQueue::main().isCurrent();
                    ran[static_cast<std::size_t>(t)].push_back(i);
                });
            }
        });
    }
    for (auto& p : posters) p.join();
    EXPECT_TRUE(ran[0].empty());  // nothing runs before the event loop gets to it
    QCoreApplication::processEvents();
    EXPECT_FALSE(offGuiThread);
    // Order is promised only within one posting thread, so each thread's 250 numbers are checked
    // apart from the others'.
    for (const auto& perThread : ran) {
        ASSERT_EQ(perThread.size(), static_cast<std::size_t>(kBlocks));
        EXPECT_TRUE(std::is_sorted(perThread.begin(), perThread.end()));
    }
}

TEST(QtMainExecutor, BlocksRunInsideNestedLoopsInTheOrderPosted) {
    ScopedQtTestMainQueue mq;
    std::vector<std::string> ran;
    DispatchQueue::main().async([&] {
        ran.push_back("outer");
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a bound, should the block never come
        std::thread poster([&] {
            DispatchQueue::main().async([&] {
                ran.push_back("from a thread");
                loop.quit();
            });
        });
        // The thread's block can run only once this loop turns, so its quit cannot come too early.
        loop.exec();
        poster.join();
        ran.push_back("outer ends");
    });
    DispatchQueue::main().async([&] { ran.push_back("queued behind outer"); });
    mq.pump();
    // The second block was posted before the thread's, so it runs first, inside the nested loop,
    // while outer is still waiting.
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "queued behind outer", "from a thread", "outer ends"}));

    // An open menu runs its own loop too.
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    bool ranInMenu = false;
    DispatchQueue::main().async([&] {
        ranInMenu = menu.isVisible();
        menu.close();
    });
    // Should the block never run, this closes the menu and the test fails instead of hanging.
    QTimer::singleShot(10000, &menu, &QMenu::close);
    menu.exec(QPoint(10, 10));
    EXPECT_TRUE(ranInMenu);
}

TEST(QtMainExecutor, DelaysAndTimersFollowTheFakeClock) {
    ScopedQtTestMainQueue mq;
    int delayed = 0;
    int ticks = 0;
    DispatchQueue::main().asyncAfter(0.5, [&] { ++delayed; });
    const auto timer = fnd::Timer::scheduled(0.25, true, [&](fnd::Timer&) { ++ticks; });
    // Turning the event loop does not move the clock, so nothing is due yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
    mq.advance(0.25);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(delayed, 0);
    // The clock now stands at 0.5, where the second tick and the delayed block both fall due.
    mq.advance(0.25);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(delayed, 1);
    timer->invalidate();
    // A live timer would have ticked four more times in this second.
    mq.advance(1);
    EXPECT_EQ(ticks, 2);
}
