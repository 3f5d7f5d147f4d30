/*
 * Exercises ObserverList, which hands out a token for each observer added and passes the observers
 * that a predicate picks to a caller's function. The list does not call observers itself, so it
 * can hold plain ints as well as callables. Most tests record what ran in a local vector and
 * compare the order. The rest cover how long a removed observer lives and changes made from other
 * threads during notifications.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ObserverList.h"

using fnd::ObserverList;

namespace {

using Observers = ObserverList<std::function<void()>>;

void notifyAll(const Observers& list) {
    list.notify(fnd::everyObserver, [](const std::function<void()>& o) { o(); });
}

}  // namespace

TEST(ObserverList, TokensCountUpAndAreNeverGivenAgain) {
    Observers list;
    std::vector<std::string> ran;
    const auto a = list.add([&] { ran.push_back("a"); });
    const auto b = list.add([&] { ran.push_back("b"); });
    EXPECT_EQ(a, 1u);
    EXPECT_TRUE(list.remove(a));
    const auto c = list.add([&] { ran.push_back("c"); });
    EXPECT_GT(c, b);
    // A token removed, or never given, removes nothing else.
    EXPECT_FALSE(list.remove(a));
    // This token is the next in line but not yet given, so nothing can match it.
    EXPECT_FALSE(list.remove(c + 1));
    EXPECT_FALSE(list.contains(a));
    notifyAll(list);
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "c"}));
    list.clear();
    // Clearing empties the list but does not restart the count, so an old token cannot come to
    // name a new observer.
    EXPECT_GT(list.add([] {}), c);
}

TEST(ObserverList, ChangesDuringANotificationCountFromTheNextOneExceptRemovals) {
    Observers list;
    std::vector<std::string> ran;
    // Both tokens are captured by reference, since an observer's own token is known only after add
    // has returned.
    Observers::Token self = 0;
    Observers::Token later = 0;
    self = list.add([&] {
        ran.push_back("first");
        list.remove(self);
        list.remove(later);
        list.add([&] { ran.push_back("added"); });
    });
    later = list.add([&] { ran.push_back("later"); });
    list.add([&] { ran.push_back("last"); });

    notifyAll(list);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
    ran.clear();
    notifyAll(list);
    // "first" removed itself in the first round, so it adds nothing more, and "added" comes after
    // "last" because it joined later.
    EXPECT_EQ(ran, (std::vector<std::string>{"last", "added"}));
}

TEST(ObserverList, PicksMatchingObserversInEitherOrderAndStopsWhenOneAnswers) {
    ObserverList<int> list;
    for (int n : {1, 2, 3, 4}) list.add(n);
    std::vector<int> seen;
    const auto odd = [](int n) { return n % 2 == 1; };
    list.notify(odd, [&](int n) { seen.push_back(n); });
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    EXPECT_EQ(list.count(odd), 2u);

    seen.clear();
    // Newest first, 4 is offered and declines, then 3 answers, so 2 and 1 are never offered.
    EXPECT_TRUE(list.notifyUntil(
        fnd::everyObserver,
        [&](int n) {
            seen.push_back(n);
            return n == 3;
        },
        fnd::NotifyOrder::newestFirst));
    EXPECT_EQ(seen, (std::vector<int>{4, 3}));
    EXPECT_FALSE(list.notifyUntil(fnd::everyObserver, [](int) { return false; }));
}

// An observer removed while it runs finishes with what it holds; the last copy of an observer
// goes outside the lock, so what it holds may use the list as it goes.
TEST(ObserverList, ObserversOutliveTheirRemovalAndGoOutsideTheLock) {
    Observers list;
    struct UsesTheListWhenItGoes {
        explicit UsesTheListWhenItGoes(Observers& l) : list(l) {}
        // Calls back into the list from a destructor, which would deadlock if the list dropped its
        // last copy while holding a non-recursive lock.
        ~UsesTheListWhenItGoes() { list.add([] {}); }
        Observers& list;
    };
    std::string heard;
    Observers::Token self = 0;
    // The shared_ptr keeps the lambda copyable, as std::function requires, and its destructor runs
    // only when the last copy goes. The string is long enough to live on the heap in common
    // implementations, so reading it after the removal really depends on the captures being alive.
    self = list.add([&, held = std::make_shared<UsesTheListWhenItGoes>(list),
                     words = std::string(64, 'x')] {
        list.remove(self);
        heard = words;  // still here after the removal
    });
    notifyAll(list);
    EXPECT_EQ(heard, std::string(64, 'x'));

    list.add([held = std::make_shared<UsesTheListWhenItGoes>(list)] {});
    const auto token = list.add([held = std::make_shared<UsesTheListWhenItGoes>(list)] {});
    EXPECT_TRUE(list.remove(token));
    // Drops the observer still holding an object that calls add, so that happens while the list is
    // alive and not during its own destruction. What those destructors add holds nothing.
    list.clear();
}

TEST(ObserverList, AddsAndRemovesFromOtherThreadsWhileItNotifies) {
    Observers list;
    constexpr int kEach = 500;
    // One vector per thread, sized before the threads start, so the tokens need no lock and the
    // captured references stay valid.
    std::vector<std::vector<Observers::Token>> given(2);
    std::vector<std::thread> threads;
    for (auto& tokens : given) {
        threads.emplace_back([&list, &tokens] {
            for (int i = 0; i < kEach; ++i) {
                tokens.push_back(list.add([] {}));
                if (i % 2 == 0) list.remove(tokens.back());
            }
        });
    }
    for (int i = 0; i < 200; ++i) notifyAll(list);
    // Joining comes before the tokens and the count are read, as both are still changing until
    // then.
    for (auto& thread : threads) thread.join();

    std::set<Observers::Token> unique;
    for (const auto& tokens : given) unique.insert(tokens.begin(), tokens.end());
    EXPECT_EQ(unique.size(), 2u * kEach);
    // Each thread adds 500 and removes the 250 with an even index, so two threads leave 500, which
    // equals kEach.
    EXPECT_EQ(list.count(fnd::everyObserver), std::size_t{kEach});
}
