// The delegate's connection to the engine stand-in executable, spawned from the built bundle as
// the application spawns it, with the stand-in scripted over its control socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/SpawnedEngines.h"
#include "tests/engine/StandinProcessSupport.h"
#include "tests/delegate/AppDelegateTestSupport.h"

using namespace delegatetest;

namespace {

class DelegateWithStandinProcess : public EngineTest {
protected:
    ~DelegateWithStandinProcess() override {
        delegate->engineConnection->invalidate();
        setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
    }
    static bool linked() { return sharedEngineConnection()->connected && sharedEngineConnection()->presetLoaded; }

    StandinProcessFolder folder;
    devicetest::ScopedDataFolder data;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

TEST_F(DelegateWithStandinProcess, GreetsDeliversInjectedMessagesAndGetsThePresetAgainAfterACrash) {
    currentPreset() = listed("m", "Morning");
    delegate->connectToEngine();
    ASSERT_TRUE(pumpUntil(main, linked)) << "greeted, handed the preset, told it is loaded";
    const auto connection = delegate->engineConnection;
    const pid_t first = connection->processIdentifier();
    ASSERT_GT(first, 0);
    EXPECT_THAT(spawnedEngines(), testing::Contains(first));

    // What the engine sends reaches the listeners through the delegate's sendDataWithData:.
    auto listener = std::make_shared<CountingListener>();
    auto registration = std::make_shared<IPCNotification>(listener, EngineWritesTypes::pluginBypassValue);
    sharedIPCNotificationManager().addListener(registration);
    StandinControl control(folder.controlPath());
    ASSERT_EQ(control("inject " + hex(archivedMessage("Plugin.Bypass.Value"))), "ok");
    ASSERT_TRUE(pumpUntil(main, [&] { return listener->received == 1; }));
    sharedIPCNotificationManager().removeListener(registration);

    // The interruption hands the current preset to the engine launched in its place.
    const auto handedBefore = folder.handedPresets().size();
    control("crash");  // no answer: it is gone at once
    ASSERT_TRUE(pumpUntil(main, [&] {
        const auto handed = folder.handedPresets();
        return connection->processIdentifier() != first && handed.size() > handedBefore && handed.back() &&
               handed.back()->id == "m" && linked();
    }));
    EXPECT_EQ(delegate->engineConnection, connection) << "an interruption keeps the connection";
    EXPECT_THAT(spawnedEngines(), testing::Contains(connection->processIdentifier()));
}

}  // namespace
