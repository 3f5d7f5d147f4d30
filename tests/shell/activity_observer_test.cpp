// The process activity observer driven through the workspace's test hook: which notifications
// it reacts to, the order of callbacks, flag and log line on both edges, and the registry.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/GuiLog.h"
#include "platform/appkit/Workspace.h"
#include "shell/ProcessActivityObserver.h"
#include "tests/support/ScopedAppState.h"

namespace {

using appkit::WorkspaceNotification;

// The identifier the observer under test is built with. The expected log lines spell the same text
// out as literals, so a change here has to be made in those strings too.
constexpr const char* kEngine = "com.quillmere.Voxtrel-Engine";

// Each test gets a started observer and drives it with posted notifications, with no real
// application switching. appState is declared before observer, so the observer is destroyed first
// and the application state outlives it.
class ActivityObservers : public ::testing::Test {
protected:
    // Starting before any registration is fine because the tests add their callbacks afterwards
    // and still see them run: the registry is read when a notification arrives, not at start.
    void SetUp() override { observer.start(); }
    void TearDown() override { setDebugLogEnabled(false); }

    // What the debug log printed while the notification was delivered.
    static std::string post(WorkspaceNotification name, const std::optional<std::string>& bundleIdentifier) {
        // Logging is on just around the delivery and the capture starts before it, so the returned
        // text is what this one notification printed. An empty result therefore means that nothing
        // was logged.
        setDebugLogEnabled(true);
        testing::internal::CaptureStdout();
        appkit::Workspace::shared().postForTesting(name, bundleIdentifier);
        const std::string printed = testing::internal::GetCapturedStdout();
        setDebugLogEnabled(false);
        return printed;
    }

    // Registers an observer whose closures log their name and the flag as they see it.
    void addLogging(const std::string& name, bool active = true, bool deactive = true) {
        // The returned closure copies the name, because the parameter is gone by the time a
        // notification runs it. The edge can stay a plain pointer since the callers pass string
        // literals.
        auto say = [this, name](const char* edge) -> std::function<void()> {
            return [this, name, edge] {
                // The flag is read when the callback runs, not when it is registered. That is how
                // the expected lines reveal whether the flag changed before or after the
                // callbacks.
                guiLog(name + " " + edge + " " + (observer.processIsActive ? "active" : "inactive"));
            };
        };
        // An edge that is switched off is registered as an empty std::function, which the observer
        // has to test before calling.
        addActivityObserver(name, active ? say("on") : nullptr, deactive ? say("off") : nullptr);
    }

    vxtest::ScopedAppState appState{vxtest::atLaunch};
    ProcessActivityObserver observer{kEngine};
};

TEST_F(ActivityObservers, OtherApplicationsRunNothingAndPrintNothing) {
    int runs = 0;
    addActivityObserver("count", [&] { ++runs; }, [&] { ++runs; });
    // Three kinds of foreign sender: another identifier, an empty one, and none at all.
    for (const std::optional<std::string>& other :
         {std::optional<std::string>("com.example.Other"), std::optional<std::string>(""), std::optional<std::string>()}) {
        EXPECT_EQ(post(WorkspaceNotification::didActivateApplication, other), "");
        EXPECT_FALSE(observer.processIsActive);
        // Set by hand, since the foreign activation left it false. Without this, a deactivation
        // that was wrongly obeyed would clear a flag that is already clear and go unnoticed.
        observer.processIsActive = true;
        EXPECT_EQ(post(WorkspaceNotification::didDeactivateApplication, other), "");
        EXPECT_TRUE(observer.processIsActive);
        observer.processIsActive = false;
    }
    EXPECT_EQ(post(WorkspaceNotification::activeSpaceDidChange, std::nullopt), "");
    EXPECT_EQ(runs, 0);
}

TEST_F(ActivityObservers, CallbacksRunInOrderAroundTheFlagThenTheLine) {
    addLogging("A");
    addLogging("B");
    // Activation sets the flag before the callbacks; deactivation clears it after them.
    EXPECT_EQ(post(WorkspaceNotification::didActivateApplication, kEngine),
              "GUI:  - A on active\n"
              "GUI:  - B on active\n"
              "GUI:  - com.quillmere.Voxtrel-Engine - Active App START\n");
    EXPECT_TRUE(observer.processIsActive);
    // Both callbacks still print "active" here, and the flag reads false once the post has
    // returned, so it is cleared after the last callback.
    EXPECT_EQ(post(WorkspaceNotification::didDeactivateApplication, kEngine),
              "GUI:  - A off active\n"
              "GUI:  - B off active\n"
              "GUI:  - com.quillmere.Voxtrel-Engine - Active App END\n");
    EXPECT_FALSE(observer.processIsActive);
}

// Four registrations give three callback lines on either edge: the one with no closure for that
// edge drops out, and the others keep the order in which they were added.
TEST_F(ActivityObservers, MissingClosuresAreSkippedAndTheOthersRunInOrder) {
    addLogging("A");
    addLogging("no deactivate", true, false);
    addLogging("no activate", false, true);
    addLogging("B");
    EXPECT_EQ(post(WorkspaceNotification::didActivateApplication, kEngine),
              "GUI:  - A on active\n"
              "GUI:  - no deactivate on active\n"
              "GUI:  - B on active\n"
              "GUI:  - com.quillmere.Voxtrel-Engine - Active App START\n");
    EXPECT_EQ(post(WorkspaceNotification::didDeactivateApplication, kEngine),
              "GUI:  - A off active\n"
              "GUI:  - no activate off active\n"
              "GUI:  - B off active\n"
              "GUI:  - com.quillmere.Voxtrel-Engine - Active App END\n");
}

TEST_F(ActivityObservers, RegistrationsAreAppendedAndOneMadeDuringAnEdgeWaitsForTheNext) {
    std::vector<std::string> ran;
    addActivityObserver("first", nullptr, [&] {
        ran.push_back("first");
        // This appends to the registry while the observer is going through it, so the delivery
        // loop must stay valid when the container grows.
        addActivityObserver("late", nullptr, [&] { ran.push_back("late"); });
    });
    ASSERT_EQ(activityObservers().size(), 1u);
    EXPECT_EQ(activityObservers()[0]->id, "first");
    EXPECT_FALSE(activityObservers()[0]->callbackActive);

    appkit::Workspace::shared().postForTesting(WorkspaceNotification::didDeactivateApplication, kEngine);
    // The registry now holds two entries, yet just one callback ran: the late one was not called
    // on the edge that added it.
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    ASSERT_EQ(activityObservers().size(), 2u);
    EXPECT_EQ(activityObservers()[1]->id, "late");
}

TEST_F(ActivityObservers, StartingTwiceObservesOnceAndAnEndedObserverHearsNothing) {
    int runs = 0;
    addActivityObserver("count", [&] { ++runs; }, nullptr);
    // SetUp has already started this observer. If a second start subscribed again, the next
    // notification would count 2 instead of 1.
    observer.start();
    appkit::Workspace::shared().postForTesting(WorkspaceNotification::didActivateApplication, kEngine);
    EXPECT_EQ(runs, 1);
    {
        // This observer shares the identifier and the registry, so had it stayed subscribed after
        // the block, the next activation would add two runs and the count would be 3, not 2.
        ProcessActivityObserver other(kEngine);
        other.start();
    }
    appkit::Workspace::shared().postForTesting(WorkspaceNotification::didActivateApplication, kEngine);
    EXPECT_EQ(runs, 2);
}

}  // namespace
