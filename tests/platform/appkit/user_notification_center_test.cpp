// The user-notification centre in memory: identifiers, the list, removal, the delegate's two
// answers, and what a backend reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/UserNotificationCenter.h"

using namespace appkit;

namespace {

// Keeps calls as text in arrival order, so one vector comparison checks both which notifications
// reached the backend and in what sequence.
class RecordingBackend final : public UserNotificationBackend {
public:
    void present(const UserNotification& n) override { calls.push_back("present " + std::to_string(n.identifier)); }
    void withdraw(std::uint64_t id) override { calls.push_back("withdraw " + std::to_string(id)); }
    std::vector<std::string> calls;
};

// Answers the presentation question from a flag the test can flip between deliveries, and logs
// activations as title plus kind. An activation type other than actionButtonClicked is logged as "
// body".
class RecordingDelegate final : public UserNotificationCenterDelegate {
public:
    bool userNotificationCenterShouldPresentNotification(UserNotificationCenter&, const UserNotification&) override {
        return present;
    }
    void userNotificationCenterDidActivateNotification(UserNotificationCenter&, const UserNotification& n,
                                                       NotificationActivationType type) override {
        activated.push_back(n.title + (type == NotificationActivationType::actionButtonClicked ? " button" : " body"));
    }
    bool present = true;
    std::vector<std::string> activated;
};

// Leaves the identifier at its default. The centre assigns one in the copy that deliver returns,
// so a result passed straight to a removal stands for a notification that was never delivered.
UserNotification titled(const std::string& title) {
    UserNotification n;
    n.title = title;
    return n;
}

std::vector<std::string> titles(const UserNotificationCenter& center) {
    std::vector<std::string> result;
    for (const auto& n : center.deliveredNotifications()) result.push_back(n.title);
    return result;
}

}  // namespace

TEST(UserNotificationCenter, DeliveryGivesFreshIdentifiersAndRemovalWithdrawsWhatWasPresented) {
    UserNotificationCenter center;
    auto backend = std::make_shared<RecordingBackend>();
    center.setBackend(backend);
    // The returned copy has to be kept: it carries the assigned identifier that later removals and
    // comparisons depend on, and the argument does not.
    const auto a = center.deliver(titled("Same"));
    const auto b = center.deliver(titled("Same"));
    const auto c = center.deliver(titled("Other"));
    EXPECT_EQ(a.identifier, 1u);
    EXPECT_EQ(b.identifier, 2u);
    EXPECT_NE(a, b);  // the same texts, two notifications
    EXPECT_EQ(center.deliveredNotifications(), (std::vector<UserNotification>{a, b, c}));

    center.removeDeliveredNotification(b);
    center.removeDeliveredNotification(b);            // no longer listed: nothing
    center.removeDeliveredNotification(titled("Same"));  // never delivered: nothing
    EXPECT_EQ(center.deliveredNotifications(), (std::vector<UserNotification>{a, c}));
    // With b already gone, the rest is withdrawn in list order: 1, then 3.
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().empty());
    // Three presents and three withdraws. The repeated removal of b and the undelivered "Same" add
    // no entry, so the backend never hears of them.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"present 1", "present 2", "present 3", "withdraw 2", "withdraw 1",
                                                        "withdraw 3"}));
}

TEST(UserNotificationCenter, TheDelegateDecidesPresentationAndHearsActivationsOfListedNotificationsOnly) {
    UserNotificationCenter center;
    auto backend = std::make_shared<RecordingBackend>();
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setBackend(backend);
    center.delegate = delegate;
    // The delegate is asked during deliver, so the flag must be set before each delivery; changing
    // it afterwards does not affect "Quiet".
    delegate->present = false;
    const auto quiet = center.deliver(titled("Quiet"));
    delegate->present = true;
    const auto shown = center.deliver(titled("Shown"));
    EXPECT_EQ(titles(center), (std::vector<std::string>{"Quiet", "Shown"}));  // listed either way
    // "Quiet" used up identifier 1 without being presented, so the first call the backend sees is
    // for 2.
    EXPECT_EQ(backend->calls, std::vector<std::string>{"present 2"});

    // What the desktop reports.
    center.notificationActivated(shown.identifier, NotificationActivationType::actionButtonClicked);
    // "Quiet" was never presented, but being listed is enough for its activation to reach the
    // delegate.
    center.notificationActivated(quiet.identifier, NotificationActivationType::contentsClicked);
    center.notificationActivated(99, NotificationActivationType::contentsClicked);  // unknown: ignored
    // A close reported by the desktop drops the notification from the list without a withdraw
    // going back to the backend, as the last check of the calls confirms.
    center.notificationClosed(shown.identifier);
    center.notificationActivated(shown.identifier, NotificationActivationType::contentsClicked);  // gone: ignored
    center.notificationClosed(99);
    EXPECT_EQ(titles(center), std::vector<std::string>{"Quiet"});
    EXPECT_EQ(delegate->activated, (std::vector<std::string>{"Shown button", "Quiet body"}));

    // The test entry takes any notification this centre delivered, also one removed since.
    delegate->activated.clear();
    // "Shown" was closed above, so this entry goes by what was delivered and not by what is still
    // listed.
    center.activateForTesting(shown, NotificationActivationType::contentsClicked);
    center.activateForTesting(titled("Never delivered"), NotificationActivationType::contentsClicked);
    auto foreign = titled("Another centre's");
    // This centre has given out only 1 and 2 so far, so 7 cannot be one of its own.
    foreign.identifier = 7;
    center.activateForTesting(foreign, NotificationActivationType::contentsClicked);
    EXPECT_EQ(delegate->activated, std::vector<std::string>{"Shown body"});

    // Without a delegate every notification is presented; without a backend it is only listed.
    center.delegate.reset();
    // Gets identifier 3 and is presented, although no delegate is there to agree.
    center.deliver(titled("Undelegated"));
    // The test's own shared_ptr keeps the recorder alive, so its calls can still be read after the
    // centre lets go of it.
    center.setBackend(nullptr);
    center.deliver(titled("In memory"));
    // Clears a list that still holds presented notifications, but with no backend set nothing is
    // withdrawn, and the recorded calls end at "present 3".
    center.removeAllDeliveredNotifications();
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"present 2", "present 3"}));
}
