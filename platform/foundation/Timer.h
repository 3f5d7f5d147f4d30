// Timers on the main queue: once or repeating, timed by the dispatch clock, so tests advance a
// FakeClock instead of waiting. Main queue only.
//
// A scheduled timer keeps itself alive until it is invalidated (a one-shot timer invalidates
// itself after firing), so a caller may keep only a weak reference. A repeating timer keeps
// its schedule: when the main queue was busy past several fire dates it fires once and the
// next fire date is the next one of the original schedule.
#pragma once

#include <functional>
#include <memory>

namespace fnd {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer&)>;

    // Schedules a timer that first fires `interval` seconds from now.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Action action);

    // The same with a target held weakly: once the target is gone the timer invalidates itself
    // instead of firing.
    template <class Target>
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, std::weak_ptr<Target> target,
                                            std::function<void(Target&, Timer&)> action) {
        return scheduled(interval, repeats, [target = std::move(target), action = std::move(action)](Timer& timer) {
            if (auto strong = target.lock()) {
                action(*strong, timer);
            } else {
                timer.invalidate();
            }
        });
    }

    // Stops the timer for good; it never fires again and releases its action.
    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Made only through scheduled().
    Timer(Key, double interval, bool repeats, Action action);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    struct Schedule;
    void scheduleNext();
    void tick();

    double interval_;
    bool repeats_;
    bool valid_ = true;
    double nextFireDate_ = 0;
    Action action_;
    // What a pending tick holds: the timer itself while it is valid.
    std::shared_ptr<Schedule> schedule_;
};

}  // namespace fnd
