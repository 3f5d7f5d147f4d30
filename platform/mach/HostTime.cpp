/*
 * Serves the time from CLOCK_MONOTONIC, or from a fake clock that publishes its counter through
 * one shared atomic pointer and clears it on destruction.
 */
#include "platform/mach/HostTime.h"

#include <cassert>
#include <ctime>

namespace mach {
namespace {

std::atomic<std::atomic<std::uint64_t>*> fakeTime{nullptr};

}  // namespace

std::uint64_t absoluteTime() {
    if (auto* fake = fakeTime.load(std::memory_order_acquire)) return fake->load();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns give 2,000,000,005 ticks; widening before the multiplication keeps it in 64
    // bits.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

TimebaseInfo timebase() { return TimebaseInfo{1, 1}; }

FakeHostClock::FakeHostClock(std::uint64_t start) : now_(start) {
    [[maybe_unused]] std::atomic<std::uint64_t>* previous = fakeTime.exchange(&now_);
    assert(previous == nullptr && "one fake host clock at a time");
}

FakeHostClock::~FakeHostClock() { fakeTime.store(nullptr); }

}  // namespace mach
