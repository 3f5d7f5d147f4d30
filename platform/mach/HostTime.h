// The host clock: monotonic ticks and their time base (ticks are nanoseconds here, base 1/1).
#pragma once

#include <atomic>
#include <cstdint>

namespace mach {

struct TimebaseInfo {
    std::uint32_t numer = 1;
    std::uint32_t denom = 1;
};

// Now, in host ticks (CLOCK_MONOTONIC nanoseconds), or the fake clock's time while one exists.
std::uint64_t absoluteTime();
TimebaseInfo timebase();

// Test seam: while an instance exists, absoluteTime() reads it instead of the system clock.
// One at a time.
class FakeHostClock {
public:
    explicit FakeHostClock(std::uint64_t start = 1'000'000'000);
    ~FakeHostClock();
    FakeHostClock(const FakeHostClock&) = delete;
    FakeHostClock& operator=(const FakeHostClock&) = delete;

    std::uint64_t now() const { return now_.load(); }
    void set(std::uint64_t ticks) { now_.store(ticks); }
    void advance(std::uint64_t ticks) { now_.fetch_add(ticks); }

private:
    std::atomic<std::uint64_t> now_;
};

}  // namespace mach
