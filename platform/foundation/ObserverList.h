// A list of observers, each named by the token that adding it returns; what every list of
// notification observers, event monitors and key handlers keeps. Its rules:
// - Tokens count up from 1 and are never given out again; removing a token twice, or one the
//   list never gave, is harmless and removes nothing else.
// - A notification calls the observers that were in the list when it began, in the order they
//   were added (or newest first). One added meanwhile waits for the next notification; one
//   removed meanwhile (by an observer called before it, or by another thread) is not called.
// - The lock is held only around the list, never while an observer runs or while the last copy
//   of an observer is destroyed, so observers may add and remove observers, from any thread.
//   An observer removed while it runs stays alive until it returns.
// - A notification costs one copy of the list; the look for removed observers is made only once
//   something was removed, and then by token, not by walking the list: lists run to thousands
//   (every row's buttons watch the mouse) and see every mouse move.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace fnd {

enum class NotifyOrder { oldestFirst, newestFirst };

template <class Observer>
class ObserverList {
public:
    using Token = std::uint64_t;

    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    Token add(Observer observer) {
        auto held = std::make_shared<const Observer>(std::move(observer));
        std::lock_guard lock(m_);
        const Token token = nextToken_++;
        entries_.push_back({token, std::move(held)});
        return token;
    }

    // True when the token named an observer in the list.
    bool remove(Token token) {
        std::shared_ptr<const Observer> released;  // destroyed after the lock: it may hold observers
        std::lock_guard lock(m_);
        const auto it = find(entries_, token);
        if (it == entries_.end()) return false;
        released = std::move(it->observer);
        entries_.erase(it);
        ++removals_;
        return true;
    }

    void clear() {
        std::vector<Entry> released;
        std::lock_guard lock(m_);
        released.swap(entries_);
        ++removals_;
    }

    bool contains(Token token) const {
        std::lock_guard lock(m_);
        return find(entries_, token) != entries_.end();
    }

    // How many observers the predicate picks.
    template <class Match>
    std::size_t count(Match match) const {
        const auto entries = snapshot();
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return match(*e.observer); }));
    }

    // Calls `call` with each observer that `match` picks when the notification begins.
    template <class Match, class Call>
    void notify(Match match, Call call, NotifyOrder order = NotifyOrder::oldestFirst) const {
        notifyUntil(
            match,
            [&](const Observer& observer) {
                call(observer);
                return false;
            },
            order);
    }

    // As notify, but ends at the first observer for which `call` answers true; true when one did.
    template <class Match, class Call>
    bool notifyUntil(Match match, Call call, NotifyOrder order = NotifyOrder::oldestFirst) const {
        std::uint64_t removalsSeen = 0;
        auto entries = snapshot(removalsSeen);
        std::erase_if(entries, [&](const Entry& e) { return !match(*e.observer); });
        if (order == NotifyOrder::newestFirst) std::reverse(entries.begin(), entries.end());
        for (const Entry& entry : entries) {
            // Only a removal since the notification began can have taken an observer out.
            if (removals_.load() != removalsSeen && !contains(entry.token)) continue;
            if (call(*entry.observer)) return true;
        }
        return false;
    }

private:
    struct Entry {
        Token token;
        std::shared_ptr<const Observer> observer;
    };

    // The entry of the token, or the end. Entries keep the order of their tokens, which only
    // grow, so a notification's look at each observer costs a halving search, not a walk.
    template <class Entries>
    static auto find(Entries& entries, Token token) {
        const auto it = std::lower_bound(entries.begin(), entries.end(), token,
                                         [](const Entry& e, Token t) { return e.token < t; });
        return it != entries.end() && it->token == token ? it : entries.end();
    }

    std::vector<Entry> snapshot() const {
        std::uint64_t removals = 0;
        return snapshot(removals);
    }

    std::vector<Entry> snapshot(std::uint64_t& removals) const {
        std::lock_guard lock(m_);
        removals = removals_.load();
        return entries_;
    }

    mutable std::mutex m_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
    // Counts removals (and clearings), so that a notification knows when to look again.
    std::atomic<std::uint64_t> removals_ = 0;
};

// Picks every observer, for a list whose notifications all go to all of it.
inline constexpr auto everyObserver = [](const auto&) { return true; };

}  // namespace fnd
