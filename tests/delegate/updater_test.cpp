// The delegate's configuration of the software updater and its answers to the updater's
// callbacks, which the test drives as the updater would.
#include <gtest/gtest.h>

#include "devices/NotificationManager.h"
#include "model/SettingsVariables.h"
#include "tests/delegate/AppDelegateTestSupport.h"

using namespace delegatetest;

namespace {

// Keeps each notification with its display time in call order and shows nothing, so a test can
// check both how many were sent and what they held.
class RecordingNotifications final : public NotificationManager {
public:
    struct Shown {
        UserNotification notification;
        double seconds;
    };
    void show(const UserNotification& notification, double seconds) override { shown.push_back({notification, seconds}); }
    std::vector<Shown> shown;
};

class UpdaterTest : public DelegateTest {
protected:
    // The member below has its initializer run before this body, so the manager installed here is
    // never null and is in place before the test body starts.
    UpdaterTest() { setNotificationManager(notifications); }
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
};

TEST_F(UpdaterTest, TheFeedFollowsTheBetaSubscription) {
    for (const bool beta : {false, true}) {
        // Setup is repeated on the same updater, so the second pass also proves that a changed
        // subscription replaces the earlier feed. With beta true the path begins "/voxtrel/beta/",
        // otherwise "/voxtrel/release/".
        subscribeToBeta() = beta;
        delegate->setupUpdater();
        EXPECT_EQ(appUpdater().feedURL, std::string(kUpdateHost) + "/voxtrel/" + (beta ? "beta" : "release") +
                                            "/Voxtrel+Pro/VoxtrelUpdate.xml");
        EXPECT_EQ(appUpdater().updateCheckInterval, 43200);
        // The updater holds its delegate weakly, so lock() must still give back the living object.
        EXPECT_EQ(appUpdater().delegate.lock(), delegate);
    }
}

TEST_F(UpdaterTest, AutomaticDownloadIsTheSettingOnlyWhenItIsABool) {
    // Only a stored bool false turns automatic downloads off. A missing setting, the string "NO"
    // and the integer 0 all leave them on, although the last two look like a refusal.
    const std::vector<std::pair<std::optional<fnd::Value>, bool>> cases = {
        {std::nullopt, true},
        {fnd::Value(false), false},
        {fnd::Value(true), true},
        {fnd::Value(std::string("NO")), true},
        {fnd::Value(std::int64_t{0}), true},
    };
    for (const auto& [setting, expected] : cases) {
        sharedDefaults().set("automaticallyDownloadAndInstallUpdates", setting, false);
        delegate->setupUpdater();
        EXPECT_EQ(appUpdater().automaticallyDownloadsUpdates, expected);
    }
}

TEST_F(UpdaterTest, ABackgroundCheckRunsOnlyWhenTheUpdaterChecksAutomaticallyAndFindsNothing) {
    delegate->setupUpdater();
    // Setup itself starts the background check, so the count is already 1. It stays at 1 after the
    // second setup because automatic checks are then off, and a check by the user still raises it
    // to 2.
    EXPECT_EQ(appUpdater().completedChecks(), 1);
    appUpdater().automaticallyChecksForUpdates = false;
    delegate->setupUpdater();
    EXPECT_EQ(appUpdater().completedChecks(), 1);
    appUpdater().checkForUpdates(nullptr);  // the user's own check
    EXPECT_EQ(appUpdater().completedChecks(), 2);
    EXPECT_TRUE(notifications->shown.empty());
    EXPECT_FALSE(updateInstallsOnQuit());
}

TEST_F(UpdaterTest, AFinishedDownloadIsAnnouncedOnlyWhenDownloadsAreAutomatic) {
    devicetest::LogCapture log;
    delegate->setupUpdater();
    auto& updater = appUpdater();
    delegate->didFindValidUpdate(updater, {"2.1"});
    delegate->didFinishDownloadingUpdate(updater, {"2.1"});
    delegate->didFinishDownloadingUpdate(updater, {std::nullopt});
    // Switched on the updater after setup, with the stored setting untouched, so the delegate has
    // to consult the updater when the download finishes rather than remember what setup chose.
    updater.automaticallyDownloadsUpdates = false;
    delegate->didFinishDownloadingUpdate(updater, {"2.2"});

    // Three downloads finished but only the first two are announced. The assertion stops the test
    // here if that fails, because the lines below index both entries.
    ASSERT_EQ(notifications->shown.size(), 2u);
    UserNotification expected;
    expected.title = "Voxtrel Update Detected 2.1";
    expected.informativeText = "This update will automatically install during silence or on quit";
    expected.actionButtonTitle = "Ignore";
    expected.hasActionButton = false;
    expected.privateValues = {{"_showsButtons", false}};
    EXPECT_EQ(notifications->shown[0].notification, expected);
    EXPECT_EQ(notifications->shown[0].seconds, 10);
    // An item without a version is still announced, and its title keeps the space before the
    // missing number.
    EXPECT_EQ(notifications->shown[1].notification.title, "Voxtrel Update Detected ");
    // Reading the lines ends the capture, so it has to follow every callback. The count of 2 shows
    // that the unannounced third download is not logged either.
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "updater: didFindValidUpdate 2.1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "updater: downloadDidFinish"), 2);
}

TEST_F(UpdaterTest, AnUpdateForTheQuitIsRememberedAndARelaunchQuitsTheEngine) {
    delegate->connectToEngine();
    ASSERT_TRUE(pumpUntil(main, linked));
    auto& updater = appUpdater();
    EXPECT_TRUE(delegate->updaterMayCheckForUpdates(updater));
    // The delegate only has to note that an update waits; the install callback passed here does
    // nothing.
    delegate->willInstallUpdateOnQuit(updater, {"2.1"}, [] {});
    EXPECT_TRUE(updateInstallsOnQuit());
    delegate->updaterWillRelaunchApplication(updater);
    // The request reaches the engine asynchronously, so the loop is pumped until the engine has
    // counted exactly one quit.
    ASSERT_TRUE(pumpUntil(main, [&] { return services.engine(0).quitCount() == 1; }));
    EXPECT_TRUE(updateInstallsOnQuit());
}

// The stand-in updater asks before it checks; a refused check does nothing.
class RefusingDelegate final : public appkit::SoftwareUpdaterDelegate {
public:
    int asked = 0;
    // Counts the question, then refuses through the comma operator. The other callbacks fail the
    // test if a refused check goes any further.
    bool updaterMayCheckForUpdates(appkit::SoftwareUpdater&) override { return ++asked, false; }
    void didFindValidUpdate(appkit::SoftwareUpdater&, const appkit::UpdateItem&) override { ADD_FAILURE(); }
    void didFinishDownloadingUpdate(appkit::SoftwareUpdater&, const appkit::UpdateItem&) override { ADD_FAILURE(); }
    void willInstallUpdateOnQuit(appkit::SoftwareUpdater&, const appkit::UpdateItem&, std::function<void()>) override {
        ADD_FAILURE();
    }
    void updaterWillRelaunchApplication(appkit::SoftwareUpdater&) override { ADD_FAILURE(); }
};

TEST(SoftwareUpdater, AChecksAsksTheDelegateFirst) {
    appkit::SoftwareUpdater updater;
    // The local pointer keeps the delegate alive. The updater's weak reference alone would expire,
    // and no question would be counted.
    auto refusing = std::make_shared<RefusingDelegate>();
    updater.delegate = refusing;
    updater.checkForUpdatesInBackground();
    updater.checkForUpdates(nullptr);
    // Background and user checks each ask once, and neither completes.
    EXPECT_EQ(refusing->asked, 2);
    EXPECT_EQ(updater.completedChecks(), 0);
}

}  // namespace
