/*
 * Routes an engine message to the registrations filed under its name and plug-in id, without
 * scanning the rest. A registration sits in a bucket chosen by those two, keyed by a rising place
 * number that preserves the order of adding; its listener keeps a pointer to the filing, so
 * removal and id changes start from there. Dispatch copies the matching bucket and calls the
 * listeners with the registry unlocked. The registry's lock is taken before a listener's ids lock,
 * and code that starts with the ids lock releases it before entering a registry.
 */
#include "engine/IPCNotificationManager.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "model/Identifiers.h"
#include "platform/foundation/Crypto.h"

IPCNotificationListener::IPCNotificationListener(std::string pluginID, std::string presetID)
    : associatedPluginID_(std::move(pluginID)), associatedPresetID_(std::move(presetID)) {}

std::string IPCNotificationListener::associatedPluginID() const {
    std::lock_guard guard(idsLock_);
    return associatedPluginID_;
}

void IPCNotificationListener::setAssociatedPluginID(std::string id) {
    // An equal id returns before a registry is touched; otherwise the held lock passes to
    // refileEverywhere, so storing the id and reading which registries to tell form one critical
    // section.
    std::unique_lock ids(idsLock_);
    if (associatedPluginID_ == id) return;
    associatedPluginID_ = std::move(id);
    refileEverywhere(std::move(ids));
}

void IPCNotificationListener::followIDs(std::string_view pluginID, std::string_view presetID) {
    std::unique_lock ids(idsLock_);
    // The preset id needs no refiling because buckets are keyed by plug-in id alone, so it is
    // stored even when the next test returns.
    if (associatedPresetID_ != presetID) associatedPresetID_.assign(presetID);
    if (associatedPluginID_ == pluginID) return;
    associatedPluginID_.assign(pluginID);
    refileEverywhere(std::move(ids));
}

void IPCNotificationListener::refileEverywhere(std::unique_lock<std::mutex> ids) {
    // Almost always one registry: its name is kept without making a list.
    _IPCNotificationManager* registry = nullptr;
    std::vector<_IPCNotificationManager*> registries;
    if (registries_.size() == 1) {
        registry = registries_.front().first;
    } else {
        for (const auto& entry : registries_) registries.push_back(entry.first);
    }
    // Outside the ids' lock: a registry takes its own lock first, then reads the ids.
    ids.unlock();
    // Calling in with the ids still locked could deadlock against a thread in addListener, which
    // holds the registry's lock and waits for the ids. With one registry the vector is empty and
    // the loop below does nothing.
    if (registry != nullptr) registry->refile(*this);
    for (auto* each : registries) each->refile(*this);
}

std::string IPCNotificationListener::associatedPresetID() const {
    std::lock_guard guard(idsLock_);
    return associatedPresetID_;
}

void IPCNotificationListener::setAssociatedPresetID(std::string id) {
    std::lock_guard guard(idsLock_);
    associatedPresetID_ = std::move(id);
}

namespace {

// The second a date's text names; a date that is no number is written as the reference date.
double wholeSecondNow() {
    const double now = fnd::Date::now().secondsSinceReferenceDate;
    return std::isnan(now) ? 0.0 : std::floor(now);
}

}  // namespace

IPCNotification::IPCNotification(std::shared_ptr<IPCNotificationListener> listener, EngineWritesTypes listenType)
    : listener(std::move(listener)),
      listenType(listenType),
      madeSecond_(wholeSecondNow()),
      random_(fnd::randomUInt32()) {}

std::string IPCNotification::uuid() const { return newIdentifier(fnd::Date{madeSecond_}, random_); }

bool listenerMatches(const IPCNotification& registration, const MessageDataClass& message) {
    const auto type = engineWritesType(message.type);
    if (!type || *type != registration.listenType) return false;
    const std::string listenerID = registration.listener ? registration.listener->associatedPluginID() : std::string();
    return listenerID == (message.associatedPluginID ? std::string_view(*message.associatedPluginID) : std::string_view());
}

_IPCNotificationManager::~_IPCNotificationManager() {
    std::lock_guard guard(lock_);
    for (auto& filed : filings_) {
        // A listener may outlive the registry; if it kept its entry, its next id change would call
        // refile on a destroyed object. The filing without a listener has nobody to tell.
        if (filed.listener == nullptr) continue;
        forgetListener(*filed.listener);
    }
}

_IPCNotificationManager::Filed* _IPCNotificationManager::filingIn(const IPCNotificationListener& listener) const {
    for (const auto& [registry, filed] : listener.registries_) {
        if (registry == this) return filed;
    }
    return nullptr;
}

_IPCNotificationManager::Filed* _IPCNotificationManager::filingOf(IPCNotificationListener& listener) {
    std::lock_guard ids(listener.idsLock_);
    return filingIn(listener);
}

void _IPCNotificationManager::forgetListener(IPCNotificationListener& listener) {
    std::lock_guard ids(listener.idsLock_);
    std::erase_if(listener.registries_, [this](const auto& entry) { return entry.first == this; });
}

_IPCNotificationManager::Filed& _IPCNotificationManager::newFiling(IPCNotificationListener* listener) {
    // Listeners, unlistened_ and self point into this list, which works because a std::list
    // element keeps its address and iterator while others come and go.
    Filed& filed = filings_.emplace_back();
    filed.listener = listener;
    filed.self = std::prev(filings_.end());
    return filed;
}

void _IPCNotificationManager::addListener(std::shared_ptr<IPCNotification> registration) {
    if (!registration) return;
    std::lock_guard guard(lock_);
    IPCNotificationListener* listener = registration->listener.get();
    Filed* filed = nullptr;
    if (listener == nullptr) {
        if (unlistened_ == nullptr) unlistened_ = &newFiling(nullptr);
        filed = unlistened_;
    } else {
        bool first = false;
        {
            std::lock_guard ids(listener->idsLock_);
            filed = filingIn(*listener);
            if (filed == nullptr) {
                // Joined before the id is read: a change made meanwhile refiles once this returns.
                filed = &newFiling(listener);
                listener->registries_.emplace_back(this, filed);
                first = true;
            }
        }
        // Read after the block because associatedPluginID takes the same non-recursive mutex.
        // Later registrations reuse filed->pluginID even if the listener's id has just changed:
        // they must share one bucket key with the earlier ones, and the pending refile moves them
        // together.
        if (first) filed->pluginID = listener->associatedPluginID();
    }
    // Each new place is the last so far: it goes in at the bucket's end without a search.
    const std::uint64_t place = nextPlace_++;
    const EngineWritesTypes type = registration->listenType;
    Bucket& bucket = buckets_[type][filed->pluginID];
    filed->entries.push_back({type, bucket.emplace_hint(bucket.end(), place, std::move(registration))});
}

void _IPCNotificationManager::removeListener(const std::shared_ptr<IPCNotification>& registration) {
    if (!registration) return;
    // The removed registrations may hold the last reference to their listener: let them go
    // after the lock, in case a listener's teardown touches the registry.
    std::vector<std::shared_ptr<IPCNotification>> removed;
    // Declared after removed, so it is destroyed first and the lock is free when those references
    // go.
    std::lock_guard guard(lock_);
    // Equal registrations are copies of one another, so they share their listener.
    IPCNotificationListener* listener = registration->listener.get();
    Filed* filed = listener ? filingOf(*listener) : unlistened_;
    if (filed == nullptr) return;
    BucketsByID& byID = buckets_[registration->listenType];
    const auto bucket = byID.find(filed->pluginID);
    if (bucket == byID.end()) return;
    std::erase_if(filed->entries, [&](const Filed::Entry& entry) {
        if (entry.type != registration->listenType || !(*entry.at->second == *registration)) return false;
        // The pointer is moved out before the erase destroys its map node; the filing entry, whose
        // iterator named that node, goes too when true is returned.
        removed.push_back(std::move(entry.at->second));
        bucket->second.erase(entry.at);
        return true;
    });
    if (bucket->second.empty()) byID.erase(bucket);
    if (!filed->entries.empty()) return;
    if (listener == nullptr) {
        unlistened_ = nullptr;
    } else {
        // The listener drops its pointer before the filing it points to is erased below.
        forgetListener(*listener);
    }
    filings_.erase(filed->self);
}

void _IPCNotificationManager::refile(IPCNotificationListener& listener) {
    std::lock_guard guard(lock_);
    Filed* filed = filingOf(listener);
    if (filed == nullptr) return;
    // The id is read afresh rather than passed in, so racing changes settle: if it goes from a to
    // b to c and both refiles run late, the first files under c and the second finds nothing to
    // do.
    std::string id = listener.associatedPluginID();
    if (id == filed->pluginID) return;
    for (Filed::Entry& entry : filed->entries) {
        BucketsByID& byID = buckets_[entry.type];
        const auto from = byID.find(filed->pluginID);
        if (from == byID.end()) continue;
        // Extracting the node keeps its key, so a registration at place 4 is still called between
        // places 3 and 5 in the new bucket. The end hint below is just a guess; the map sorts the
        // node in where it belongs.
        auto node = from->second.extract(entry.at);
        if (from->second.empty()) byID.erase(from);
        Bucket& to = byID[id];
        entry.at = to.insert(to.end(), std::move(node));
    }
    // Updated last, since the loop finds the old bucket by this value.
    filed->pluginID = std::move(id);
}

std::any _IPCNotificationManager::dispatchMessage(const std::shared_ptr<MessageDataClass>& message) {
    if (!message) return {};
    const auto type = engineWritesType(message->type);
    if (!type) return {};
    const std::string_view id = message->associatedPluginID ? std::string_view(*message->associatedPluginID) : std::string_view();
    std::vector<std::shared_ptr<IPCNotification>> matches;
    {
        std::lock_guard guard(lock_);
        const auto byID = buckets_.find(*type);
        if (byID == buckets_.end()) return {};
        const auto bucket = byID->second.find(id);
        if (bucket == byID->second.end()) return {};
        matches.reserve(bucket->second.size());
        // The copied pointers keep registrations and listeners alive during the calls, so one
        // removed by an earlier listener in this round still gets the message.
        for (const auto& [place, registration] : bucket->second) matches.push_back(registration);
    }
    if (matches.size() == 1) {
        const auto& match = matches.front();
        return match->listener ? match->listener->receiveMessage(message, match) : std::any();
    }
    for (const auto& match : matches) {
        if (match->listener) match->listener->receiveMessage(message, match);
    }
    return {};
}

std::vector<std::shared_ptr<IPCNotification>> _IPCNotificationManager::IPCListeners() const {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<IPCNotification>>> placed;
    {
        std::lock_guard guard(lock_);
        for (const auto& [type, byID] : buckets_) {
            for (const auto& [id, bucket] : byID) placed.insert(placed.end(), bucket.begin(), bucket.end());
        }
    }
    // Buckets are visited in no fixed order, but places are unique, so sorting restores the order
    // of adding: places {0, 3} and {1} come out as 0, 1, 3. No lock is needed, as placed is a
    // local copy.
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<IPCNotification>> list;
    list.reserve(placed.size());
    for (auto& [place, registration] : placed) list.push_back(std::move(registration));
    return list;
}

_IPCNotificationManager& sharedIPCNotificationManager() {
    static auto* manager = new _IPCNotificationManager;  // lives as long as the process
    return *manager;
}
