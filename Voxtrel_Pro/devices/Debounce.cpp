/*
 * Runs an action once a burst of calls with the same key has gone quiet. Each call adds one to the
 * key's count and schedules a run, and each run but the last takes one off: three quick calls with
 * equal delays find 3, 2 and 1, and only the third acts.
 */
#include "devices/Debounce.h"

#include "platform/foundation/Dispatch.h"

namespace {

// A scheduled run: only the run of the last call in a burst finds the count at 1.
void fire(const std::string& key, const std::function<void()>& action) {
    auto& counts = debounceCounts();
    auto it = counts.find(key);
    const int pending = it == counts.end() ? 1 : it->second;
    if (pending != 1) {
        it->second = pending - 1;
        return;
    }
    // Erased before the action, so an action that debounces its own key starts a new count at 1.
    if (it != counts.end()) counts.erase(it);
    if (action) action();
}

}  // namespace

std::map<std::string, int>& debounceCounts() {
    static auto* counts = new std::map<std::string, int>;
    return *counts;
}

void debounce(const std::string& key, std::function<void()> action, double delay) {
    auto& main = fnd::DispatchQueue::main();
    if (!main.isCurrent()) {
        // The counts have no lock, so they are touched on the main queue; the delay starts once
        // the call arrives there.
        main.async([key, action = std::move(action), delay]() mutable { debounce(key, std::move(action), delay); });
        return;
    }
    ++debounceCounts()[key];
    main.asyncAfter(delay, [key, action = std::move(action)] { fire(key, action); });
}
