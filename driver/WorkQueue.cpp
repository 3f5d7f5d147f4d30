/*
 * Runs delayed blocks one at a time on a detached worker. Submitters insert under the mutex and
 * wake the worker, which sleeps until the earliest block is due.
 */
#include "driver/WorkQueue.h"

namespace vxdriver {

WorkQueue& WorkQueue::global() {
    // Never destroyed: blocks may still be pending when the process ends.
    static WorkQueue* queue = new WorkQueue();
    return *queue;
}

// worker_ is declared last, so the mutex, conditions and map exist before run() uses them.
WorkQueue::WorkQueue() : worker_([this] { run(); }) { worker_.detach(); }

void WorkQueue::after(std::chrono::steady_clock::duration delay, Block block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.emplace(std::chrono::steady_clock::now() + delay, std::move(block));
    }
    wake_.notify_one();
}

void WorkQueue::cancelAllForTesting() {
    std::unique_lock lock(mutex_);
    blocks_.clear();
    idle_.wait(lock, [this] { return !running_; });
}

void WorkQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (blocks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = blocks_.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            // An earlier block may arrive meanwhile, so the front is looked up again after waking.
            wake_.wait_until(lock, first->first);
            continue;
        }
        Block block = std::move(first->second);
        blocks_.erase(first);
        running_ = true;
        // Unlocked so that a block may itself submit more blocks.
        lock.unlock();
        block();
        block = nullptr;  // whatever it captured goes before the next block runs
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

}  // namespace vxdriver
