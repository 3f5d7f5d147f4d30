// The centre's notifications on a real D-Bus session bus of the test's own, against a small
// fake notification server: Notify, CloseNotification, the server's signals, look-alike
// signals from other clients, and a bus or server that is not there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/FreedesktopNotifications.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/SessionBusTest.h"

using namespace appkit;
using vxtest::FakeNotificationServer;

namespace {

// Records each activation as the title plus " button" or " body", so one list shows what was
// clicked and in which order.
class RecordingDelegate final : public UserNotificationCenterDelegate {
public:
    bool userNotificationCenterShouldPresentNotification(UserNotificationCenter&, const UserNotification&) override {
        return true;
    }
    void userNotificationCenterDidActivateNotification(UserNotificationCenter&, const UserNotification& n,
                                                       NotificationActivationType type) override {
        activated.push_back(n.title + (type == NotificationActivationType::actionButtonClicked ? " button" : " body"));
    }
    std::vector<std::string> activated;
};

// hasActionButton follows the button text: without one, Notify carries the "default" action alone.
UserNotification notification(const std::string& title, const std::string& text, const std::string& button = {}) {
    UserNotification n;
    n.title = title;
    n.informativeText = text;
    n.actionButtonTitle = button;
    n.hasActionButton = !button.empty();
    return n;
}

// Holds two connections to the test's bus: the fake server talks on one and the centre on the
// other, so calls and signals really cross the bus. The connections are declared first because
// members are destroyed in reverse, and both fake and center use them.
class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a bus the test is skipped here, before the connection checks below could report
        // a failure.
        if (vxtest::sessionBusAddress.empty()) GTEST_SKIP() << vxtest::sessionBusSkipReason;
        ASSERT_TRUE(server->bus().isConnected());
        ASSERT_TRUE(client->bus().isConnected());
        center.delegate = delegate;
    }
    // Runs after a skip or a failed SetUp too, when no backend has been set. It takes the backend
    // off while the connections still exist.
    void TearDown() override { center.setBackend(nullptr); }

    // The capabilities decide how a body is sent: with "body-markup" an & goes out as &amp;,
    // without it the text goes out unchanged.
    bool startServer(QStringList capabilities = {"actions", "body", "body-markup"}) {
        fake = std::make_unique<FakeNotificationServer>(server->bus(), std::move(capabilities));
        return fake->start();
    }
    // Needs only a connected bus, not a server on it; the last test relies on that.
    void useBus() { ASSERT_TRUE(useFreedesktopNotifications(center, client->bus(), "Voxtrel")); }
    // Delivers and waits until the server has answered Notify.
    UserNotification shown(const UserNotification& n) {
        // The count is taken before delivering, as Notify arrives at some later turn of the bus.
        // Settling afterwards lets the reply with the server's id reach the centre; a signal or a
        // removal before that would meet a notification whose id is not known yet.
        const auto before = fake->notifies().size();
        const auto delivered = center.deliver(n);
        EXPECT_TRUE(vxtest::pumpBusUntil([&] { return fake->notifies().size() == before + 1; }));
        settle();
        return delivered;
    }
    // Also needed before checking that something did not happen: once the traffic on both
    // connections has arrived, an empty list means ignored and not merely late.
    void settle() { vxtest::settleBus({&server->bus(), &client->bus()}); }

    std::unique_ptr<vxtest::ScopedBusConnection> server = std::make_unique<vxtest::ScopedBusConnection>("server");
    std::unique_ptr<vxtest::ScopedBusConnection> client = std::make_unique<vxtest::ScopedBusConnection>("client");
    std::unique_ptr<FakeNotificationServer> fake;
    UserNotificationCenter center;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace

TEST_F(FreedesktopNotificationsTest, NotifyCarriesTheTextsAndActionsAndTheServersSignalsComeBack) {
    ASSERT_TRUE(startServer());
    useBus();
    const auto offer = shown(notification("Desk Speakers Detected", "New Audio Output Desk Speakers Detected", "Switch"));
    const auto notice = shown(notification("Preset Loading...", "Switching to preset: Rock & <Roll>"));
    const auto notifies = fake->notifies();
    ASSERT_EQ(notifies.size(), 2u);
    EXPECT_EQ(notifies[0].applicationName, "Voxtrel");
    // 0 asks the server for a new notification instead of replacing one on screen.
    EXPECT_EQ(notifies[0].replacesID, 0u);
    EXPECT_EQ(notifies[0].summary, "Desk Speakers Detected");
    EXPECT_EQ(notifies[0].body, "New Audio Output Desk Speakers Detected");
    // Actions travel as pairs of key and label: "default" is the click on the body and has no
    // label, "action" carries the button's title.
    EXPECT_EQ(notifies[0].actions, (QStringList{"default", "", "action", "Switch"}));
    EXPECT_EQ(notifies[1].actions, (QStringList{"default", ""}));
    // The server reads markup: names are escaped.
    EXPECT_EQ(notifies[1].body, "Switching to preset: Rock &amp; &lt;Roll&gt;");

    fake->emitActionInvoked(notifies[0].id, "action");
    fake->emitActionInvoked(notifies[0].id, "default");
    fake->emitActionInvoked(notifies[0].id, "unknown");  // ignored
    fake->emitActionInvoked(77, "default");              // no such notification: ignored
    // Waiting for at least two and then settling gives the unknown key and the unknown id time to
    // arrive, so the exact comparison would catch them.
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return delegate->activated.size() >= 2; }));
    settle();
    EXPECT_EQ(delegate->activated, (std::vector<std::string>{"Desk Speakers Detected button", "Desk Speakers Detected body"}));

    // The desktop closed the notice (the user dismissed it): no longer listed, and later
    // signals for it are ignored.
    fake->emitNotificationClosed(notifies[1].id, 2);
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return center.deliveredNotifications().size() == 1; }));
    EXPECT_EQ(center.deliveredNotifications()[0], offer);
    // Has no effect of its own to wait for; the count of two activations at the end shows that it
    // was ignored.
    fake->emitActionInvoked(notifies[1].id, "default");

    center.removeDeliveredNotification(offer);
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return fake->closes().size() == 1; }));
    EXPECT_EQ(fake->closes(), std::vector<uint>{notifies[0].id});
    center.removeDeliveredNotification(notice);  // already gone: nothing goes out
    // The id was valid until the removal. From then on the centre must no longer pass its signals
    // to the delegate.
    fake->emitActionInvoked(notifies[0].id, "default");
    settle();
    EXPECT_EQ(fake->closes(), std::vector<uint>{notifies[0].id});
    EXPECT_EQ(delegate->activated.size(), 2u);
}

TEST_F(FreedesktopNotificationsTest, OnlyTheOwnerOfTheServersNameIsHeard) {
    ASSERT_TRUE(startServer());
    useBus();
    shown(notification("Desk Speakers Detected", "", "Switch"));
    const auto id = fake->notifies().at(0).id;
    vxtest::ScopedBusConnection other("look-alike");
    // Sends the real id and a real action key, so the sender is the only thing that differs from a
    // genuine signal.
    FakeNotificationServer::emitActionInvoked(other.bus(), id, "action");
    vxtest::settleBus({&other.bus(), &client->bus()});
    EXPECT_TRUE(delegate->activated.empty());
    // The same signal from the owner gets through, which shows that the sender was the reason for
    // the silence before.
    fake->emitActionInvoked(id, "action");
    EXPECT_TRUE(vxtest::pumpBusUntil([&] { return delegate->activated.size() == 1; }));
}

TEST_F(FreedesktopNotificationsTest, ANotificationRemovedBeforeTheServerAnsweredIsClosedOnceItDoes) {
    ASSERT_TRUE(startServer({"actions", "body"}));  // no markup: the body goes as it is
    useBus();
    // The body's form depends on the server's capabilities, so their answer must be in before the
    // delivery for the "A & B" check to be certain.
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return fake->capabilityQueries() == 1; }));
    settle();  // and the answer has arrived
    // With replies held back, the server has the notification but the centre has no id for it. A
    // removal in this state cannot send CloseNotification at once; it has to be remembered and
    // sent when the reply brings the id.
    fake->holdNotifyReplies(true);
    center.deliver(notification("Soon gone", "A & B"));
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return fake->notifies().size() == 1; }));
    center.removeAllDeliveredNotifications();
    settle();
    EXPECT_TRUE(fake->closes().empty());
    fake->releaseNotifyReplies();
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return fake->closes().size() == 1; }));
    EXPECT_EQ(fake->closes()[0], fake->notifies()[0].id);
    EXPECT_EQ(fake->notifies()[0].body, "A & B");
}

TEST_F(FreedesktopNotificationsTest, WithoutAServerOrABusTheCentreWorksInMemory) {
    // A bus without a notification server: Notify fails and the notification stays listed.
    useBus();
    const auto kept = center.deliver(notification("Kept", "", "Switch"));
    settle();  // the bus's error answer has arrived
    EXPECT_EQ(center.deliveredNotifications(), std::vector<UserNotification>{kept});
    // Takes the place of the click that no server is there to report; the delegate is called all
    // the same.
    center.activateForTesting(kept, NotificationActivationType::actionButtonClicked);
    EXPECT_EQ(delegate->activated, std::vector<std::string>{"Kept button"});
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().empty());

    // No bus at all: no backend.
    UserNotificationCenter alone;
    // No socket exists at this path, so the connection is never connected. The call below must
    // refuse it and leave the centre without a backend, where deliver just adds to the centre's
    // own list.
    const auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
    EXPECT_FALSE(useFreedesktopNotifications(alone, none, "Voxtrel"));
    // Qt keeps connections by name until told otherwise, so this one is dropped explicitly.
    QDBusConnection::disconnectFromBus("none");
    EXPECT_FALSE(alone.hasBackend());
    alone.deliver(notification("Only here", ""));
    EXPECT_EQ(alone.deliveredNotifications().size(), 1u);
}

// The fixture opens its connections while it is being constructed, so the bus has to be up before
// the first test starts; a plain gtest main would not see to that.
int main(int argc, char** argv) { return vxtest::runQtTestsWithSessionBus(argc, argv); }
