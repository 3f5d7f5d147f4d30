// The delegate's engine connection and the virtual-device watchdog, against the simulated
// audio server (its listeners run on its own notification thread), in-process engine
// stand-ins and a fake clock.
#include <gtest/gtest.h>

#include "devices/DeviceMonitor.h"
#include "engine/PresetLoader.h"
#include "model/SharedEngineGUI.h"
#include "tests/delegate/AppDelegateTestSupport.h"

using namespace delegatetest;

namespace {

constexpr const char* kWaiting = "Waiting for coraudio to relaunch";

class EngineWatchdog : public DelegateTest {
protected:
    EngineWatchdog() { knownOutputDevices().refreshDevices(true); }

    // Connected as after the driver check, with "Morning" current and loaded by the engine.
    void connect() {
        morning = listed("m", "Morning");
        currentPreset() = morning;
        currentPresetID() = "m";
        delegate->driverReady();
        ASSERT_TRUE(pumpUntil(main, linked));
        firstLink = sharedEngineConnection();
        firstConnection = delegate->engineConnection;
        ASSERT_EQ(firstLink->connection, firstConnection);
    }
    void removeEngineDevice() { audio.hardware().removeDevice(std::string(kEngineDeviceUID)); }
    void addEngineDevice() { ASSERT_TRUE(audio.hardware().addDevice(engineDeviceDescription())); }
    // The engine link made since connect(), greeted and with the current preset loaded.
    bool relinked() { return sharedEngineConnection() != firstLink && linked(); }
    // Waits, bounded, until the main queue has run everything the engine answered so far: the
    // engine handles calls in order, so an answered query comes after every call before it.
    void roundTrip() {
        bool answered = false;
        sharedEngineConnection()->queryVisibleWindows([&](const auto&) { answered = true; });
        ASSERT_TRUE(pumpUntil(main, [&] { return answered; }));
    }

    // The same event from the first engine and from the second: a listener hears it once, from
    // the current link.
    void expectOnlyTheSecondEngineDelivers() {
        auto listener = std::make_shared<CountingListener>();
        auto registration = std::make_shared<IPCNotification>(listener, EngineWritesTypes::pluginBypassValue);
        sharedIPCNotificationManager().addListener(registration);
        services.engine(0).inject(archivedMessage("Plugin.Bypass.Value"));
        services.engine(1).inject(archivedMessage("Plugin.Bypass.Value"));
        EXPECT_TRUE(pumpUntil(main, [&] { return listener->received == 1; }));
        roundTrip();
        EXPECT_EQ(listener->received, 1);
        sharedIPCNotificationManager().removeListener(registration);
    }

    std::shared_ptr<PresetStruct> morning;
    std::shared_ptr<IPCEngineConnection> firstLink;
    std::shared_ptr<xpc::Connection> firstConnection;
};

TEST_F(EngineWatchdog, ConnectingLinksTheDelegateAndHandsOverTheCurrentPreset) {
    connect();
    EXPECT_EQ(services.launches(), 1);
    const auto handed = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(services.engine(0).currentPreset());
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->id, "m");
    EXPECT_EQ(recentPresetIDs(), std::vector<std::string>{"m"});
}

TEST_F(EngineWatchdog, ConnectingAgainLeavesOnlyTheNewEngineDeliveringEvents) {
    connect();
    delegate->connectToEngine();
    ASSERT_TRUE(pumpUntil(main, [&] { return relinked(); }));
    expectOnlyTheSecondEngineDelivers();
}

TEST_F(EngineWatchdog, ALostDeviceIsFetchedOnceThenAwaitedEachSecondAndReconnectedWithEventsDeliveredOnce) {
    connect();
    const int requestsBefore = presetRequests;
    devicetest::LogCapture log;

    removeEngineDevice();
    settle();
    ASSERT_TRUE(pumpUntil(main, [&] { return log.count(kWaiting) == 1; }));
    EXPECT_EQ(presetRequests, requestsBefore + 1) << "one fetch of the engine's preset";
    EXPECT_NE(globalPresets()[0], morning) << "the engine's copy took the list entry's place";
    EXPECT_EQ(globalPresets()[0]->id, "m");
    EXPECT_EQ(delegate->engineConnection, firstConnection) << "no new connection while the device is missing";
    for (std::size_t second = 2; second <= 3; ++second) {
        main.pump();
        EXPECT_EQ(log.count(kWaiting), second - 1) << "the next look waits for its second";
        main.advance(1.0);
        ASSERT_TRUE(pumpUntil(main, [&] { return log.count(kWaiting) == second; }));
    }

    addEngineDevice();
    settle();
    EXPECT_EQ(sharedEngineConnection(), firstLink) << "the watchdog leaves the reconnection to the wait";
    main.advance(1.0);
    ASSERT_TRUE(pumpUntil(main, [&] { return relinked(); }));
    EXPECT_EQ(log.count(kWaiting), 3u);
    EXPECT_EQ(services.launches(), 2);
    EXPECT_NE(delegate->engineConnection, firstConnection);
    EXPECT_EQ(sharedEngineConnection()->connection, delegate->engineConnection);
    const auto handed = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(services.engine(1).currentPreset());
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->id, "m");

    expectOnlyTheSecondEngineDelivers();
}

TEST_F(EngineWatchdog, AChangeThatLeavesTheDevicePresentDoesNothing) {
    connect();
    const int requestsBefore = presetRequests;
    devicetest::LogCapture log;
    ASSERT_TRUE(audio.hardware().addDevice(devicetest::device("usb", {}, {2})));
    audio.hardware().removeDevice("usb");
    settle();
    main.advance(10.0);
    roundTrip();
    EXPECT_EQ(presetRequests, requestsBefore);
    EXPECT_EQ(log.count(kWaiting), 0u);
    EXPECT_EQ(sharedEngineConnection(), firstLink);
    EXPECT_EQ(delegate->engineConnection, firstConnection);
}

// The daemon's restart took the engine's answer with it: several changes come while the device
// is missing and the fetch is never answered.
TEST_F(EngineWatchdog, ChangesWhileMissingStartOneRecoveryWhichGoesOnAfterTheBoundWithoutAnAnswer) {
    connect();
    services.engine(0).drop(engine::kGetPresetCall);
    const int requestsBefore = presetRequests;
    devicetest::LogCapture log;

    removeEngineDevice();
    ASSERT_TRUE(audio.hardware().addDevice(devicetest::device("usb", {}, {2})));
    audio.hardware().removeDevice("usb");
    settle();
    roundTrip();
    EXPECT_EQ(presetRequests, requestsBefore + 1) << "one recovery for three changes";

    main.advance(4.9);
    EXPECT_EQ(log.count(kWaiting), 0u) << "still waiting for the engine's answer";
    main.advance(0.1);
    ASSERT_TRUE(pumpUntil(main, [&] { return log.count(kWaiting) == 1; }));
    EXPECT_EQ(globalPresets()[0], morning) << "nothing came back to adopt";

    addEngineDevice();
    settle();
    main.advance(1.0);
    ASSERT_TRUE(pumpUntil(main, [&] { return relinked(); }));
    EXPECT_EQ(log.count(kWaiting), 1u);
    EXPECT_EQ(currentPreset(), morning);

    // A later loss starts a recovery of its own.
    firstLink = sharedEngineConnection();
    const int requestsNow = presetRequests;
    removeEngineDevice();
    settle();
    ASSERT_TRUE(pumpUntil(main, [&] { return log.count(kWaiting) == 2; }));
    EXPECT_EQ(presetRequests, requestsNow + 1);
}

TEST_F(EngineWatchdog, TheEnginesPresetRequestIsNeverAnswered) {
    bool replied = false;
    delegate->getProcessPresetWithPreset([&](fnd::Data) { replied = true; });
    delegate->setProcessPresetWithPreset(fnd::Data{1, 2, 3});
    main.pump();
    EXPECT_FALSE(replied);
}

}  // namespace
