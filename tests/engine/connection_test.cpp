// The connection object: its starting state, the current object, and the send path against an
// in-process service and against the engine stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine-standin/ReceiveLog.h"
#include "engine-standin/StandinEngine.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/GuiLog.h"
#include "model/PluginSettings.h"
#include "platform/foundation/Paths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/xpc/XpcTestSupport.h"

using namespace xpctest;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// The types for which this object is registered, in the order of the manager's list. The order
// matters to callers, which compare the whole vector, and a type registered twice would appear
// twice.
std::vector<EngineWritesTypes> registrationsOf(const std::shared_ptr<IPCEngineConnection>& object) {
    std::vector<EngineWritesTypes> types;
    for (const auto& r : sharedIPCNotificationManager().IPCListeners()) {
        if (r->listener == object) types.push_back(r->listenType);
    }
    return types;
}

// What a connection object registers for, in this order. Changing the order of the registrations
// breaks the comparisons as surely as adding or removing one.
const std::vector<EngineWritesTypes> kConnectionRegistrations = {
    EngineWritesTypes::engineBufferSize, EngineWritesTypes::engineSampleRateChange, EngineWritesTypes::deviceVolume,
    EngineWritesTypes::engineMainLatency};

}  // namespace

TEST(IPCEngineConnection, NewObjectStartsWithTheEngineStateUnknown) {
    struct Row {
        std::function<double()> source;
        double sampleRate;
    };
    // The empty function stands for a device rate that nobody supplies, where the object falls
    // back to 44100; the second row supplies 48000 and must get it.
    for (const auto& row : std::vector<Row>{{{}, 44100}, {[] { return 48000.0; }, 48000}}) {
        // Set before the object is made, because the rate is taken over while it is being set up.
        engineNeighbours().engineDeviceSampleRate = row.source;
        auto object = IPCEngineConnection::make(std::make_shared<xpc::Connection>());
        Unregister cleanup{object};
        EXPECT_EQ(object->sampleRate, row.sampleRate);
        EXPECT_EQ(object->bufferSize, 512u);
        EXPECT_EQ(object->volume, 1.0f);
        EXPECT_EQ(object->outputDeviceVolume, 0.5f);
        EXPECT_EQ(object->pluginLatency, 0u);
        EXPECT_EQ(object->numberOfRecorders(), 0);
        EXPECT_FALSE(object->presetLoaded);
        EXPECT_FALSE(object->connected);
        EXPECT_FALSE(object->lastPing);
        EXPECT_FALSE(object->activeRecordingSession);
        EXPECT_EQ(object->associatedPluginID(), "");
        EXPECT_EQ(object->associatedPresetID(), "");
        EXPECT_EQ(registrationsOf(object), kConnectionRegistrations);
        // Output changes are not among the four registrations, so this handle is already expired
        // on a new object.
        EXPECT_TRUE(object->outputChangeNotification.expired());

        object->removeListeners();
        EXPECT_TRUE(registrationsOf(object).empty());
        // Leaving the manager's list is not enough: the handles the object keeps must have expired
        // too, which shows that nothing still owns the registrations.
        EXPECT_TRUE(object->sampleRateChangeNotification.expired());
        EXPECT_TRUE(object->bufferSizeChangeNotification.expired());
    }
    // The source is process-wide, so it is emptied again for the tests that follow.
    engineNeighbours().engineDeviceSampleRate = {};
}

TEST(IPCEngineConnection, SettingTheRecorderCountIsLogged) {
    auto object = IPCEngineConnection::make(std::make_shared<xpc::Connection>());
    Unregister cleanup{object};
    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    // The count is neither clamped nor checked on its way to the log: -1 is printed as it is, and
    // setting 0 afterwards prints a line of its own.
    object->setNumberOfRecorders(-1);
    object->setNumberOfRecorders(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    setDebugLogEnabled(false);
    EXPECT_EQ(printed, "GUI:  - number of active recorders = -1\nGUI:  - number of active recorders = 0\n");
    EXPECT_EQ(object->numberOfRecorders(), 0);
}

// The one test that touches the process-wide current object, so the suite runs in any order.
TEST(IPCEngineConnection, CurrentObjectIsAPlaceholderThatDropsEverythingUntilReplaced) {
    const auto placeholder = sharedEngineConnection();
    ASSERT_TRUE(placeholder);
    // Asking again gives the same object, so the placeholder is not made anew on each call.
    EXPECT_EQ(sharedEngineConnection(), placeholder);
    // Without a proxy there is nobody to send to, which is why the calls below go nowhere.
    EXPECT_EQ(placeholder->connection->remoteObjectProxy(), nullptr);
    EXPECT_EQ(registrationsOf(placeholder), kConnectionRegistrations);
    bool replied = false;
    placeholder->sendToEngine(archivedMessage("Engine.Quit"));
    placeholder->sendPresetToEngine(PresetStruct::initWithID("p", "Unsent"));
    // With no engine the completion is not called at all, not even with null, so a caller must not
    // wait for it without a time limit.
    placeholder->getEnginePreset([&](auto) { replied = true; });
    EXPECT_FALSE(placeholder->getEnginePresetSynchronously());
    EXPECT_FALSE(replied);

    FakeEngineLink link;
    const auto real = link.engine;
    // Making an object current also takes the previous one off the notification manager; otherwise
    // both would react to the engine's messages.
    setSharedEngineConnection(real);
    EXPECT_EQ(sharedEngineConnection(), real);
    EXPECT_TRUE(registrationsOf(placeholder).empty());  // it hears nothing any more
    EXPECT_EQ(registrationsOf(real), kConnectionRegistrations);
    // The app-wide recording state follows the current object's recorder count.
    EXPECT_FALSE(isRecordingActive());
    real->setNumberOfRecorders(2);
    EXPECT_TRUE(isRecordingActive());
    // The replaced object now counts one recorder and the current one goes from 2 to 0. The state
    // must turn inactive, so the old object's 1 may not enter into it.
    placeholder->setNumberOfRecorders(1);
    real->setNumberOfRecorders(0);
    EXPECT_FALSE(isRecordingActive());
    sharedEngineConnection()->sendToEngine(archivedMessage("MainMenu.OrderFront"));
    // The service gets the message on its own time, so the event has to be there before it is
    // indexed.
    ASSERT_TRUE(link.service().waitForEvents(1));
    EXPECT_EQ(sentMessage(link.service().events()[0])->type, "MainMenu.OrderFront");

    // Readers on another queue always see a whole object while the main queue replaces it.
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            // Only counted here and checked on the test's own thread after the join.
            if (!sharedEngineConnection()) ++missing;
        }
    });
    std::shared_ptr<IPCEngineConnection> last;
    for (int i = 0; i < 50; ++i) {
        last = IPCEngineConnection::make(std::make_shared<xpc::Connection>());
        setSharedEngineConnection(last);
    }
    done = true;
    // The reader uses done and missing by reference, so it has to end before they go; after the
    // join the count is final too.
    reader.join();
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(registrationsOf(real).empty());
    std::size_t registrations = 0;
    // Adds one for each entry whose listener still exists, whichever object that is. Had the fifty
    // replacements left anything behind, the sum would exceed the four of the current object.
    for (const auto& r : sharedIPCNotificationManager().IPCListeners()) registrations += r->listener != nullptr;
    EXPECT_EQ(registrations, kConnectionRegistrations.size());  // the current object's alone
    // `last` stays current: like the placeholder, registered and connected to nothing.
}

TEST(IPCEngineConnection, SendPathKeepsOrderAndHandsPresetsBothWays) {
    fnd::ScopedTestMainQueue main;
    FakeEngineLink link;
    const auto& engine = link.engine;
    const std::vector<std::string> names = {"Preset.GUI.Update", "Plugin.Gain.Set", "GUI.Callback"};
    for (const auto& name : names) engine->sendToEngine(archivedMessage(name, "cb"));
    auto preset = PresetStruct::initWithID("preset-id", "Evening");
    preset->bufferSize = 256;
    preset->associatedOutputUID = "device-uid";
    auto stage = PluginSettings::initWithEnabled(false, std::nullopt);
    addPluginToStorage(stage, *preset);
    engine->sendPresetToEngine(preset);

    // Blocks until the service answers, so it also shows that the preset sent just before was
    // taken in first.
    const auto back = engine->getEnginePresetSynchronously();
    ASSERT_TRUE(back);
    // A different object with equal fields: the preset went through the archive both ways and is
    // not the sender's own pointer handed back.
    EXPECT_NE(back, preset);  // the engine's copy
    EXPECT_EQ(back->id, "preset-id");
    EXPECT_EQ(back->name, "Evening");
    EXPECT_EQ(back->bufferSize, 256u);
    EXPECT_EQ(back->associatedOutputUID, "device-uid");
    const auto stages = pluginsOfStorage(*back);
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_EQ(stages[0]->id, stage->id);
    EXPECT_FALSE(stages[0]->enabled);
    Signal replied;
    std::shared_ptr<PresetStruct> asyncPreset;
    engine->getEnginePreset([&](std::shared_ptr<PresetStruct> p) {
        // Stored before the notification, so the pointer can be read once the wait has succeeded.
        asyncPreset = std::move(p);
        replied.notify();
    });
    ASSERT_TRUE(replied.waitFor(1));
    ASSERT_TRUE(asyncPreset);
    EXPECT_EQ(asyncPreset->id, "preset-id");
    main.pump();  // what decoding left for the main queue

    const auto events = link.service().events();
    // Three messages, the preset handed over, and two fetches, the synchronous one before the
    // other.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto message = sentMessage(events[i]);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->type, names[i]);
        EXPECT_EQ(message->callbackID, "cb");
    }
    // rfind with position 0 is a test for the beginning of the text; the archive that follows is
    // not compared, as the fetched preset was checked above.
    EXPECT_EQ(events[3].rfind("set ", 0), 0u);
    EXPECT_EQ(events[4], "get");
}

TEST(IPCEngineConnection, AnAnswerThatHoldsNoPresetGivesNone) {
    fnd::ScopedTestMainQueue main;
    // This reply is not even an archive. The completion must stay uncalled, and the synchronous
    // fetch must return null instead of waiting for something better.
    FakeEngineLink link([](Recorder& r) { r.setPreset("not a preset"); });
    bool replied = false;
    link.engine->getEnginePreset([&](auto) { replied = true; });
    EXPECT_FALSE(link.engine->getEnginePresetSynchronously());  // answered after the first
    EXPECT_FALSE(replied);
    // Now a proper archive, but its root is a text: it can be unpacked and must still be turned
    // down because it holds no PresetStruct.
    link.service().setPreset(text(*fnd::KeyedArchiver::archivedData(fnd::Value("a string, not a preset"))));
    EXPECT_FALSE(link.engine->getEnginePresetSynchronously());
}

TEST(IPCEngineConnection, SynchronousFetchGivesNothingWhenTheEngineDoesNotAnswerInTime) {
    // The service keeps its replies back and the link allows 0.05 seconds, so the fetch has to end
    // by itself, empty-handed.
    FakeEngineLink link([](Recorder& r) { r.holdReplies = true; }, 0.05);
    EXPECT_FALSE(link.engine->getEnginePresetSynchronously());
    // The reply handler may still run after the fetch has returned, so it must not rely on
    // anything that lived only during that call.
    for (auto& reply : link.service().takeHeldReplies()) reply(bytes("late"));  // arrives after the caller gave up
}

// The stand-in as the application meets it: launched from the built bundle.
class EngineStandinLink : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "engine-link-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so afterwards pattern holds the
        // real folder name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // An engine gets its environment when it is launched, so the variable and the bundle path
        // must be set before a test sends its first message.
        setenv(engine::kReceiveLogVariable, (root_ / "received.txt").c_str(), 1);
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    void TearDown() override {
        unsetenv(engine::kReceiveLogVariable);
        std::error_code ignored;  // an engine still ending may remove its own files meanwhile
        fs::remove_all(root_, ignored);
    }
    std::vector<std::string> receivedLines() {
        // If no engine has written the log yet, the stream fails to open, the loop ends at once
        // and the result is empty.
        std::ifstream in(root_ / "received.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path root_;
};

TEST_F(EngineStandinLink, GreetsOnEveryStartAndReceivesMessagesAndPresets) {
    fnd::ScopedTestMainQueue main;
    auto application = std::make_shared<Recorder>();
    Signal interruptions;
    auto connection = std::make_shared<xpc::Connection>(kEngineService);
    // The exported object and the interruption handler are in place before resume(), so that the
    // greeting, sent as soon as the engine starts, finds its receiver.
    connection->setExportedObject(application);
    connection->setInterruptionHandler([&] { interruptions.notify(); });
    auto engine = IPCEngineConnection::make(connection);
    Unregister cleanup{engine};
    connection->resume();

    const fnd::Data ack = archivedMessage("GUI.Callback", "engine-id");
    engine->sendToEngine(ack);
    engine->sendPresetToEngine(PresetStruct::initWithID("standin-preset", "Morning"));
    // This waits for the engine's answer, and calls are handled in order, so on return the two
    // sends before it are done and the log below is complete.
    const auto preset = engine->getEnginePresetSynchronously();
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->name, "Morning");
    // The greeting, then the preset's "loading" and "loaded"; all sent before the fetch's answer.
    ASSERT_TRUE(application->waitForEvents(3));
    const auto hello = sentMessage(application->events()[0]);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->type, "Engine.ConnectionEstablished");
    // Kept for two uses: the greeting must name this process as its sender, and the same process
    // is killed further down.
    const pid_t firstEngine = connection->processIdentifier();
    EXPECT_EQ(hello->sendingPID, firstEngine);
    EXPECT_EQ(sentMessage(application->events()[1])->type, "Preset.BeginLoad.Response");
    EXPECT_EQ(sentMessage(application->events()[2])->type, "Preset.Load.Response");
    const auto lines = receivedLines();
    // One line for each call, in order: the call's name, then its payload in hex. The fetch has no
    // payload, so its line ends with the colon.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "sendDataWithData: " + hex(ack));
    EXPECT_EQ(lines[1].rfind("setProcessPresetWithPreset: ", 0), 0u);
    EXPECT_EQ(lines[2], "getProcessPresetWithPreset:");

    // SIGKILL can't be caught, so the engine ends without any goodbye and the application learns
    // of it through the interruption handler alone.
    ASSERT_EQ(kill(firstEngine, SIGKILL), 0);
    // Waiting for the interruption first makes sure the next message goes to a new engine and not
    // to the one just killed.
    ASSERT_TRUE(interruptions.waitFor(1));
    engine->sendToEngine(archivedMessage("MainMenu.OrderOut"));  // launches it again
    ASSERT_TRUE(application->waitForEvents(4));
    // Events 0 to 2 came from the first engine, so the fourth must be the greeting of the second,
    // under another process id.
    const auto again = sentMessage(application->events()[3]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->type, "Engine.ConnectionEstablished");
    EXPECT_NE(again->sendingPID, firstEngine);
    connection->invalidate();
    // Runs what the connection left on the main queue while the objects it refers to still exist.
    main.pump();
}

TEST(EngineStandin, DecodesTheMessagesItReceivesAndKeepsTheRest) {
    auto application = std::make_shared<Recorder>();
    // Made directly in this process, with a recorder as the application, so no launch or
    // connection is involved and each call has taken effect when it returns.
    engine::StandinEngine standin(application, nullptr);
    standin.announce();
    ASSERT_EQ(application->events().size(), 1u);
    EXPECT_EQ(sentMessage(application->events()[0])->type, "Engine.ConnectionEstablished");

    auto gain = std::make_shared<MessageDataClass>("Plugin.Gain.Set", fnd::KeyedArchiver::archivedData(fnd::Value(0.5f)));
    gain->associatedPluginID = "stage";
    standin.sendDataWithData(*archivedMessageData(gain));
    // Bytes that can't be decoded are kept among the received messages but left out of the decoded
    // ones: two received, one decoded. One bad message must not cost the good one before it.
    standin.sendDataWithData(bytes("not an archive"));
    EXPECT_EQ(standin.receivedMessages().size(), 2u);
    const auto decoded = standin.decodedMessages();
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0]->type, "Plugin.Gain.Set");
    EXPECT_EQ(decoded[0]->associatedPluginID, "stage");
    EXPECT_EQ(decoded[0]->param1, gain->param1);
}
