// The installed notification manager on the application's centre, over a session bus of the
// test's own to a fake notification server: the offer goes out as Notify, the server's
// "Switch" switches the output, and the removal timer closes what the server shows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "tests/shell/NotificationTestSupport.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/SessionBusTest.h"

using namespace notificationtest;

namespace {

class InstalledNotifications : public NotificationTest {
protected:
    void SetUp() override {
        if (vxtest::sessionBusAddress.empty()) GTEST_SKIP() << vxtest::sessionBusSkipReason;
        // The application's session bus is this test's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", vxtest::sessionBusAddress.c_str(), 1);
        server = std::make_unique<vxtest::ScopedBusConnection>("server");
        fake = std::make_unique<vxtest::FakeNotificationServer>(server->bus());
        ASSERT_TRUE(fake->start());
    }
    void TearDown() override {
        auto& center = appkit::UserNotificationCenter::defaultUserNotificationCenter();
        center.removeAllDeliveredNotifications();
        center.setBackend(nullptr);
        center.delegate.reset();
    }
    void settle() {
        auto application = QDBusConnection::sessionBus();
        vxtest::settleBus({&server->bus(), &application});
    }
    bool pumpUntil(const std::function<bool()>& condition) {
        return vxtest::pumpBusUntil(condition, [this] { main.pump(); });
    }

    std::unique_ptr<vxtest::ScopedBusConnection> server;
    std::unique_ptr<vxtest::FakeNotificationServer> fake;
};

}  // namespace

TEST_F(InstalledNotifications, TheServersSwitchTakesTheOfferAndTheTimerClosesWhatItShows) {
    runLive();
    const auto installed = installNotificationManager();
    EXPECT_EQ(notificationManager(), installed);
    ASSERT_TRUE(appkit::UserNotificationCenter::defaultUserNotificationCenter().hasBackend());

    notificationManager()->offerDeviceSwitch(deviceOffer("Desk Speakers"), "out0");
    ASSERT_TRUE(pumpUntil([&] { return fake->notifies().size() == 1; }));
    const auto offer = fake->notifies()[0];
    EXPECT_EQ(offer.summary, "Desk Speakers Detected");
    EXPECT_EQ(offer.body, "New Audio Output Desk Speakers Detected");
    EXPECT_EQ(offer.actions, (QStringList{"default", "", "action", "Switch"}));
    settle();  // the server's id has come back

    fake->emitActionInvoked(offer.id, "action");
    ASSERT_TRUE(pumpUntil([&] {
        const auto running = enginePreset();
        return running && running->associatedOutputUID == "out0" && sharedEngineConnection()->presetLoaded;
    }));
    EXPECT_EQ(currentPreset()->associatedOutputName, "Desk Speakers");

    // The switch went through switchTo with its notice, which reaches the installed manager.
    ASSERT_TRUE(pumpUntil([&] { return fake->notifies().size() == 2; }));
    EXPECT_EQ(fake->notifies()[1].summary, "Preset Loading...");
    EXPECT_EQ(fake->notifies()[1].body, "Switching to preset: Live");
    EXPECT_EQ(flashes, 1);
    settle();

    // The notice restarted the one timer: 2 s later both are closed on the server.
    main.advance(2.0);
    ASSERT_TRUE(pumpUntil([&] { return fake->closes().size() == 2; }));
    EXPECT_EQ(fake->closes(), (std::vector<uint>{offer.id, fake->notifies()[1].id}));
}

// The status item draws its images: a QGuiApplication.
int main(int argc, char** argv) { return vxtest::runQtTestsWithSessionBus<QGuiApplication>(argc, argv); }
