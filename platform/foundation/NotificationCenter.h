// In-process notifications by name, as Foundation's default notification centre posts them:
// observers are kept in the order they were added and run on the thread that posts. The
// application posts and observes on the main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/ObserverList.h"

namespace fnd {

struct Notification {
    std::string name;
};

// Names one added observer; removing it twice is harmless.
struct NotificationObserverToken {
    std::uint64_t id = 0;
    bool operator==(const NotificationObserverToken&) const = default;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationObserverToken addObserver(std::string name, Observer observer);
    void removeObserver(NotificationObserverToken token);
    // Runs the name's observers in order. An observer added by one of them waits for the next
    // post; one removed by an earlier observer is not called.
    void post(const std::string& name);

private:
    struct Entry {
        std::string name;
        Observer observer;
    };
    ObserverList<Entry> entries_;
};

}  // namespace fnd
