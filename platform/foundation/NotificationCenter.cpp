#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace fnd {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed from static destructors.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationObserverToken NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(m_);
    const std::uint64_t id = nextID_++;
    entries_.push_back({id, std::move(name), std::move(observer)});
    return {id};
}

void NotificationCenter::removeObserver(NotificationObserverToken token) {
    std::lock_guard lock(m_);
    std::erase_if(entries_, [&](const Entry& e) { return e.id == token.id; });
}

bool NotificationCenter::isRegistered(std::uint64_t id) const {
    std::lock_guard lock(m_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const std::string& name) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(m_);
        for (const auto& e : entries_)
            if (e.name == name) matching.push_back(e);
    }
    const Notification notification{name};
    for (const auto& e : matching) {
        if (isRegistered(e.id) && e.observer) e.observer(notification);
    }
}

}  // namespace fnd
