#include "platform/foundation/Dispatch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <iterator>
#include <map>
#include <new>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace fnd {

namespace {

thread_local const DispatchQueue* tCurrentQueue = nullptr;

// Marks the queue whose block runs on this thread, for isCurrent().
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue* q) : previous_(tCurrentQueue) { tCurrentQueue = q; }
    ~CurrentQueueScope() { tCurrentQueue = previous_; }

private:
    const DispatchQueue* previous_;
};

using Poster = std::function<void(Block)>;

// Delayed blocks, ordered by deadline and then by the order they were scheduled in.
// Timers on the system clock fire on one timer thread; timers on a fake clock fire
// when the clock is advanced.
class TimerService {
public:
    static TimerService& shared() {
        static TimerService* service = new TimerService;  // lives until exit; its thread may too
        return *service;
    }

    void schedule(const Clock* clk, double deadline, Poster poster, Block block) {
        // Timers on any system clock share clock id 0 and the timer thread.
        const bool system = dynamic_cast<const SystemClock*>(clk) != nullptr;
        std::lock_guard lock(m_);
        timers_.emplace(Key{system ? 0 : idOf(clk), deadline, nextSequence_++}, Entry{std::move(poster), std::move(block)});
        if (system) {
            if (!threadStarted_) {
                threadStarted_ = true;
                std::thread([this] { systemLoop(); }).detach();
            }
            cv_.notify_all();
        }
    }

    // Posts every timer of this fake clock that is due at `now`.
    void fireDue(const Clock* clk, double now) {
        std::vector<Entry> due;
        {
            std::lock_guard lock(m_);
            due = takeDue(idOf(clk), now);
        }
        for (auto& entry : due) entry.poster(std::move(entry.block));
    }

    std::size_t count(const Clock* clk) {
        std::lock_guard lock(m_);
        const auto [first, end] = timersOf(idOf(clk));
        return static_cast<std::size_t>(std::distance(first, end));
    }

    void cancelAll(const Clock* clk) {
        // Blocks are destroyed after the lock is released: a destructor may schedule again.
        std::vector<Entry> dropped;
        std::lock_guard lock(m_);
        const auto [first, end] = timersOf(idOf(clk));
        for (auto it = first; it != end; ++it) dropped.push_back(std::move(it->second));
        timers_.erase(first, end);
    }

private:
    using Key = std::tuple<std::uintptr_t, double, std::uint64_t>;  // clock id 0: system clock
    static std::uintptr_t idOf(const Clock* c) { return reinterpret_cast<std::uintptr_t>(c); }
    struct Entry {
        Poster poster;
        Block block;
    };
    using Timers = std::map<Key, Entry>;

    // The clock's timers, in deadline order. Caller holds m_.
    std::pair<Timers::iterator, Timers::iterator> timersOf(std::uintptr_t clockId) {
        return {timers_.lower_bound(Key{clockId, -1e300, 0}), timers_.lower_bound(Key{clockId + 1, -1e300, 0})};
    }

    // Caller holds m_.
    std::vector<Entry> takeDue(std::uintptr_t clockId, double now) {
        std::vector<Entry> due;
        auto [it, end] = timersOf(clockId);
        while (it != end && std::get<1>(it->first) <= now) {
            due.push_back(std::move(it->second));
            it = timers_.erase(it);
        }
        return due;
    }

    void systemLoop() {
        std::unique_lock lock(m_);
        for (;;) {
            auto first = timers_.lower_bound(Key{0, -1e300, 0});
            if (first == timers_.end() || std::get<0>(first->first) != 0) {
                cv_.wait(lock);
                continue;
            }
            const double now = SystemClock().now();
            const double earliest = std::get<1>(first->first);
            if (earliest > now) {
                cv_.wait_for(lock, std::chrono::duration<double>(earliest - now));
                continue;
            }
            auto due = takeDue(0, now);
            lock.unlock();
            for (auto& entry : due) entry.poster(std::move(entry.block));
            lock.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    Timers timers_;
    std::uint64_t nextSequence_ = 0;
    bool threadStarted_ = false;
};

struct ProcessState {
    std::mutex m;
    std::shared_ptr<Executor> executor;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
};

ProcessState& state() {
    static ProcessState* s = new ProcessState;  // never destroyed: queues may run during exit
    return *s;
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("com.apple.main-thread") {}
    void async(Block block) override {
        mainExecutor()->post([this, block = std::move(block)] {
            CurrentQueueScope scope(this);
            block();
        });
    }
    bool isCurrent() const override { return tCurrentQueue == this || mainExecutor()->isExecutorThread(); }
};

// A fixed pool of worker threads sharing one list of blocks.
class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue() : DispatchQueue("com.apple.root.default-qos") {
        const unsigned n = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
    }
    void async(Block block) override {
        {
            std::lock_guard lock(m_);
            blocks_.push_back(std::move(block));
        }
        cv_.notify_one();
    }
    bool isCurrent() const override { return tCurrentQueue == this; }

private:
    void work() {
        for (;;) {
            Block block;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [this] { return !blocks_.empty(); });
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            CurrentQueueScope scope(this);
            block();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Block> blocks_;
};

// One thread that runs the queue's blocks in order. Blocks queued before the queue is
// released still run; the thread then ends. The thread shares the queue's state, so the
// queue may even be released by one of its own blocks.
class SerialQueue final : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)), state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, self = static_cast<const DispatchQueue*>(this)] { work(*state, self); });
    }
    ~SerialQueue() override {
        {
            std::lock_guard lock(state_->m);
            state_->stopping = true;
        }
        state_->cv.notify_one();
        if (thread_.get_id() == std::this_thread::get_id() || tCurrentQueue == this) {
            thread_.detach();  // released by one of its own blocks; the loop ends by itself
        } else {
            thread_.join();
        }
    }
    void async(Block block) override {
        {
            std::lock_guard lock(state_->m);
            state_->blocks.push_back(std::move(block));
        }
        state_->cv.notify_one();
    }
    void asyncOrRunHereIfIdle(Block block) override {
        // The block may release this queue: only the shared state is touched after it ran.
        const std::shared_ptr<State> state = state_;
        const DispatchQueue* self = this;
        {
            std::lock_guard lock(state->m);
            if (state->running || !state->blocks.empty()) {
                state->blocks.push_back(std::move(block));
                state->cv.notify_one();
                return;
            }
            state->running = true;
        }
        {
            CurrentQueueScope scope(self);
            block();
            block = nullptr;  // what it holds goes while it still counts as running here
        }
        finishRunning(*state);
    }
    bool isCurrent() const override { return tCurrentQueue == this; }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::deque<Block> blocks;
        bool running = false;  // a block runs, on the queue's thread or on a caller's
        bool stopping = false;
    };

    // Hands the queue back; its thread is woken only when there is something for it to do.
    static void finishRunning(State& state) {
        bool wake;
        {
            std::lock_guard lock(state.m);
            state.running = false;
            wake = state.stopping || !state.blocks.empty();
        }
        if (wake) state.cv.notify_one();
    }

    // `self` only marks the current queue; it is never dereferenced here.
    static void work(State& state, const DispatchQueue* self) {
        std::unique_lock lock(state.m);
        for (;;) {
            state.cv.wait(lock, [&] { return !state.running && (state.stopping || !state.blocks.empty()); });
            if (state.blocks.empty()) return;
            Block block = std::move(state.blocks.front());
            state.blocks.pop_front();
            state.running = true;
            lock.unlock();
            {
                CurrentQueueScope scope(self);
                block();
                block = nullptr;
            }
            lock.lock();
            state.running = false;
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace

// MARK: clocks

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A later clock may be made at the same address; its timers must not inherit these.
FakeClock::~FakeClock() { TimerService::shared().cancelAll(this); }

double FakeClock::now() const {
    std::lock_guard lock(m_);
    return now_;
}

std::size_t FakeClock::waitingTimers() const { return TimerService::shared().count(this); }

void FakeClock::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(m_);
        now_ += seconds;
        target = now_;
    }
    TimerService::shared().fireDue(this, target);
}

// MARK: run loop

void RunLoop::post(Block block) {
    {
        std::lock_guard lock(m_);
        blocks_.push_back(std::move(block));
    }
    cv_.notify_all();
}

bool RunLoop::isExecutorThread() const {
    std::lock_guard lock(m_);
    return hasOwner_ && owner_ == std::this_thread::get_id();
}

std::size_t RunLoop::runPending() {
    std::size_t count = 0;
    for (;;) {
        Block block;
        {
            std::lock_guard lock(m_);
            owner_ = std::this_thread::get_id();
            hasOwner_ = true;
            if (blocks_.empty()) return count;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
        ++count;
    }
}

void RunLoop::run() {
    for (;;) {
        runPending();
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return stopped_ || !blocks_.empty(); });
        if (stopped_) {
            stopped_ = false;
            return;
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void giveFreedMemoryBackSoon() {
    DispatchQueue::main().async([] { malloc_trim(0); });
}

RunLoop& defaultRunLoop() {
    static auto* loop = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>());
    return **loop;
}

namespace {
std::shared_ptr<RunLoop> defaultRunLoopShared() {
    static auto* loop = new std::shared_ptr<RunLoop>(std::shared_ptr<RunLoop>(&defaultRunLoop(), [](RunLoop*) {}));
    return *loop;
}
}  // namespace

void setMainExecutor(std::shared_ptr<Executor> executor) {
    std::lock_guard lock(state().m);
    state().executor = std::move(executor);
}

std::shared_ptr<Executor> mainExecutor() {
    {
        std::lock_guard lock(state().m);
        if (state().executor) return state().executor;
    }
    return defaultRunLoopShared();
}

void setClock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(state().m);
    state().clock = c ? std::move(c) : std::make_shared<SystemClock>();
}

std::shared_ptr<Clock> clock() {
    std::lock_guard lock(state().m);
    return state().clock;
}

// MARK: queues

void DispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    async([&] {
        block();
        done.set_value();
    });
    done.get_future().wait();
}

void DispatchQueue::asyncAfter(double seconds, Block block) {
    auto clk = clock();
    Poster poster;
    if (auto* serial = dynamic_cast<SerialQueue*>(this)) {
        std::weak_ptr<SerialQueue> weak = serial->weak_from_this();
        poster = [weak](Block b) {
            if (auto q = weak.lock()) q->async(std::move(b));
        };
    } else {
        poster = [this](Block b) { async(std::move(b)); };  // main and global queues live forever
    }
    const double deadline = clk->now() + std::max(0.0, seconds);
    TimerService::shared().schedule(clk.get(), deadline, std::move(poster), std::move(block));
}

DispatchQueue& DispatchQueue::main() {
    static auto* q = new MainQueue;
    return *q;
}

DispatchQueue& DispatchQueue::global() {
    static auto* q = new GlobalQueue;
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

// MARK: semaphore

void Semaphore::signal() {
    // Told under the lock: a waiter that wakes may end the semaphore as soon as it can take the
    // lock, so nothing of it may be touched after the lock is let go.
    std::lock_guard lock(m_);
    ++count_;
    cv_.notify_one();
}

bool Semaphore::wait(std::optional<double> timeoutSeconds) {
    std::unique_lock lock(m_);
    auto ready = [this] { return count_ > 0; };
    if (!timeoutSeconds) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *timeoutSeconds)), ready)) {
        return false;
    }
    --count_;
    return true;
}

// MARK: test main queue

ScopedTestMainQueue::ScopedTestMainQueue()
    : loop_(std::make_shared<RunLoop>()), clock_(std::make_shared<FakeClock>()) {
    {
        std::lock_guard lock(state().m);
        previousExecutor_ = state().executor;
        previousClock_ = state().clock;
    }
    setMainExecutor(loop_);
    setClock(clock_);
    loop_->runPending();  // the test thread owns this loop from now on
}

ScopedTestMainQueue::~ScopedTestMainQueue() {
    TimerService::shared().cancelAll(clock_.get());
    setMainExecutor(previousExecutor_);
    setClock(previousClock_);
}

void ScopedTestMainQueue::advance(double seconds) {
    clock_->advance(seconds);
    pump();
}

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& block) {
    if (iterations == 0) return;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            for (std::size_t i = next.fetch_add(1); i < iterations; i = next.fetch_add(1)) block(i);
        } catch (...) {
            next.store(iterations);
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    const std::size_t helpers = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1u, iterations - 1);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        // A thread that cannot be started (no thread, or no memory for one, to spare) leaves its
        // share to the others; one already started is still joined below.
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    work();
    for (auto& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace fnd
