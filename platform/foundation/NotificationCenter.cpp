/*
 * Keeps the observers of all names in one ObserverList and filters them by name at each post. The
 * token carries the list's own number, so removal needs no name.
 */
#include "platform/foundation/NotificationCenter.h"

#include <utility>

namespace fnd {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed from static destructors.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationObserverToken NotificationCenter::addObserver(std::string name, Observer observer) {
    return {entries_.add({std::move(name), std::move(observer)})};
}

void NotificationCenter::removeObserver(NotificationObserverToken token) { entries_.remove(token.id); }

void NotificationCenter::post(const std::string& name) {
    const Notification notification{name};
    entries_.notify([&](const Entry& e) { return e.name == name; },
                    [&](const Entry& e) {
                        // Calling an empty std::function would throw and cut off the observers
                        // after it.
                        if (e.observer) e.observer(notification);
                    });
}

}  // namespace fnd
