// The status item manager: the icon each engine report leads to in both styles, the clipping
// hold, the animation and its rate, the quit for a waiting update, the click routing, the flash
// and the settings the preferences menu applies.
#include <cmath>
#include <limits>

#include "StatusItemTestSupport.h"
#include "model/SettingsVocabulary.h"
#include "tests/support/ScopedHome.h"

using namespace statustest;
using T = EngineWritesTypes;

namespace {

// Drives the status item manager with engine reports, clicks, stored settings and a clock that
// moves only by main.advance, then compares the icon, the state and the calls made on the window
// and the menu. A typical test stores its settings first, calls setUpStatusItem, sends reports or
// clicks, and pumps or advances the main queue before it looks. take() hands over the calls noted
// since the last take(), so each comparison covers one action. The style, the volume and the
// engine connection are shared beyond one manager, which is why tests that loop over styles set
// them back by hand.
class StatusItem : public StatusItemTest {};

// One report and the menuItemImage expected after it in each style. The numbers index the images
// list of the test below: coloured 1 is "Healthy Signal", spartan 3 is "statusImage".
struct IconStep {
    const char* event;
    std::function<void(StatusItem&)> act;
    int spartan;
    int coloured;
};

}  // namespace

// Other listeners may be registered at the same centre, so the names are gathered only from
// registrations whose listener is this manager. The comparison is on the ordered list: a message
// added, dropped or moved fails it.
TEST_F(StatusItem, RegistersItsSevenMessagesInOrderWithEmptyIds) {
    setUpStatusItem();
    std::vector<std::string> names;
    for (const auto& registration : sharedIPCNotificationManager().IPCListeners()) {
        if (registration->listener.get() == &manager()) names.emplace_back(rawValue(registration->listenType));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Engine.SampleRate.Change", "Preset.Load.Response", "Engine.Silence",
                                               "Plugin.Recorder.Start.Response", "Plugin.Recorder.Stop.Response",
                                               "Engine.Clipping", "OutputDeviceVolume.Value"}));
    EXPECT_EQ(manager().associatedPluginID(), "");
    EXPECT_EQ(manager().associatedPresetID(), "");
    // A message for a stage is not the item's.
    auto staged = std::make_shared<MessageDataClass>("Engine.Clipping", archived(fnd::Value(true)));
    staged->associatedPluginID = "stage";
    // Steps past the clipping hold, so that only the stage's id can explain a state that stays
    // false.
    main.advance(2);
    sharedEngineConnection()->receiveEngineData(*archivedMessageData(staged));
    main.pump();
    EXPECT_FALSE(manager().clippingState);
}

// The steps build on each other and cannot be reordered freely. Ending a clip leads the coloured
// style to 1 even though the last silence report said silent, and with two recordings started the
// first stop leaves the icon at 2; it takes the second stop to leave it.
TEST_F(StatusItem, ShowsTheIconOfEachReportInBothStyles) {
    // Clipping changes are held for a second: each step starts later than that.
    const std::vector<IconStep> steps = {
        {"style applied", [](StatusItem& t) { t.manager().applyStatusStyleImage(); }, 3, 0},
        {"sound", [](StatusItem& t) { t.silence(false); }, 3, 1},
        {"silence", [](StatusItem& t) { t.silence(true); }, 3, 0},
        {"clipping", [](StatusItem& t) { t.clipping(true); }, 2, 2},
        {"clipping ends", [](StatusItem& t) { t.clipping(false); }, 3, 1},
        {"recording starts", [](StatusItem& t) { t.deliver(T::pluginRecorderStartResponse); }, 2, 2},
        {"recording stops", [](StatusItem& t) { t.deliver(T::pluginRecorderStopResponse); }, 3, 1},
        {"first of two starts", [](StatusItem& t) { t.deliver(T::pluginRecorderStartResponse); }, 2, 2},
        {"second starts", [](StatusItem& t) { t.deliver(T::pluginRecorderStartResponse); }, 2, 2},
        {"one of two stops", [](StatusItem& t) { t.deliver(T::pluginRecorderStopResponse); }, 2, 2},
        {"the last stops", [](StatusItem& t) { t.deliver(T::pluginRecorderStopResponse); }, 3, 1},
    };
    const std::vector<std::string> images = {"NoSignal", "Healthy Signal", "statusBarSoundMeter Peak", "statusImage"};
    for (const bool coloured : {false, true}) {
        SCOPED_TRACE(coloured ? "coloured" : "spartan");
        // The recorder count lives in the shared connection, not in the manager. A count left over
        // from the first style would keep the icon at 2 after the last stop.
        sharedEngineConnection()->setNumberOfRecorders(0);
        // The stored style is applied when it differs from the current one, so both passes start
        // from spartan: the first finds nothing to change, the second switches to coloured.
        currentStatusStyle() = statusStyle::spartan;
        setSetting("Status Item Style", fnd::Value(std::string(coloured ? "coloured" : "spartan")));
        setUpStatusItem();
        // A new spartan manager stands at 1 while the item already shows "statusImage", which is
        // entry 3 of the list. Number and picture agree from the first step on, when the style is
        // applied explicitly.
        EXPECT_EQ(manager().menuItemImage, coloured ? 0 : 1) << "created";
        EXPECT_EQ(shownImage(), coloured ? "NoSignal" : "statusImage");
        for (const auto& step : steps) {
            main.advance(1.5);
            step.act(*this);
            const int expected = coloured ? step.coloured : step.spartan;
            EXPECT_EQ(manager().menuItemImage, expected) << step.event;
            EXPECT_EQ(shownImage(), images[expected]) << step.event;
        }
    }
}

// engineIsSilent starts true, so the sound report sent during the recording would turn it false if
// it were heard. The same report sent after the stop does turn it false, which shows that the
// recording alone held it back.
TEST_F(StatusItem, SilenceReportsPauseWhileARecordingRuns) {
    setUpStatusItem();
    deliver(T::pluginRecorderStartResponse);
    EXPECT_FALSE(manager().engineIsSilentNotification());
    silence(false);
    EXPECT_TRUE(manager().engineIsSilent);
    deliver(T::pluginRecorderStopResponse);
    ASSERT_TRUE(manager().engineIsSilentNotification());
    silence(false);
    EXPECT_FALSE(manager().engineIsSilent);
}

// Two kinds of bad input are told apart. A silence or volume report that cannot be read leaves the
// state as it was, while a clipping report whose parameter decodes to something other than a Bool
// counts as false and can end a clip.
TEST_F(StatusItem, IgnoresReportsWithoutADecodableParameter) {
    setSetting("Status Item Style", fnd::Value(std::string("coloured")));
    setSetting("Status Image Text", fnd::Value(fnd::Array{fnd::Value(std::string("volume"))}));
    setUpStatusItem();
    main.advance(2);
    deliver(T::engineSilence);                                         // no parameter
    deliver(T::engineSilence, archived(fnd::Value(std::string("no"))));  // no Bool
    deliver(T::engineSilence, fnd::Data{1, 2, 3});                     // no archive
    // Still the starting value. In the coloured style a report wrongly taken as sound would also
    // show as icon 1 instead of 0.
    EXPECT_TRUE(manager().engineIsSilent);
    EXPECT_EQ(manager().menuItemImage, 0);
    deliver(T::engineClipping);
    EXPECT_FALSE(manager().clippingState);
    deliver(T::engineClipping, archived(fnd::Value(std::int64_t{1})));  // the number 1 is true
    EXPECT_TRUE(manager().clippingState);
    // Without this step the next report would fall within the hold after the change to true, and
    // the state would stay true whatever the parameter.
    main.advance(2);
    deliver(T::engineClipping, archived(fnd::Value(std::string("yes"))));  // not a Bool: false
    EXPECT_FALSE(manager().clippingState);

    // A volume report carries the device first and the level second. With the level missing or not
    // a number the volume keeps its 1.0.
    const auto uid = archived(fnd::Value(std::string("another device")));
    deliver(T::deviceVolume, uid);  // no level
    deliver(T::deviceVolume, uid, archived(fnd::Value(std::string("loud"))));
    EXPECT_EQ(statusVolume(), 1.0f);
    deliver(T::deviceVolume, uid, archived(fnd::Value(0.5)));  // whichever device it names
    EXPECT_EQ(statusVolume(), 0.5f);
}

// Timeline: the change at 1.5 s is taken; the reports at 2.0 s and 2.5 s come 0.5 s and exactly 1
// s later and are dropped; the one at 2.51 s is taken. The hold is therefore "more than one
// second", and a dropped report does not restart it.
TEST_F(StatusItem, HoldsClippingChangesForMoreThanASecond) {
    setUpStatusItem();
    main.advance(1.5);
    clipping(true);
    EXPECT_EQ(manager().menuItemImage, 2);
    main.advance(0.5);
    clipping(false);  // dropped, not deferred
    main.advance(0.5);
    // Half a second after the dropped report nothing has caught up by itself: ending the clip
    // needs a new report.
    EXPECT_TRUE(manager().clippingState);
    clipping(false);  // exactly one second after: still dropped
    EXPECT_EQ(manager().menuItemImage, 2);
    main.advance(0.01);
    clipping(false);
    EXPECT_FALSE(manager().clippingState);
    EXPECT_EQ(manager().menuItemImage, 3);
}

// The timer starts on a change from silence to sound. Since animationRunning is true from the
// start, a silence report has to clear it before a sound report can start anything.
TEST_F(StatusItem, AnimatesTheSpartanIconOnlyWhileSoundPlays) {
    setUpStatusItem();
    silence(false);  // animationRunning starts true: sound alone starts nothing
    EXPECT_FALSE(manager().animateTimer);
    silence(true);
    silence(false);
    ASSERT_TRUE(manager().animateTimer);
    // The default rate of four frames a second: 1 / 4 = 0.25 s.
    EXPECT_DOUBLE_EQ(manager().animateTimer->timeInterval(), 0.25);
    // Each advance equals one interval, so it shows exactly one frame; nine of them cover frames 0
    // to 8.
    for (int frame = 0; frame <= 8; ++frame) {
        main.advance(0.25);
        EXPECT_EQ(shownImage(), "Animate " + std::to_string(frame));
        EXPECT_TRUE(view->icon->isTemplate());
    }
    main.advance(0.25);
    EXPECT_EQ(shownImage(), "Animate 0");  // 8 is followed by 0

    silence(true);
    EXPECT_FALSE(manager().animateTimer);
    // Starts the timer directly, past the check for sound. The second that follows spans four
    // intervals at the default rate, yet neither the image nor the frame moves.
    manager().restartStatusAnimation();  // a running timer does nothing while the engine is silent
    main.advance(1);
    EXPECT_EQ(shownImage(), "Animate 0");
    // currentFrame is the frame to show next: with "Animate 0" on screen it is already 1.
    EXPECT_EQ(manager().currentFrame, 1);
}

// Each pass leaves one obstacle: coloured has the animation setting on, spartan has it off. A
// timer in either pass means that this one condition is no longer checked.
TEST_F(StatusItem, NeverAnimatesTheColouredStyleNorWithAnimationOff) {
    for (const char* style : {"coloured", "spartan"}) {
        SCOPED_TRACE(style);
        setSetting("Status Item Style", fnd::Value(std::string(style)));
        setSetting("Status Image Animates", fnd::Value(std::string(style) == "coloured"));
        currentStatusStyle() = statusStyle::spartan;
        setUpStatusItem();
        // Silence followed by sound is the sequence that does start the timer for an animated
        // spartan icon, so a missing timer here comes from the style or the setting.
        silence(true);
        silence(false);
        manager().updateStatusSampleRate();
        EXPECT_FALSE(manager().animateTimer);
        main.advance(2);
        EXPECT_EQ(shownImage(), std::string(style) == "coloured" ? "Healthy Signal" : "statusImage");
    }
}

// The interval is the inverse of the rate: a stored 8 gives 0.125 s. Zero, a negative, an
// infinite, a not-a-number or a non-numeric value has no usable inverse as an interval and falls
// back to 4, that is 0.25 s.
TEST_F(StatusItem, AnimationRateIsAPositiveFiniteNumberOrFour) {
    const std::vector<std::pair<fnd::Value, double>> rows = {
        {fnd::Value(2.0), 2.0},
        {fnd::Value(std::int64_t{8}), 8.0},
        {fnd::Value(0.0), 4.0},
        {fnd::Value(-3.0), 4.0},
        {fnd::Value(std::numeric_limits<double>::infinity()), 4.0},
        {fnd::Value(std::numeric_limits<double>::quiet_NaN()), 4.0},
        {fnd::Value(std::string("fast")), 4.0},
    };
    for (const auto& [stored, rate] : rows) {
        setSetting("statusBarAnimationRate", stored);
        // The manager is set up again for every row, after the setting is stored, because the rate
        // is expected on a newly made manager.
        setUpStatusItem();
        EXPECT_EQ(manager().statusBarAnimationRate, rate);
        manager().restartStatusAnimation();
        ASSERT_TRUE(manager().animateTimer);
        EXPECT_DOUBLE_EQ(manager().animateTimer->timeInterval(), 1 / rate);
    }
    // Saving the settings writes the manager's rate back.
    installStatusItemServices();
    // Set after the services are installed, so getting 5 back shows that they ask the manager at
    // the time of the call and keep no earlier copy.
    manager().statusBarAnimationRate = 5;
    EXPECT_EQ(settingsNeighbours().statusBarAnimationRate(), 5);
}

// Quiet time counts from the last sound report, here at 0 s. The silence report at 3 s is too
// early, and at 13 s the time is long past, but the quit still waits for the next silence report:
// elapsed time alone triggers nothing.
TEST_F(StatusItem, QuitsForAWaitingUpdateOnlyOnASilenceReportAfterThreeQuietSeconds) {
    setUpStatusItem();
    updateInstallsOnQuit() = true;
    silence(false);
    main.advance(3);
    silence(true);  // three seconds exactly: not yet
    EXPECT_TRUE(quits.empty());
    main.advance(10);  // no report: nothing quits
    EXPECT_TRUE(quits.empty());
    silence(true);
    EXPECT_EQ(quits, std::vector<std::string>{"Quit to allow update"});

    updateInstallsOnQuit() = false;
    // The same report under the same quiet time, now without a waiting update. The list of quits
    // is not emptied in between, so its size must stay at 1.
    silence(true);
    EXPECT_EQ(quits.size(), 1u);
}

// The route is a plain function of tray, event and keys, so this needs neither a manager nor the
// fixture. Option opens the menu when held alone; together with Shift the click goes to the window
// again.
TEST(StatusClickRoutes, EachTrayHasItsOwnRowSet) {
    using E = appkit::EventType;
    using R = StatusClickRoute;
    using appkit::TrayKind;
    const auto option = appkit::kEventModifierFlagOption, control = appkit::kEventModifierFlagControl;
    const auto shift = appkit::kEventModifierFlagShift, command = appkit::kEventModifierFlagCommand;
    // Two result columns serve three tray kinds: having no tray is expected to route exactly as
    // xembed does.
    struct Row {
        E event;
        appkit::EventModifierFlags flags;
        R xembed;          // the whole table: the tray reports the keys held
        R statusNotifier;  // the host owns the menu; its left click never carries keys
    };
    const std::vector<Row> rows = {
        {E::leftMouseDown, 0, R::openWindow, R::toggleWindow},
        {E::leftMouseDown, option, R::showMenu, R::toggleWindow},
        {E::leftMouseDown, option | shift, R::openWindow, R::toggleWindow},
        {E::leftMouseDown, control, R::openWindow, R::toggleWindow},  // the window path shows the menu
        {E::leftMouseDown, command, R::openWindow, R::toggleWindow},
        {E::rightMouseDown, 0, R::showMenu, R::nothing},
        {E::rightMouseDown, option, R::showMenu, R::nothing},
        {E::leftMouseUp, 0, R::nothing, R::nothing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.event)) + " flags " + std::to_string(row.flags));
        EXPECT_EQ(statusClickRoute(TrayKind::xembed, row.event, row.flags), row.xembed);
        EXPECT_EQ(statusClickRoute(TrayKind::none, row.event, row.flags), row.xembed);  // the no-tray window path
        EXPECT_EQ(statusClickRoute(TrayKind::statusNotifier, row.event, row.flags), row.statusNotifier);
    }
}

// Follows a click from the tray item to the calls it ends in. The window hangs below the item:
// with the item at y 878 and a window 300 high, its frame starts at 878 - 300 = 578, and x is the
// item's own 1400.
TEST_F(StatusItem, RoutesClicksToTheWindowOrTheMenu) {
    using K = appkit::StatusBarClickKind;
    const auto option = appkit::kEventModifierFlagOption, control = appkit::kEventModifierFlagControl;
    const std::vector<std::string> window = {"frame 1400 578 200 300", "makeKeyAndOrderFront"};
    // The window is made transparent before the menu opens. The Control-left row lacks "tooltip
    // closed" because it reaches the menu through the window path.
    const std::vector<std::string> menu = {"alpha 0", "tooltip closed", "menu Status Item Menu"};
    struct Row {
        const char* click;
        K kind;
        appkit::EventModifierFlags flags;
        std::vector<std::string> calls;
    };
    // An XEmbed tray reports the keys held.
    const std::vector<Row> rows = {
        {"right", K::right, 0, menu},
        {"Option-left", K::left, option, menu},
        {"Control-left: the menu through the window path", K::left, control, {"alpha 0", "menu Status Item Menu"}},
        {"Option+Shift-left", K::left, option | appkit::kEventModifierFlagShift, window},
        {"Command-left", K::left, appkit::kEventModifierFlagCommand, window},
        {"plain left", K::left, 0, window},
        {"double", K::doubleClick, 0, window},
        {"middle: no current event", K::middle, 0, {}},
        {"unknown: no current event", K::unknown, 0, {}},
    };
    setUpStatusItem();
    item->kind = appkit::TrayKind::xembed;
    item->frame = fnd::Rect{1400, 878, 22, 22};
    for (const auto& row : rows) {
        modifiers = row.flags;
        item->deliverClick({row.kind, row.flags, fnd::Point{1410, 890}});
        // The effects of a click are queued on the main queue; without the pump, take() would find
        // nothing and the calls would turn up in the next row.
        main.pump();
        EXPECT_EQ(take(), row.calls) << row.click;
    }
    // The item's own frame wins over the click point, which was 1410, 890 in every row.
    EXPECT_EQ(statusItemOrigin(), (fnd::Point{1400, 878}));

    // A visible window is ordered out before the menu shows.
    windowVisible = true;
    modifiers = 0;
    item->deliverClick({K::right, 0, std::nullopt});
    main.pump();
    EXPECT_EQ(take(), (std::vector<std::string>{"alpha 0", "orderOut", "tooltip closed", "menu Status Item Menu"}));

    // A StatusNotifier host: its left click opens and closes the window, whatever keys the
    // keyboard holds; its context click is the host's menu, not ours.
    item->kind = appkit::TrayKind::statusNotifier;
    item->frame.reset();  // such a host never tells where the item is
    // With no frame known, the click point stands in for the item: y is 890 - 300 = 590.
    const std::vector<std::string> underClick = {"frame 1300 590 200 300", "makeKeyAndOrderFront"};
    // The keys are set on the keyboard only, while the click itself carries none. Control and
    // Option would lead to the menu on an XEmbed tray; here they must change nothing.
    for (const auto flags : {appkit::EventModifierFlags(0), control, option}) {
        modifiers = flags;
        windowVisible = false;
        item->deliverClick({K::left, 0, fnd::Point{1300, 890}});
        main.pump();
        EXPECT_EQ(take(), underClick) << flags;
        windowVisible = true;
        item->deliverClick({K::left, 0, fnd::Point{1300, 890}});
        main.pump();
        EXPECT_EQ(take(), std::vector<std::string>{"orderOut"}) << flags;
    }
    item->deliverClick({K::right, 0, fnd::Point{1300, 890}});
    main.pump();
    EXPECT_TRUE(take().empty());
}

// The host asks for the menu through the statusMenu callback. What it gets depends on whether
// makePreferencesPopUp has been supplied by then, so the callback must look it up on each request
// and not when it is installed.
TEST_F(StatusItem, TheStatusMenuOfAHostThatOwnsMenusIsMadeAfreshEachTime) {
    installStatusItemServices();
    ASSERT_TRUE(item->statusMenu);
    // Before the menus are there: the quit item alone, sent to the application.
    auto first = item->statusMenu();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "Status Item Menu");
    ASSERT_EQ(first->numberOfItems(), 1);
    EXPECT_EQ(first->itemAtIndex(0)->title(), "Quit");
    EXPECT_EQ(first->itemAtIndex(0)->action(), "quitApp:");
    EXPECT_FALSE(first->itemAtIndex(0)->hasTarget());
    // The first menu is still held here, so a second one cannot reuse its address: different
    // pointers do mean a new menu.
    EXPECT_NE(item->statusMenu(), first);

    // Then the menus' own, with the title.
    std::vector<std::string> titles;
    shellNeighbours().makePreferencesPopUp = [&](const std::string& title) {
        titles.push_back(title);
        return std::make_shared<appkit::Menu>(title);
    };
    // The supplied menu is passed on as it is: it is empty, and no quit item is added to it.
    EXPECT_EQ(item->statusMenu()->numberOfItems(), 0);
    EXPECT_EQ(titles, std::vector<std::string>{"Status Item Menu"});
}

TEST_F(StatusItem, OpensTheWindowUnderThePointerWhenTheTrayHidesTheItemsPlace) {
    setUpStatusItem();
    // The answer for selector 13 becomes the window's width, 320 in place of the 200 seen
    // elsewhere. The height stays 300, so a click at 300, 700 puts the frame at 300, 400.
    settingsNeighbours().elementSize = [](int selector) { return selector == 13 ? 320.0 : 0.0; };
    item->deliverClick({appkit::StatusBarClickKind::left, 0, fnd::Point{300, 700}});
    main.pump();
    EXPECT_EQ(take(), (std::vector<std::string>{"frame 300 400 320 300", "makeKeyAndOrderFront"}));
    EXPECT_EQ(statusItemOrigin(), (fnd::Point{300, 700}));

    // The action without any current event.
    appkit::setCurrentEventType(std::nullopt);
    // Routing depends on the current event's type. With none set, the action neither opens the
    // window nor shows the menu.
    manager().openStatusBarMenu(nullptr);
    main.pump();
    EXPECT_TRUE(take().empty());
}

// A flash borrows the highlight that an open menu also uses. It must not start when something is
// already shown, because its end would switch off a highlight it does not own.
TEST_F(StatusItem, FlashesForFourTenthsOfASecondUnlessTheItemShowsSomethingAlready) {
    setUpStatusItem();
    manager().flashStatusItem();
    EXPECT_TRUE(view->highlightState);
    main.advance(0.39);
    EXPECT_TRUE(view->highlightState);
    main.advance(0.01);
    EXPECT_FALSE(view->highlightState);

    view->setHighlighted(true);  // a menu hangs under the item
    manager().flashStatusItem();
    // Well past the 0.4 s of a flash: had one started, its end would have cleared the menu's
    // highlight by now.
    main.advance(1);
    EXPECT_TRUE(view->highlightState);

    view->setHighlighted(false);
    windowVisible = true;
    manager().flashStatusItem();
    // Checked at once, without moving the clock: with the window visible the flash does not even
    // begin.
    EXPECT_FALSE(view->highlightState);
}

TEST_F(StatusItem, ReadsTheStatusSettingsAsStored) {
    setUpStatusItem();
    EXPECT_TRUE(manager().statusImageAnimates());
    EXPECT_TRUE(manager().statusImageText().empty());
    setSetting("Status Image Animates", fnd::Value(std::string("no")));  // not a Bool: true
    EXPECT_TRUE(manager().statusImageAnimates());
    setSetting("Status Image Text", fnd::Value(std::string("preset")));  // not a list: none
    EXPECT_TRUE(manager().statusImageText().empty());
    setSetting("Status Image Text", fnd::Value(fnd::Array{fnd::Value(std::string("volume")), fnd::Value(std::int64_t{3}),
                                                          fnd::Value(std::string("clock")), fnd::Value(std::string("preset"))}));
    // Entries that are no string (3) or no known name ("clock") are skipped one by one. The rest
    // keep their order and the list is not rejected as a whole.
    EXPECT_EQ(manager().statusImageText(), (std::vector<statusTextView>{statusTextView::volume, statusTextView::preset}));

    // Any stored style but "coloured" is spartan, and it is applied only when it changes.
    setSetting("Status Item Style", fnd::Value(std::string("Coloured")));
    // The comparison is case-sensitive: "Coloured" with a capital counts as spartan.
    manager().applyStoredStatusStyle();
    EXPECT_EQ(currentStatusStyle(), statusStyle::spartan);
    EXPECT_EQ(manager().menuItemImage, 3);
    setSetting("Status Item Style", fnd::Value(std::string("coloured")));
    manager().applyStoredStatusStyle();
    EXPECT_EQ(currentStatusStyle(), statusStyle::coloured);
    // The stored value is still the "no" that read as true above; it is the coloured style that
    // makes the answer false.
    EXPECT_FALSE(manager().statusImageAnimates());
    EXPECT_EQ(manager().menuItemImage, 0);
}

// The first argument picks coloured over spartan, the second is stored as the animation setting,
// and the list becomes the title's parts. Both calls are checked in the stored values or in what
// the item shows, and the window is brought forward again only if it was visible.
TEST_F(StatusItem, AppliesTheMenusChoicesStoresThemAndShowsTheWindowAgain) {
    vxtest::ScopedHome home;
    resetDataFolderValuesForTesting();
    setUpStatusItem();
    // A value unlike the 1.0 expected below, so that the check can tell a volume that was set
    // again from one left alone.
    statusVolume() = 0.25f;
    sharedEngineConnection()->sampleRate = 48000;
    manager().applyStatusItemSettings(true, false, {statusTextView::samplerate, statusTextView::none});

    EXPECT_EQ(currentStatusStyle(), statusStyle::coloured);
    EXPECT_EQ(shownImage(), "NoSignal");
    EXPECT_EQ(sharedDefaults().value("Status Image Animates"), fnd::Value(false));
    EXPECT_EQ(sharedDefaults().value("Status Image Text"),
              fnd::Value(fnd::Array{fnd::Value(std::string("samplerate")), fnd::Value(std::string("none"))}));
    EXPECT_EQ(sharedDefaults().value("Status Item Style"), fnd::Value(std::string("coloured")));
    EXPECT_EQ(take(), std::vector<std::string>{"styleOnOpen coloured"});
    EXPECT_EQ(statusVolume(), 1.0f);  // no virtual device to read
    // The rate is shown in thousands with one decimal, 48000 as "48.0k", followed by a space. The
    // entry "none" is stored but adds nothing to the title.
    EXPECT_EQ(view->title().string, "48.0k ");

    windowVisible = true;
    manager().applyStatusItemSettings(false, true, {});
    EXPECT_EQ(shownImage(), "statusImage");
    // No sound has been reported, yet the timer runs: applying the settings starts it directly.
    // The icon stays at "statusImage" because frames do not advance while the engine is silent.
    EXPECT_TRUE(manager().animateTimer);
    EXPECT_EQ(take(), (std::vector<std::string>{"styleOnOpen spartan", "makeKeyAndOrderFront"}));
    bool saved = false;
    // The file's name has a part before " Defaults.plist", so the scoped home's library is
    // searched for the ending instead of one fixed path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.library())) {
        saved = saved || entry.path().filename().string().ends_with(" Defaults.plist");
    }
    EXPECT_TRUE(saved);
    resetDataFolderValuesForTesting();
}

// The manager hands the view its click handling and its title's parts, whichever of the two is
// made first: a view installed after the manager opens the window on a click and titles itself
// from "Status Image Text".
TEST_F(StatusItem, AViewMadeAfterTheManagerAnswersClicksAndTitlesItself) {
    // The manager is made while this test's view does not exist yet. The view must still receive
    // its click handling and title parts when it is installed later.
    setStatusItemManager(StatusItemManager::make());
    view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});
    view->icon = appkit::Image::named("statusImage");
    view->layoutStatusView();
    item->setView(view);
    item->kind = appkit::TrayKind::xembed;
    item->frame = fnd::Rect{1400, 878, 22, 22};
    modifiers = 0;
    item->deliverClick({appkit::StatusBarClickKind::left, 0, fnd::Point{1410, 890}});
    main.pump();
    // The same place as in the routing test: 878 - 300 = 578, which shows that the late view's
    // click went the whole way to the window.
    EXPECT_EQ(take(), (std::vector<std::string>{"frame 1400 578 200 300", "makeKeyAndOrderFront"}));

    setSetting("Status Image Text", fnd::Value(fnd::Array{fnd::Value(std::string("samplerate"))}));
    // The setting changed after the view was installed; the title parts are read anew on this
    // call.
    view->updateTitle();
    EXPECT_EQ(view->title().string, "44.1k ");
}
