/*
 * Runs a NotificationCenter with lambdas that log to a local vector, so each expectation checks
 * both who ran and in what order. The log is read as soon as post returns, so observers must have
 * run by then.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using fnd::NotificationCenter;

TEST(NotificationCenter, PostRunsTheNamesObserversInOrder) {
    NotificationCenter center;
    std::vector<std::string> ran;
    const auto first = center.addObserver("Up", [&](const fnd::Notification& n) { ran.push_back("first " + n.name); });
    center.addObserver("Down", [&](const fnd::Notification&) { ran.push_back("down"); });
    center.addObserver("Up", [&](const fnd::Notification&) { ran.push_back("second"); });

    center.post("Up");
    center.post("Elsewhere");
    EXPECT_EQ(ran, (std::vector<std::string>{"first Up", "second"}));

    ran.clear();
    center.removeObserver(first);
    // The token is already spent, so this second removal must do nothing and leave the other "Up"
    // observer in place.
    center.removeObserver(first);
    center.post("Up");
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
}

TEST(NotificationCenter, ObserversChangedDuringAPostTakeEffectAtOnceForRemovalsAndNextTimeForAdditions) {
    NotificationCenter center;
    std::vector<std::string> ran;
    // Declared ahead of the first observer, which captures it by reference; it gets its value once
    // the second observer is added, before any post.
    fnd::NotificationObserverToken second;
    center.addObserver("Up", [&](const fnd::Notification&) {
        ran.push_back("first");
        center.removeObserver(second);
        center.addObserver("Up", [&](const fnd::Notification&) { ran.push_back("added"); });
    });
    second = center.addObserver("Up", [&](const fnd::Notification&) { ran.push_back("second"); });

    center.post("Up");
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    ran.clear();
    center.post("Up");
    // Each post adds one more observer, yet "added" shows once: the one added by this post waits
    // for a third.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "added"}));
}
