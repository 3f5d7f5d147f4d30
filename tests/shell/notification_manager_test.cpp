// The notification manager on an in-memory centre with a fake clock: replacing, the one removal
// timer, posting with callbacks, device offers and their activation (against the engine
// stand-in), and the preset-loading notice.
#include <gtest/gtest.h>

#include "engine/PresetLoader.h"
#include "model/ChannelRouting.h"
#include "model/GuiLog.h"
#include "tests/shell/NotificationTestSupport.h"

using namespace notificationtest;
using appkit::NotificationActivationType;

namespace {

constexpr auto kButton = NotificationActivationType::actionButtonClicked;
constexpr auto kBody = NotificationActivationType::contentsClicked;

// Sets the title and nothing else, so in the replacement test two notifications can match by title
// only.
UserNotification titled(const std::string& title) {
    UserNotification n;
    n.title = title;
    return n;
}

// The update notification: an action title, but no button shown.
UserNotification updateNotice() {
    UserNotification n;
    n.title = "Voxtrel Update Detected 2.0";
    n.informativeText = "This update will automatically install during silence or on quit";
    n.actionButtonTitle = "Ignore";
    n.privateValues.emplace(kShowsButtonsKey, false);
    return n;
}

class Notifications : public NotificationTest {};

}  // namespace

// Covers three things in turn: replacement by title, the single shared timer, and removal by hand
// before the timer is due.
TEST_F(Notifications, OneTimerRemovesEveryNotificationAndASameTitleReplacesTheOlder) {
    manager->show(titled("Same"), 10);
    manager->show(titled(""), 10);
    // A copy of the list, so the older notifications can still be compared after the centre has
    // replaced them.
    const auto older = center.deliveredNotifications();
    manager->show(titled("Same"), 10);
    manager->show(titled(""), 10);  // two missing titles are the same title
    EXPECT_EQ(titles(), (std::vector<std::string>{"Same", ""}));
    // The titles are equal but the notifications are not, so the entry really is the newer one and
    // the second show was not just ignored.
    EXPECT_NE(center.deliveredNotifications()[0], older[0]);

    // A 2 s notice, then within a second a 3 s offer: both go when the offer's timer fires.
    manager->removeAllDeliveredNotifications();
    // The notice at 0 s would be due at 2 s. The offer at 0.5 s restarts the timer for 3 s, so it
    // is due at 3.5 s. At 3.4 s both are still there, the notice past its own time, and the last
    // 0.1 s removes both.
    manager->showPresetLoadingNotice("Live");
    main.advance(0.5);
    offer("out0", "Desk Speakers");
    main.advance(2.9);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Preset Loading...", "Desk Speakers Detected"}));
    main.advance(0.1);
    EXPECT_TRUE(titles().empty());
    EXPECT_FALSE(manager->notificationTimer);

    manager->show(titled("Gone early"), 5);
    // Keeps its own hold on the timer, so that its validity can be checked once the manager has
    // let go of it.
    const auto timer = manager->notificationTimer;
    manager->removeAllDeliveredNotifications();
    EXPECT_FALSE(manager->notificationTimer);
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(titles().empty());
    // Removing the notifications leaves the manager as the centre's delegate, so it still hears of
    // later activations.
    EXPECT_EQ(center.delegate.lock(), manager);
}

// The first and second posts have the same title and texts, so only the identity of each
// notification can tell their callbacks apart.
TEST_F(Notifications, PostedNotificationsShowTheirButtonAndFireTheirOwnCallbackOnce) {
    std::vector<std::string> fired;
    manager->post("Update", std::string("Twice the same texts"), std::string("Open"), 10, [&] { fired.push_back("first"); });
    // The newest notification is last in the list, so back() taken right after each post is the
    // one just posted.
    const auto first = center.deliveredNotifications().back();
    manager->post("Other", std::nullopt, std::nullopt, 10, [&] { fired.push_back("no button"); });
    const auto noButton = center.deliveredNotifications().back();
    manager->post("Update", std::string("Twice the same texts"), std::string("Open"), 10, [&] { fired.push_back("second"); });
    const auto second = center.deliveredNotifications().back();

    EXPECT_TRUE(second.hasActionButton);
    EXPECT_EQ(second.actionButtonTitle, "Open");
    EXPECT_EQ(second.informativeText, "Twice the same texts");
    EXPECT_EQ(second.privateValues, (decltype(second.privateValues){{"_showsButtons", true}}));
    EXPECT_FALSE(noButton.hasActionButton);
    EXPECT_EQ(noButton.informativeText, "");
    EXPECT_EQ(noButton.privateValues, (decltype(noButton.privateValues){{"_showsButtons", false}}));
    // All three callbacks are still held, although the second post replaced the first on display.
    ASSERT_EQ(notificationCallbacks().size(), 3u);

    devicetest::LogCapture log;
    // Clicking the body counts like the button when there is an action title. The callback is
    // dropped once it has fired, so of the three only the one without a button is left at the end.
    center.activateForTesting(second, kBody);
    center.activateForTesting(second, kButton);    // fired already: nothing more
    center.activateForTesting(noButton, kBody);    // no action title: nothing at all
    center.activateForTesting(first, kButton);     // replaced by the second, but still its own
    EXPECT_EQ(fired, (std::vector<std::string>{"second", "first"}));
    ASSERT_EQ(notificationCallbacks().size(), 1u);
    EXPECT_EQ(notificationCallbacks()[0]->notification, noButton);
    // One line for each callback that was used up: the second's and the first's.
    EXPECT_EQ(log.count("notificiation deinit"), 2u);
    // Four activations but three lines: two for the second and one for the first. The one without
    // an action title adds none.
    EXPECT_EQ(log.count("User action: Device detect switch pressed"), 3u);
}

// One activation: what is clicked, how, and how long after the offer. The strings in activated are
// matched by name in the test, where anything other than "offer" or "update" means the other
// notification.
struct OfferCase {
    const char* name;
    double after;            // seconds after the offer
    const char* activated;   // "offer", "update" or "other"
    NotificationActivationType activation;
    bool switches;
    // Lets the test framework print a case by its name instead of its raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const OfferCase& c) { return out << c.name; }
};

class OfferActivation : public NotificationTest, public ::testing::WithParamInterface<OfferCase> {
protected:
    // Devices take their UIDs from their position in this list, so "Desk Speakers" is "out0".
    OfferActivation() : NotificationTest({"Desk Speakers"}) {}
};

// Three notifications are posted and one of them is activated after the given time. Keeping copies
// of all three allows an activation even when the timer has already removed them, as in the 25 s
// case.
TEST_P(OfferActivation, OnlyTheOffersOwnNotificationWithinTwentySecondsSwitches) {
    const auto& c = GetParam();
    runLive();
    const auto offered = offer("out0", "Desk Speakers");
    manager->show(updateNotice(), 10);
    const auto update = center.deliveredNotifications().back();
    manager->post("Other", std::nullopt, std::string("Open"), 10, nullptr);
    const auto other = center.deliveredNotifications().back();
    // The two later notifications must not disturb the pending offer.
    EXPECT_EQ(manager->deviceToSwithTo, "out0");
    main.advance(c.after);

    const std::string which = c.activated;
    center.activateForTesting(which == "offer" ? offered : which == "update" ? update : other, c.activation);
    if (c.switches) {
        ASSERT_TRUE(switchedTo("out0"));
        // The same preset, still "live", has moved to the offered output, rather than another
        // preset being chosen. Its routing is the one a layout gets when no routing is given.
        const auto preset = currentPreset();
        EXPECT_EQ(preset->id, "live");
        EXPECT_EQ(preset->associatedOutputName, "Desk Speakers");
        EXPECT_EQ(preset->associatedChannelLayout->routing, ChannelRouting::initWithRouting(std::nullopt)->routing);
        EXPECT_EQ(globalPresets()[0], preset);
        EXPECT_EQ(noticesFor("Live"), 1);
    } else {
        // A switch would take a while to show, so the engine is left to settle before checking
        // that none happened.
        settleEngine();
        EXPECT_EQ(noticesFor("Live"), 0);
        EXPECT_EQ(currentPreset()->associatedOutputUID, "builtin");
        EXPECT_EQ(enginePreset()->associatedOutputUID, "builtin");
    }
    // Only time ends an offer. After a switch at 5 s the UID is still set, and at 25 s it is gone
    // whether or not anything was activated.
    EXPECT_EQ(manager->deviceToSwithTo, c.after < 20 ? std::optional<std::string>("out0") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Notifications, OfferActivation,
                         ::testing::Values(OfferCase{"SwitchAt5s", 5, "offer", kButton, true},
                                           OfferCase{"BodyAt5s", 5, "offer", kBody, true},
                                           OfferCase{"SwitchAt25s", 25, "offer", kButton, false},
                                           OfferCase{"UpdateNotificationDuringTheOffer", 1, "update", kBody, false},
                                           OfferCase{"OtherNotificationsButtonDuringTheOffer", 1, "other", kButton, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class Offers : public NotificationTest {
protected:
    // The positions give out0 to out3. Two names are longer than nineteen characters and have a
    // combined character in them, one is exactly nineteen, and one is shorter.
    Offers()
        : NotificationTest({"Desk Speakers", "Cafe\u0301 Studio Monitors XL", "Living Room Speake\U0001F469\u200D\U0001F3A4 Front",
                            "Nineteen characters"}) {}
};

// Characters are counted as a reader sees them, not as bytes or code points. In the first case the
// accented e is the fourth character and the r of "Monitor" the nineteenth, so "s XL" is cut. In
// the second the emoji is itself the nineteenth and is kept whole.
TEST_F(Offers, TheNameIsKeptToNineteenCharactersWithoutSplittingOne) {
    runLive();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"out1", "Cafe\u0301 Studio Monitor"},                       // e and its accent are one character
        {"out2", "Living Room Speake\U0001F469\u200D\U0001F3A4"},  // so is a joined emoji
        {"out3", "Nineteen characters"},
        {"out0", "Desk Speakers"},
    };
    for (const auto& [uid, kept] : cases) {
        SCOPED_TRACE(uid);
        // The offer is made with the name "any", yet the device's own name is expected below: the
        // stored name is looked up by UID and not taken from the offer.
        center.activateForTesting(offer(uid, "any"), kButton);
        ASSERT_TRUE(switchedTo(uid));
        EXPECT_EQ(currentPreset()->associatedOutputName, kept);
        EXPECT_EQ(enginePreset()->associatedOutputName, kept);
    }
}

// The first offer runs from 0 to 20 s and the second from 10 to 30 s. At 21 s the end of the first
// must not have cleared the second, and clicking the expired one must not switch to the device now
// on offer.
TEST_F(Offers, EachOfferKeepsItsOwnTwentySeconds) {
    runLive();
    const auto first = offer("out0", "Desk Speakers");
    main.advance(10);
    const auto second = offer("out3", "Nineteen characters");
    main.advance(11);  // the first has expired, the second has 9 s to go
    EXPECT_EQ(manager->deviceToSwithTo, "out3");
    center.activateForTesting(first, kButton);
    settleEngine();
    EXPECT_EQ(noticesFor("Live"), 0);
    center.activateForTesting(second, kButton);
    ASSERT_TRUE(switchedTo("out3"));
    // Brings the clock to 30 s, when the second offer ends too.
    main.advance(9);
    EXPECT_EQ(manager->deviceToSwithTo, std::nullopt);
}

// The click at 19.5 s is in time, but the engine's answer is held back until 20.5 s. The offer
// must therefore still be valid when the fetch returns, not just at the click.
TEST_F(Offers, AnOfferThatExpiresWhileTheEnginesPresetIsFetchedSwitchesNothing) {
    runLive();
    const auto offered = offer("out0", "Desk Speakers");
    main.advance(19.5);
    link->standin().hold(true);
    center.activateForTesting(offered, kButton);
    main.advance(1);
    // Compared by identity: the fetched preset is a new object, which shows that the answer has
    // arrived even though its output is unchanged.
    const auto before = currentPreset();
    link->standin().hold(false);
    ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return currentPreset() != before; }));  // the fetch came back
    settleEngine();
    EXPECT_EQ(noticesFor("Live"), 0);
    EXPECT_EQ(currentPreset()->associatedOutputUID, "builtin");
}

// The refusal arrives some time after the click, hence the wait for the alert. The output's UID
// and name must both stay, so that no half-made switch is left in the preset.
TEST_F(Offers, ASwitchDuringARecordingIsRefusedAndLeavesThePresetAlone) {
    runLive();
    sharedEngineConnection()->setNumberOfRecorders(1);
    center.activateForTesting(offer("out1", "Cafe\u0301 Studio Monitors XL"), kButton);
    ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return !alerts->shown().empty(); }));
    EXPECT_EQ(alerts->shown()[0].messageText, kRecordingRefusalText);
    settleEngine();
    EXPECT_EQ(currentPreset()->associatedOutputUID, "builtin");
    EXPECT_EQ(currentPreset()->associatedOutputName, "Built-in Output");
    EXPECT_EQ(enginePreset()->associatedOutputUID, "builtin");
    EXPECT_EQ(noticesFor("Live"), 0);
}

// Two conditions must both hold, a hidden window and a preset other than the default. Each of the
// first two cases breaks just one of them.
TEST_F(Notifications, ThePresetLoadingNoticeShowsOnlyWhileTheWindowIsHiddenAndNotForTheDefaultPreset) {
    struct Case {
        std::string preset;
        bool windowVisible;
        bool shown;
    };
    for (const auto& c : {Case{std::string(kDefaultPresetName), false, false}, Case{"Live", true, false},
                          Case{"Live", false, true}}) {
        SCOPED_TRACE(c.preset + (c.windowVisible ? " with the window" : ""));
        // The counter adds up over the cases, so it starts again from zero for each.
        flashes = 0;
        windowVisible = c.windowVisible;
        manager->showPresetLoadingNotice(c.preset);
        EXPECT_EQ(flashes, c.shown ? 1 : 0);
        ASSERT_EQ(center.deliveredNotifications().size(), c.shown ? 1u : 0u);
        // Nothing was delivered in these cases, so there is no first notification to look at.
        if (!c.shown) continue;
        const auto& notice = center.deliveredNotifications()[0];
        EXPECT_EQ(notice.title, "Preset Loading...");
        EXPECT_EQ(notice.informativeText, "Switching to preset: Live");
        EXPECT_FALSE(notice.hasActionButton);
        EXPECT_EQ(notice.privateValues, (decltype(notice.privateValues){{"_showsButtons", false}}));
        // The notice lasts 2 s: it is still there at 1.9 s and gone at 2.0 s.
        main.advance(1.9);
        EXPECT_EQ(center.deliveredNotifications().size(), 1u);
        main.advance(0.1);
        EXPECT_TRUE(center.deliveredNotifications().empty());
    }
}
