// Dispatch queues: the main queue, serial queues with labels, a global concurrent queue,
// delayed blocks and semaphores.
//
// The main queue runs its blocks through a pluggable executor: our own RunLoop in tests and
// tools, the Qt event loop in the application. Delayed blocks are timed by a pluggable clock,
// so tests advance a FakeClock instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace fnd {

using Block = std::function<void()>;

// Monotonic time in seconds for delayed blocks.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override;
};

// A clock that moves only when a test advances it; due timers fire during advance().
// Timers still pending on it are dropped with it.
class FakeClock final : public Clock {
public:
    FakeClock() = default;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    ~FakeClock() override;
    double now() const override;
    void advance(double seconds);
    // Timers scheduled on this clock that have not fired yet.
    std::size_t waitingTimers() const;

private:
    mutable std::mutex m_;
    double now_ = 0;
};

// Where the main queue's blocks run.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Block block) = 0;
    // True on the thread that runs this executor's blocks.
    virtual bool isExecutorThread() const = 0;
};

// Our own main run loop: blocks run, in order, on the thread that calls runPending() or run().
class RunLoop final : public Executor {
public:
    void post(Block block) override;
    bool isExecutorThread() const override;
    // Runs blocks until none is queued (blocks queued meanwhile run too); returns how many ran.
    std::size_t runPending();
    // Runs blocks as they arrive until stop() is called.
    void run();
    void stop();

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Block> blocks_;
    bool stopped_ = false;
    std::thread::id owner_{};
    bool hasOwner_ = false;
};

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(Block block) = 0;
    // Runs the block at once on the calling thread, as this queue, when the queue is idle (a
    // serial queue with nothing queued or running); otherwise queues it as async() does. Saves
    // the wake-up of the queue's thread for a caller that would only wait for it.
    virtual void asyncOrRunHereIfIdle(Block block) { async(std::move(block)); }
    // Runs the block and waits for it. On the queue's own thread it runs inline.
    void sync(const Block& block);
    // Runs the block on this queue after the given delay, timed by the process clock.
    void asyncAfter(double seconds, Block block);
    virtual bool isCurrent() const = 0;
    const std::string& label() const { return label_; }

    static DispatchQueue& main();
    static DispatchQueue& global();
    static std::shared_ptr<DispatchQueue> serial(std::string label);

protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

// Installs the main queue's executor; by default the main queue runs on a process-wide RunLoop.
void setMainExecutor(std::shared_ptr<Executor> executor);
std::shared_ptr<Executor> mainExecutor();
// The process-wide RunLoop used when no other executor is installed.
RunLoop& defaultRunLoop();

// Once the main queue's work queued so far has run, the heap's wholly free pages go back to the
// system: after work that allocates many times what it keeps (reading a large folder, a long
// chain's copies and archives), the allocator would otherwise hold them for good.
void giveFreedMemoryBackSoon();

// Installs the clock that times delayed blocks (SystemClock by default). Timers already
// scheduled keep their deadlines on the clock that was current when they were scheduled.
void setClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> clock();

// Calls block(i) for every i below iterations, on up to four threads, the calling one among
// them, and returns when every call has returned; the calls' order is unspecified. What a call
// throws is thrown here (the first of them) once the others are done; after a throw the calls
// not yet begun are left out. With no thread to spare, every call runs on the calling thread.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& block);

// A counting semaphore. wait() with a timeout gives false when it ran out.
class Semaphore {
public:
    explicit Semaphore(long value = 0) : count_(value) {}
    void signal();
    bool wait(std::optional<double> timeoutSeconds = std::nullopt);

private:
    std::mutex m_;
    std::condition_variable cv_;
    long count_;
};

// Test helper: a RunLoop as main executor and a FakeClock as the clock for one scope.
class ScopedTestMainQueue {
public:
    ScopedTestMainQueue();
    ~ScopedTestMainQueue();
    ScopedTestMainQueue(const ScopedTestMainQueue&) = delete;
    ScopedTestMainQueue& operator=(const ScopedTestMainQueue&) = delete;
    // Runs every queued main-queue block.
    std::size_t pump() { return loop_->runPending(); }
    // Moves the fake clock forward, firing due timers, then pumps the main queue.
    void advance(double seconds);
    RunLoop& loop() { return *loop_; }
    FakeClock& fakeClock() { return *clock_; }

private:
    std::shared_ptr<RunLoop> loop_;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<Executor> previousExecutor_;
    std::shared_ptr<Clock> previousClock_;
};

}  // namespace fnd
