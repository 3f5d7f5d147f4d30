// The main queue on the Qt event loop: blocks posted from any thread run on the GUI thread in
// the order they were posted, also inside nested loops (a modal alert, an open menu). Delays
// stay with the dispatch clock; nothing here starts a Qt timer.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/foundation/Dispatch.h"

namespace appkit {

class QtMainExecutor final : public fnd::Executor {
public:
    // Made on the GUI thread once the application object exists.
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(fnd::Block block) override;
    bool isExecutorThread() const override;
    // Runs the blocks posted so far, and those they post, without waiting for the event loop;
    // returns how many ran. For tests and tools.
    std::size_t runPending();

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
};

// Makes the process's QtMainExecutor (made on the first call) the main queue's executor.
void installQtMainExecutor();

// Test helper: for one scope the main queue runs on the Qt event loop and delays follow a
// FakeClock; the previous executor and clock come back afterwards.
class ScopedQtTestMainQueue {
public:
    ScopedQtTestMainQueue();
    ~ScopedQtTestMainQueue();
    ScopedQtTestMainQueue(const ScopedQtTestMainQueue&) = delete;
    ScopedQtTestMainQueue& operator=(const ScopedQtTestMainQueue&) = delete;
    // Runs every queued main-queue block.
    std::size_t pump() { return executor_->runPending(); }
    // Moves the fake clock forward, firing due timers, then pumps the main queue.
    void advance(double seconds);
    fnd::FakeClock& fakeClock() { return *clock_; }
    QtMainExecutor& executor() { return *executor_; }

private:
    std::shared_ptr<QtMainExecutor> executor_;
    std::shared_ptr<fnd::FakeClock> clock_;
    std::shared_ptr<fnd::Executor> previousExecutor_;
    std::shared_ptr<fnd::Clock> previousClock_;
};

}  // namespace appkit
