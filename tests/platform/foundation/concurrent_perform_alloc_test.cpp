// concurrentPerform when memory runs out while it starts its threads: the threads it could not
// start leave their share to the others, and every index still runs once. Its own binary: it
// replaces the process's operator new to make one thread's allocations fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"

namespace {

// How many more allocations the arming thread may make before the next ones fail; -1: no limit.
thread_local int allocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(ConcurrentPerform, RunsEveryIndexWhenAThreadCannotBeStartedForWantOfMemory) {
    if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "needs room for two threads besides the caller's";
    constexpr std::size_t kIterations = 64;
    // The allocations the caller makes before the first and before the second thread it starts.
    for (int allowed : {1, 2}) {
        std::vector<std::atomic<int>> runs(kIterations);
        const std::function<void(std::size_t)> block = [&runs](std::size_t i) { runs[i].fetch_add(1); };
        bool threw = false;
        allocationsLeft = allowed;
        try {
            fnd::concurrentPerform(kIterations, block);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationsLeft = -1;
        EXPECT_FALSE(threw) << allowed;
        for (std::size_t i = 0; i < kIterations; ++i) EXPECT_EQ(runs[i].load(), 1) << allowed << " / " << i;
    }
}

}  // namespace
