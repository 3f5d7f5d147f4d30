#include "platform/foundation/Timer.h"

#include <cmath>
#include <utility>

#include "platform/foundation/Dispatch.h"

namespace fnd {

namespace {
// A zero or negative interval would spin the main queue; the shortest interval is a tenth of a
// millisecond.
constexpr double kMinimumInterval = 0.0001;
}  // namespace

// What each pending tick holds. While the timer is valid it holds the timer, which is what keeps
// a scheduled timer alive; invalidation empties it.
struct Timer::Schedule {
    std::shared_ptr<Timer> timer;
};

Timer::Timer(Key, double interval, bool repeats, Action action)
    : interval_(interval >= kMinimumInterval ? interval : kMinimumInterval),
      repeats_(repeats),
      action_(std::move(action)) {}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Action action) {
    auto timer = std::make_shared<Timer>(Key{}, interval, repeats, std::move(action));
    timer->schedule_ = std::make_shared<Schedule>(Schedule{timer});
    timer->nextFireDate_ = clock()->now() + timer->interval_;
    timer->scheduleNext();
    return timer;
}

void Timer::scheduleNext() {
    const double delay = nextFireDate_ - clock()->now();
    DispatchQueue::main().asyncAfter(delay, [schedule = schedule_] {
        if (auto timer = schedule->timer) timer->tick();
    });
}

void Timer::tick() {
    if (!valid_) return;
    // The action may invalidate the timer and so release action_ while it runs.
    const Action action = action_;
    if (repeats_) {
        const double now = clock()->now();
        if (nextFireDate_ <= now) {
            // Fire dates missed while the main queue was busy are skipped, not made up.
            nextFireDate_ += (std::floor((now - nextFireDate_) / interval_) + 1) * interval_;
        }
        scheduleNext();
    }
    action(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    // Possibly the last reference to this timer: it is released last, after the action, and
    // nothing of the timer is touched after that.
    const std::shared_ptr<Timer> self = std::move(schedule_->timer);
    const Action dropped = std::move(action_);
}

}  // namespace fnd
