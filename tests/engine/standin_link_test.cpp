// The application and the engine stand-in executable, launched from the built bundle through
// the transport as the application launches it, with the stand-in scripted over its control
// socket.
#include <gtest/gtest.h>
#include <signal.h>

#include "engine/PresetLoader.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/StandinProcessSupport.h"

using namespace enginetest;

namespace {

class EngineStandinProcess : public EngineTest {
protected:
    // Connects as the application does: the delegate exported, the interruption handler set,
    // the new object current, then the connection resumed and the current preset loaded.
    std::shared_ptr<xpc::Connection> connectToEngine(double synchronousTimeout) {
        xpc::ConnectionOptions options;
        options.synchronousTimeout = synchronousTimeout;
        auto connection = std::make_shared<xpc::Connection>(kEngineService, options);
        connection->setExportedObject(std::make_shared<ApplicationSide>());
        connection->setInterruptionHandler([] { engineConnectionInterrupted(); });
        setSharedEngineConnection(IPCEngineConnection::make(connection));
        connection->resume();
        PresetLoader::load(currentPreset(), true);
        return connection;
    }
    std::vector<std::shared_ptr<PresetStruct>> handedPresets() { return folder_.handedPresets(); }
    bool acknowledged(const std::string& callbackID) {
        for (const auto& data : folder_.received("sendDataWithData:")) {
            const auto message = unarchiveMessage(data);
            if (message && message->type == "GUI.Callback" && message->callbackID == callbackID) return true;
        }
        return false;
    }

    StandinProcessFolder folder_;
};

bool loaded() { return sharedEngineConnection()->presetLoaded && sharedEngineConnection()->connected; }

}  // namespace

TEST_F(EngineStandinProcess, HandsOffSwitchesSurvivesASlowEngineAndReloadsAfterACrash) {
    const auto morning = listed("m", "Morning");
    const auto evening = listed("e", "Evening");
    currentPreset() = morning;
    const auto connection = connectToEngine(0.3);
    ASSERT_TRUE(pumpUntil(main, loaded));  // greeted, handed the preset, told it is loaded
    EXPECT_EQ(currentPreset(), morning);

    switchTo(evening, true, true);
    ASSERT_TRUE(pumpUntil(main, [] { return currentPresetID() == "e" && loaded(); }));
    EXPECT_EQ(recentPresetIDs(), (std::vector<std::string>{"m", "e"}));
    EXPECT_EQ(globalPresets()[0]->id, "m");
    EXPECT_NE(globalPresets()[0], morning);  // the engine's copy of the outgoing preset
    EXPECT_EQ(globalPresets()[1], evening);

    // An engine slower than the bound: the fetch gives up, the current preset stays.
    StandinControl control(folder_.controlPath());
    ASSERT_EQ(control("hold"), "ok");
    bool followedUp = false;
    sharedEngineConnection()->fetchEnginePreset(true, [&] { followedUp = true; });
    EXPECT_TRUE(followedUp);
    EXPECT_EQ(currentPreset(), evening);
    ASSERT_EQ(control("release"), "ok");  // the late answer finds nobody waiting

    const pid_t first = connection->processIdentifier();
    ASSERT_GT(first, 0);
    const auto handedBefore = handedPresets().size();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // The interruption sends the current preset again, to a newly launched engine.
    ASSERT_TRUE(pumpUntil(main, [&] {
        const auto handed = handedPresets();
        return handed.size() > handedBefore && handed.back() && handed.back()->id == "e" && loaded();
    }));
    EXPECT_NE(connection->processIdentifier(), first);
    EXPECT_EQ(currentPreset(), evening);
    connection->invalidate();
}

TEST_F(EngineStandinProcess, InjectedRequestsAreAnsweredAndQuitEndsTheEngineAfterItsAnswer) {
    currentPreset() = listed("m", "Morning");
    const auto connection = connectToEngine(kEventBound);
    ASSERT_TRUE(pumpUntil(main, loaded));
    StandinControl control(folder_.controlPath());

    // The engine's message reaches the connection's listener and is acknowledged.
    auto request = std::make_shared<MessageDataClass>("Engine.SampleRate.Change", archivedValue(fnd::Value(48000.0f)));
    request->callbackID = "engine-asks";
    ASSERT_EQ(control("inject " + hex(archivedMessage(request))), "ok");
    ASSERT_EQ(control("inject 00ff"), "ok");  // no message: ignored
    ASSERT_TRUE(pumpUntil(main, [&] { return sharedEngineConnection()->sampleRate == 48000 && acknowledged("engine-asks"); }));
    EXPECT_EQ(control("bogus"), "error unknown command");

    const pid_t engine = connection->processIdentifier();
    Signal answered;
    sharedEngineConnection()->sendEngineQuit([&](std::any) { answered.notify(); });
    ASSERT_TRUE(answered.waitFor(1));
    // It acknowledges "GUI.Callback" for the answer, then ends; the interruption relaunches it.
    ASSERT_TRUE(pumpUntil(main, [&] { return connection->processIdentifier() != engine && loaded(); }));

    const pid_t relaunched = connection->processIdentifier();
    // The relaunched engine may not listen yet: the old flags can read loaded before it answers.
    ASSERT_TRUE(pumpUntil(main, [&] { return StandinControl(folder_.controlPath())("release") == "ok"; }));
    StandinControl again(folder_.controlPath());  // the relaunched engine's
    again("crash");                                // no answer: it is gone at once
    ASSERT_TRUE(pumpUntil(main, [&] { return connection->processIdentifier() != relaunched && loaded(); }));
    connection->invalidate();
}
