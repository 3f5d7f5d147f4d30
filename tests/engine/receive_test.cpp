// The receive path: what comes back for each message from the engine, the mirrored state it
// keeps, the main-queue actions it hands over without waiting, and the connection's own
// listeners for sample rate, output volume, buffer size and latency.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/EngineCommands.h"
#include "engine/PresetLoader.h"
#include "model/GuiLog.h"
#include "model/SettingsVocabulary.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace {

// Gives every message the same fixed answer and counts how often it was asked, so a test can tell
// whether a message reached the listeners and what their answer led to. An empty std::any stands
// for a listener that has nothing to answer.
class CallCountingListener final : public IPCNotificationListener {
public:
    CallCountingListener(std::string pluginID, std::any answer) : pluginID_(std::move(pluginID)), answer_(std::move(answer)) {}
    std::string associatedPluginID() const override { return pluginID_; }
    void setAssociatedPluginID(std::string id) override { pluginID_ = std::move(id); }
    std::string associatedPresetID() const override { return {}; }
    void setAssociatedPresetID(std::string) override {}
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>&, const std::shared_ptr<IPCNotification>&) override {
        ++calls;
        // Runs on the thread that delivers the message, before the answer is returned. The check
        // matters because most registrations leave onCall empty, and calling an empty
        // std::function throws.
        if (onCall) onCall();
        return answer_;
    }
    // Atomic because messages can be delivered on a thread other than the one on which the test
    // reads the count.
    std::atomic<int> calls{0};
    std::function<void()> onCall;

private:
    std::string pluginID_;
    std::any answer_;
};

// Registrations that leave the registry with the scope.
struct Registrations {
    // Keeps each registration so that the destructor can hand the same object back to
    // removeListener. The registry is shared, so a listener left in it would also hear the
    // messages of later rows and tests.
    std::vector<std::shared_ptr<IPCNotification>> added;
    // Returns the listener rather than the registration: the caller needs it to read the count or
    // to set onCall after registering.
    std::shared_ptr<CallCountingListener> add(EngineWritesTypes type, std::string pluginID, std::any answer) {
        auto listener = std::make_shared<CallCountingListener>(std::move(pluginID), std::move(answer));
        added.push_back(std::make_shared<IPCNotification>(listener, type));
        sharedIPCNotificationManager().addListener(added.back());
        return listener;
    }
    ~Registrations() {
        for (const auto& r : added) sharedIPCNotificationManager().removeListener(r);
    }
};

// Renders a message as one comparable string. A missing callback id shows as "-" and an empty one
// as nothing, so the two stay distinct: an empty id with a true result reads "Engine.Callback []
// true".
std::string line(const MessageDataClass& m) {
    std::string text = m.type + " [" + m.callbackID.value_or("-") + "]";
    if (m.result) text += *m.result ? " true" : " false";
    // The " +" marks any payload or stage id. Expected strings without it therefore also assert
    // that an answer carries nothing but its id and result.
    if (m.param1 || m.param2 || m.param3 || m.associatedPluginID) text += " +";
    return text;
}

// With no value param1 stays unset, which lets a test send a message that lacks its reading
// altogether, as opposed to one whose reading is unusable.
std::shared_ptr<MessageDataClass> withFloat(const std::string& type, std::optional<float> value) {
    auto message = std::make_shared<MessageDataClass>(type);
    if (value) message->param1 = archivedValue(fnd::Value(*value));
    return message;
}

class ReceivePath : public EngineTest {};

}  // namespace

TEST_F(ReceivePath, AnswersAndAcknowledgementsFollowTheCallbackIDAndTheSingleBoolAnswer) {
    FakeEngineLink link;
    struct Row {
        std::string what;
        std::string type;
        std::optional<std::string> callbackID;  // "pending": the id of a pending answer
        std::vector<std::any> answers;          // one listener per answer
        std::vector<std::string> sent;          // "pending" stands for that id
        bool fires;
    };
    const std::string P = "pending";
    // The second row shows both replies in order: one listener answers false, so "Engine.Callback
    // [pending] false" goes first and the acknowledgement follows. With two listeners there is no
    // single answer, so just the acknowledgement is left. A ping needs no listener to be
    // acknowledged.
    const std::vector<Row> rows = {
        {"the answer to our request", "Engine.Callback", P, {true}, {"GUI.Callback [pending]"}, true},
        {"one listener answers false", "Plugin.Load.Result", P, {false},
         {"Engine.Callback [pending] false", "GUI.Callback [pending]"}, true},
        {"two listeners answer", "Plugin.Load.Result", P, {true, true}, {"GUI.Callback [pending]"}, true},
        {"an empty id is answered, never acknowledged", "Plugin.Load.Result", "", {true}, {"Engine.Callback [] true"}, false},
        {"no id, nothing to answer", "Plugin.Load.Result", std::nullopt, {true}, {}, false},
        {"an answer that is no Bool", "Plugin.Load.Result", P, {1}, {"GUI.Callback [pending]"}, true},
        {"a name outside the vocabulary", "Engine.Nope", P, {true}, {}, false},
        {"a ping", "Engine.Ping", P, {}, {"GUI.Callback [pending]"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Registrations registrations;
        std::vector<std::shared_ptr<CallCountingListener>> listeners;
        // A name outside the vocabulary has no type to register for. Its listener is put under
        // pluginLoadResult instead, so the row can still check that nobody was called.
        const auto type = engineWritesType(row.type).value_or(EngineWritesTypes::pluginLoadResult);
        for (const auto& answer : row.answers) listeners.push_back(registrations.add(type, "stage", answer));
        int fired = 0;
        const auto pending = callbackType::make(std::nullopt, [&](const auto&) { ++fired; });
        // The real id exists only once the pending answer is made, so the table's placeholder is
        // swapped here. A row without an id compares unequal to the placeholder and stays without
        // one.
        const auto id = row.callbackID == P ? pending->id : row.callbackID;

        link.engine->receiveEngineData(archivedMessage(row.type, id, std::string("stage")));

        std::vector<std::string> sent;
        for (const auto& message : link.newlySent()) {
            std::string text = line(*message);
            if (pending->id) {
                // Puts the placeholder back in place of the generated id, so the sent messages can
                // be compared with the fixed strings in the table.
                const auto at = text.find(*pending->id);
                if (at != std::string::npos) text.replace(at, pending->id->size(), P);
            }
            sent.push_back(text);
        }
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(fired, row.fires ? 1 : 0);
        // An Engine.Callback is consumed as the answer to a request and an unknown name is
        // dropped, so neither may reach a listener. For the other types each registered listener
        // must be called exactly once, however many there are.
        const bool dispatched = row.type != "Engine.Callback" && row.type != "Engine.Nope";
        for (const auto& listener : listeners) EXPECT_EQ(listener->calls, dispatched ? 1 : 0);
        // In some rows the answer never fires. Giving it up here keeps it from staying pending
        // while the next row runs.
        pending->abandon();
    }
}

TEST_F(ReceivePath, RecordersAreCountedOnlyByMessagesWithoutStageAndCallbackID) {
    FakeEngineLink link;
    auto& engine = *link.engine;
    struct Step {
        std::string type;
        std::optional<std::string> pluginID, callbackID;
        int count;
    };
    const std::string start = "Plugin.Recorder.Start.Response", stop = "Plugin.Recorder.Stop.Response";
    // The steps run against one connection, so each count is the running total after that step and
    // their order matters. The total goes 1, stays there for the addressed and the answering
    // copies, reaches 2 with the next bare start, and returns to 0 with the two bare stops.
    const std::vector<Step> steps = {
        {start, std::nullopt, std::nullopt, 1},
        {start, "rec", std::nullopt, 1},  // addressed to the recorder's own button
        {start, std::nullopt, "cb", 1},   // the answer to its request
        {start, std::nullopt, std::nullopt, 2},
        {stop, "rec", std::nullopt, 2},  // the button's copy of a stop already counted below
        {stop, std::nullopt, "cb", 2},
        {stop, std::nullopt, std::nullopt, 1},
        {stop, std::nullopt, std::nullopt, 0},
    };
    for (const auto& step : steps) {
        engine.receiveEngineData(archivedMessage(step.type, step.callbackID, step.pluginID));
        EXPECT_EQ(engine.numberOfRecorders(), step.count) << step.type << " " << step.pluginID.value_or("-");
    }
    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    // One stop more than there were starts: the count drops from 0 to -1 and is set back to 0.
    // Both values are printed, which is why two lines are expected.
    engine.receiveEngineData(archivedMessage(stop));
    const std::string printed = testing::internal::GetCapturedStdout();
    setDebugLogEnabled(false);
    EXPECT_EQ(engine.numberOfRecorders(), 0);
    EXPECT_EQ(printed, "GUI:  - number of active recorders = -1\nGUI:  - number of active recorders = 0\n");
}

TEST_F(ReceivePath, StoppingOneOfTwoRecordersLeavesTheOtherCounted) {
    StandinLink link;
    Registrations registrations;
    // Listens as the button of stage A would. Its empty answer means the stop is heard without a
    // Bool going back to the engine.
    const auto stopButtonA = registrations.add(EngineWritesTypes::pluginRecorderStopResponse, "A", std::any());
    auto& engine = *sharedEngineConnection();
    // What arrived before the answer to a preset fetch has been through the receive path.
    auto settled = [&] { engine.getEnginePresetSynchronously(); };
    // The stop names its stage but has no callback id, so it asks for no answer. The test learns
    // of its effect from the recorder count and from the listener.
    auto stopRecorder = [&](const std::string& stage) {
        auto message = std::make_shared<MessageDataClass>("Plugin.Recorder.Stop");
        message->associatedPluginID = stage;
        engine.sendToEngine(archivedMessage(message));
    };
    std::vector<std::optional<bool>> started;
    for (const std::string stage : {"A", "B"}) {
        engine.sendToEngine(*makeRecorderStartMessage(stage, std::nullopt, [&](const auto& m) { started.push_back(m->result); }));
    }
    settled();
    EXPECT_EQ(engine.numberOfRecorders(), 2);
    stopRecorder("A");
    settled();
    EXPECT_EQ(engine.numberOfRecorders(), 1);  // B still records
    EXPECT_EQ(stopButtonA->calls, 1);          // A's button heard its stop
    stopRecorder("B");
    settled();
    EXPECT_EQ(engine.numberOfRecorders(), 0);
    // The start answers are compared only after the main queue has run, so callbacks still waiting
    // there are included. Both requests must have been answered true.
    main.pump();
    EXPECT_EQ(started, (std::vector<std::optional<bool>>{true, true}));
}

TEST_F(ReceivePath, MainQueueActionsWaitForTheMainQueueAndFindTheirButtons) {
    FakeEngineLink link;
    auto& engine = *link.engine;
    currentPreset() = listed("p", "Evening");
    neighbours.window = true;
    neighbours.presets->buttons = {button("Morning"), nullptr, button("Evening")};
    neighbours.effects->buttons = {button("Gain", "g1"), button("Plug", "s1")};
    const auto plug = neighbours.effects->buttons[1];
    Registrations registrations;
    // The listener queues work of its own on the main queue. Where that work lands in the recorded
    // calls shows whether the connection queued its own action before or after calling the
    // listeners.
    registrations.add(EngineWritesTypes::presetLoadResponse, "", std::any())->onCall = [this] {
        fnd::DispatchQueue::main().async([this] { neighbours.calls.push_back("listener's work"); });
    };

    engine.receiveEngineData(archivedMessage("Preset.Load.Response"));
    EXPECT_FALSE(engine.presetLoaded);  // handed over, not waited for
    engine.receiveEngineData(archivedMessage("Preset.BeginLoad.Response"));
    engine.receiveEngineData(archivedMessage("Plugin.Window.Open.Response", std::nullopt, std::string("s1")));
    engine.receiveEngineData(archivedMessage("Plugin.Window.Open.Response"));  // no stage: nothing
    EXPECT_TRUE(neighbours.calls.empty());
    main.pump();
    EXPECT_TRUE(engine.presetLoaded);
    // The order is the order of arrival. "reloadPresetButtons" comes before "listener's work", so
    // the connection's action was queued first. The open message without a stage adds nothing, and
    // Gain stays untouched because only the button with id "s1" matches.
    EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"reloadPresetButtons", "listener's work", "spin Evening",
                                                          "feedback Plug", "display Plug"}));
    EXPECT_TRUE(plug->associatedWindowOpen);
    EXPECT_TRUE(plug->_isHighlighted);

    neighbours.calls.clear();
    engine.receiveEngineData(archivedMessage("Plugin.Window.Close.Response", std::nullopt, std::string("s1")));
    main.pump();
    EXPECT_FALSE(plug->associatedWindowOpen);
    EXPECT_FALSE(plug->_isHighlighted);
    EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"feedback Plug", "display Plug"}));

    // Without a main window there is nothing to mark; a connection gone by then does nothing.
    for (const auto& r : registrations.added) sharedIPCNotificationManager().removeListener(r);
    // The registrations were taken out first because their onCall would add "listener's work" for
    // the Preset.Load.Response below, and the list of calls has to stay empty.
    neighbours.window = false;
    neighbours.calls.clear();
    engine.receiveEngineData(archivedMessage("Plugin.Window.Open.Response", std::nullopt, std::string("s1")));
    engine.receiveEngineData(archivedMessage("Preset.BeginLoad.Response"));
    {
        // The scope destroys this link before the main queue is pumped, so the action it queued
        // runs when its connection may no longer exist.
        FakeEngineLink gone;
        gone.engine->receiveEngineData(archivedMessage("Preset.Load.Response"));
    }
    main.pump();
    EXPECT_EQ(neighbours.calls, std::vector<std::string>{});
    EXPECT_FALSE(plug->associatedWindowOpen);
}

// The connected flag can go both ways: Engine.Terminate clears it and a later
// Engine.ConnectionEstablished sets it again on the same object.
TEST_F(ReceivePath, ConnectionStateFollowsTheEngineAndTerminationEndsTheListeners) {
    FakeEngineLink link;
    auto& engine = *link.engine;
    // Bytes that cannot be unarchived are dropped without effect on what follows: the next message
    // is still read and sets connected.
    engine.receiveEngineData(bytes("not an archive"));
    engine.receiveEngineData(archivedMessage("Engine.ConnectionEstablished"));
    EXPECT_TRUE(engine.connected);  // on the receiving queue, at once
    engine.receiveEngineData(archivedMessage("Engine.Terminate"));
    EXPECT_FALSE(engine.connected);
    // The handles are weak, so expired() shows that the registrations themselves were released and
    // not merely ignored.
    EXPECT_TRUE(engine.sampleRateChangeNotification.expired());
    EXPECT_TRUE(engine.bufferSizeChangeNotification.expired());
    engine.receiveEngineData(archivedMessage(withFloat("Engine.BufferSize.Value", 128.0f)));
    main.pump();
    EXPECT_EQ(engine.bufferSize, 512u);  // no longer followed
    engine.receiveEngineData(archivedMessage("Engine.ConnectionEstablished"));
    EXPECT_TRUE(engine.connected);
}

TEST_F(ReceivePath, DebugLinesNameWhatArrived) {
    FakeEngineLink link;
    // Pairs the name a message arrives under with the text printed for it. The text cannot be
    // derived from the name by one rule: most entries are a dotted case name, while
    // "engineRecievedMessage" prints as words. An empty text means that nothing at all is printed,
    // not even the prefix.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Engine.Preset.Update", ".enginePresetUpdate"},    {"Engine.SampleRate.Change", ".engineSampleRateChange"},
        {"Engine.HasErrors", ".engineHasErrors"},           {"Engine.sendPresetToGUI", ".sendPresetToGUI"},
        {"mainMenu.OrderOut.Permission.Response", ".mainMenuCanOrderOut"},
        {"Plugin.Delay.Set.Response", ".pluginDelaySetResponse"}, {"Plugin.AudioDevice.Error", ".pluginAudioDeviceError"},
        {"engineRecievedMessage", "Engine Recieved Message"}, {"Engine.ConnectionEstablished", ".engineConnectionEstablished"},
        {"Engine.Terminate", ".engineTerminate"},           {"Engine.Ping", ""},
    };
    for (const auto& [name, text] : rows) {
        setDebugLogEnabled(true);
        // The capture spans just the one delivery, so a line printed by anything else in the test
        // cannot be taken for the row's output.
        testing::internal::CaptureStdout();
        link.engine->receiveEngineData(archivedMessage(name));
        const std::string printed = testing::internal::GetCapturedStdout();
        setDebugLogEnabled(false);
        EXPECT_EQ(printed, text.empty() ? "" : "GUI:  - " + text + "\n") << name;
    }
}

TEST_F(ReceivePath, EngineLogTextIsPrintedBareInDebugMode) {
    FakeEngineLink link;
    // The text travels as raw UTF-8 bytes in the first parameter, not as an archived value like
    // the readings in the other tests.
    auto log = [&](std::optional<fnd::Data> text, bool debug) {
        auto message = std::make_shared<MessageDataClass>("Engine.Log", std::move(text));
        setDebugLogEnabled(debug);
        testing::internal::CaptureStdout();
        link.engine->receiveEngineData(archivedMessage(message));
        const std::string printed = testing::internal::GetCapturedStdout();
        setDebugLogEnabled(false);
        return printed;
    };
    EXPECT_EQ(log(bytes("engine says hi"), true), "engine says hi\n");
    // 0xC3 opens a two-byte character whose second byte is missing. The whole text is given up,
    // including the valid 'a', and only the line end is printed. A message without any text prints
    // no line end either.
    EXPECT_EQ(log(fnd::Data{'a', 0xC3}, true), "\n");         // cut in the middle of a character
    EXPECT_EQ(log(fnd::Data{0xED, 0xA0, 0x80}, true), "\n");  // a surrogate
    EXPECT_EQ(log(std::nullopt, true), "");
    EXPECT_EQ(log(bytes("quiet"), false), "");
}

TEST_F(ReceivePath, BufferSizeAndLatencyTakeOnlyReadingsThatFitAndDropTheFraction) {
    FakeEngineLink link(nullptr, 5.0, true);
    auto& engine = *link.engine;
    neighbours.window = true;
    neighbours.visible = true;
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::optional<float> reading;
        std::optional<std::uint32_t> taken;  // none: unchanged
    };
    // Readings are cut toward zero, so 256.7 gives 256 and -0.5 gives 0, while -1 is refused. The
    // upper limit is 2^32: 4294967040 is the largest float below it and is taken, 4294967296 is
    // not. The range has to be checked before the conversion, since converting a float that does
    // not fit an unsigned integer is undefined in C++.
    const std::vector<Row> rows = {
        {256.7f, 256u},          {-0.5f, 0u},         {12.9f, 12u},       {4294967040.0f, 4294967040u},
        {std::nullopt, std::nullopt}, {-3.0f, std::nullopt}, {-1.0f, std::nullopt}, {inf, std::nullopt},
        {-inf, std::nullopt},   {std::nanf(""), std::nullopt}, {5e9f, std::nullopt}, {4294967296.0f, std::nullopt},
    };
    // The parameter unarchives properly but holds a text. It is not parsed, even though "256"
    // would make a usable size.
    auto notANumber = std::make_shared<MessageDataClass>("Engine.BufferSize.Value", archivedValue(fnd::Value("256")));
    for (const auto& row : rows) {
        // Starting values are set anew for each row. A refused reading then shows as 512 and 7,
        // whatever the row before it left behind.
        engine.bufferSize = 512;
        engine.pluginLatency = 7;
        globalBufferSize() = 512;
        neighbours.calls.clear();
        engine.receiveEngineData(archivedMessage(withFloat("Engine.BufferSize.Value", row.reading)));
        engine.receiveEngineData(archivedMessage(withFloat("Engine.Main.Latency", row.reading)));
        main.pump();
        const auto shown = row.reading ? std::to_string(*row.reading) : "none";
        EXPECT_EQ(engine.bufferSize, row.taken.value_or(512u)) << shown;
        EXPECT_EQ(globalBufferSize(), row.taken.value_or(512u)) << shown;
        EXPECT_EQ(engine.pluginLatency, row.taken.value_or(7u)) << shown;
        // A tooltip over the old buffer size goes with it.
        EXPECT_EQ(neighbours.calls, row.taken ? std::vector<std::string>{"tooltip closed"} : std::vector<std::string>{}) << shown;
    }
    engine.receiveEngineData(archivedMessage(notANumber));
    main.pump();
    EXPECT_EQ(engine.bufferSize, 512u);
    // With the window hidden the new size is still taken, but there is no tooltip to close.
    neighbours.visible = false;
    neighbours.calls.clear();
    engine.receiveEngineData(archivedMessage(withFloat("Engine.BufferSize.Value", 64.0f)));
    main.pump();
    EXPECT_EQ(engine.bufferSize, 64u);
    EXPECT_TRUE(neighbours.calls.empty());
}

TEST_F(ReceivePath, DeviceVolumeNeedsTheDevicesUIDAndTheVolumeAndIsNotSentBack) {
    FakeEngineLink link(nullptr, 5.0, true);
    auto& engine = *link.engine;
    const std::string key(kDeviceVolumeSettingsKey);
    struct Row {
        std::optional<fnd::Data> uid, volume;
        bool taken;
    };
    // The accepted row has to stay last. The rows share one volume map and one defaults store, so
    // once "speakers" is in them, any later refused row would find a count of 1 instead of 0.
    const std::vector<Row> rows = {
        {archivedValue(fnd::Value("speakers")), std::nullopt, false},
        {std::nullopt, archivedValue(fnd::Value(0.3f)), false},
        {archivedValue(fnd::Value(42)), archivedValue(fnd::Value(0.3f)), false},  // a number is no UID
        {archivedValue(fnd::Value("speakers")), archivedValue(fnd::Value("loud")), false},  // a text is no level
        {archivedValue(fnd::Value("speakers")), fnd::Data{1, 2, 3}, false},
        {archivedValue(fnd::Value("speakers")), archivedValue(fnd::Value(std::nanf(""))), false},
        {archivedValue(fnd::Value("speakers")), archivedValue(fnd::Value(0.25f)), true},
    };
    for (const auto& row : rows) {
        auto message = std::make_shared<MessageDataClass>("OutputDeviceVolume.Value", row.uid, row.volume);
        engine.receiveEngineData(archivedMessage(message));
        main.pump();
        EXPECT_EQ(deviceVolumes().count("speakers"), row.taken ? 1u : 0u);
        EXPECT_EQ(engine.volume, row.taken ? 0.25f : 1.0f);
        EXPECT_EQ(sharedDefaults().defaults.count(key), row.taken ? 1u : 0u);
    }
    EXPECT_EQ(deviceVolumes().at("speakers"), 0.25f);
    // The defaults hold the whole map under one key, so the stored value is compared with the
    // complete map and not with the single new entry.
    EXPECT_EQ(sharedDefaults().defaults.at(key), volumeMapValue(deviceVolumes()));
    EXPECT_TRUE(link.newlySent().empty());  // the engine told us; it is not told again
}

TEST_F(ReceivePath, ASampleRateChangeLoadsTheFirstPresetBoundToTheNewRate) {
    StandinLink link;
    auto& engine = *sharedEngineConnection();
    const auto current = listed("a", "Plain");
    listed("b", "First at 48k")->autoLoadWithSampleRate = 48000;
    // Bound to the same rate as the preset listed before it, so the outcome shows that list order
    // decides between them.
    listed("c", "Second at 48k")->autoLoadWithSampleRate = 48000;
    listed("d", "At 96k")->autoLoadWithSampleRate = 96000;
    currentPreset() = current;
    auto change = [&](std::optional<float> rate) {
        neighbours.calls.clear();
        engine.receiveEngineData(archivedMessage(withFloat("Engine.SampleRate.Change", rate)));
        main.pump();
    };

    // Starts away from 44100 so that the fallback for a message without a rate is visible as a
    // change. No listed preset is bound to 44100, so only the status display is refreshed.
    engine.sampleRate = 48000;
    change(std::nullopt);
    EXPECT_EQ(engine.sampleRate, 44100);
    EXPECT_EQ(neighbours.calls, std::vector<std::string>{"status rate"});

    change(44100.0f);  // the rate it has: nothing to load
    EXPECT_EQ(neighbours.calls, std::vector<std::string>{"status rate"});

    change(48000.0f);
    EXPECT_EQ(engine.sampleRate, 48000);
    // Until the engine has loaded it, so that nothing of this switch arrives later.
    ASSERT_TRUE(pumpUntil(main, [&] { return currentPreset()->id == "b" && engine.presetLoaded; }));
    EXPECT_EQ(recentPresetIDs(), std::vector<std::string>{"b"});
    // The notice is counted rather than the whole list compared, because the number and order of
    // the other calls depend on how the switch runs while the queue is pumped.
    EXPECT_EQ(std::count(neighbours.calls.begin(), neighbours.calls.end(), "notice First at 48k"), 1);

    // An unreadable rate changes nothing: read as 0 Hz it would pick the first preset without
    // a rate rule.
    const auto current48k = currentPreset();
    // A text and broken bytes cannot be read as a number; 0 and minus infinity can, but are no
    // sample rates. All four differ from a missing parameter, which falls back to 44100 as shown
    // above.
    for (const auto& unreadable : {archivedValue(fnd::Value("fast")), fnd::Data{1, 2, 3}, archivedValue(fnd::Value(0.0f)),
                                   archivedValue(fnd::Value(-std::numeric_limits<float>::infinity()))}) {
        neighbours.calls.clear();
        engine.receiveEngineData(
            archivedMessage(std::make_shared<MessageDataClass>("Engine.SampleRate.Change", unreadable)));
        main.pump();
        EXPECT_EQ(engine.sampleRate, 48000);
        EXPECT_TRUE(neighbours.calls.empty());
        EXPECT_EQ(currentPreset(), current48k);
    }

    // Set back so that 96000 counts as a change of rate. The rate is then taken and the status
    // refreshed, but the matching preset is already current, so the recent ids gain no entry.
    engine.sampleRate = 44100;
    currentPreset() = globalPresets()[3];  // the preset bound to 96000 is already current
    change(96000.0f);
    EXPECT_EQ(engine.sampleRate, 96000);
    EXPECT_EQ(neighbours.calls, std::vector<std::string>{"status rate"});
    EXPECT_EQ(recentPresetIDs(), std::vector<std::string>{"b"});
}

// The older connection is deliberately kept alive, so its unchanged rate shows that it stopped
// following the engine and not that it was destroyed.
TEST_F(ReceivePath, AfterAReconnectionOnlyTheCurrentObjectFollowsTheEngine) {
    FakeEngineLink first(nullptr, 5.0, true);
    auto older = first.engine;
    FakeEngineLink second(nullptr, 5.0, true);
    ASSERT_EQ(sharedEngineConnection(), second.engine);
    // Dispatched through the shared registry rather than through one connection's receive path, so
    // either connection would hear it if its listener were still registered.
    sharedIPCNotificationManager().dispatchMessage(withFloat("Engine.SampleRate.Change", 48000.0f));
    main.pump();
    EXPECT_EQ(second.engine->sampleRate, 48000);
    EXPECT_NE(older->sampleRate, 48000);
}

// The main thread blocks in a fetch while a second thread plays the engine. That thread holds the
// answer back until a ping sent in the meantime is acknowledged, which can only happen if
// receiving does not depend on the main queue.
TEST_F(ReceivePath, KeepsDeliveringWhileTheMainQueueWaitsInASynchronousFetch) {
    FakeEngineLink link([](Recorder& r) { r.holdReplies = true; }, kEventBound, true);
    currentPreset() = listed("p", "Ours");
    // It has the id of the listed preset, so it takes that entry's place, and a different name, so
    // the test can tell which of the two ended up there.
    auto enginesCopy = PresetStruct::initWithID("p", "The engine's");
    const auto reply = *fnd::KeyedArchiver::archivedData(fnd::Object(enginesCopy), true);

    std::atomic<bool> acknowledgedWhileBlocked{false};
    std::thread engineSide([&] {
        auto& service = link.service();
        // Waits until the fetch has really been asked for, so the messages below arrive while main
        // is blocked. A failed wait ends the loop, so the thread cannot spin here.
        for (std::size_t seen = 1; service.waitForEvents(seen); ++seen) {
            if (service.events().back() == "get") break;
        }
        // Events before the answer: each goes through the receive path while main waits.
        auto toApplication = link.services.connection(0).remoteObjectProxy();
        toApplication->sendDataWithData(archivedMessage("Preset.Load.Response"));
        toApplication->sendDataWithData(archivedMessage("Engine.Ping", std::string("engine-asks")));
        // Counts from 1 again, so events recorded before this point are passed over at once. The
        // loop stops at the first acknowledgement and then checks that it carries the ping's own
        // id.
        for (std::size_t seen = 1; service.waitForEvents(seen); ++seen) {
            const auto messages = sentMessages(service.events());
            if (!messages.empty() && messages.back()->type == "GUI.Callback") {
                acknowledgedWhileBlocked = messages.back()->callbackID == "engine-asks";
                break;
            }
        }
        // Released whether or not the acknowledgement came. Without it the fetch would be left to
        // its time limit; a missing acknowledgement shows in the flag instead.
        for (auto& held : service.takeHeldReplies()) held(reply);
    });
    bool followedUp = false;
    sharedEngineConnection()->fetchEnginePreset(true, [&] { followedUp = true; });
    // Joined before the flag is read and before the locals captured by reference go out of scope.
    engineSide.join();
    EXPECT_TRUE(acknowledgedWhileBlocked);
    EXPECT_TRUE(followedUp);
    EXPECT_EQ(currentPreset()->name, "The engine's");
    EXPECT_EQ(globalPresets()[0], currentPreset());
    EXPECT_FALSE(sharedEngineConnection()->presetLoaded);  // queued behind the fetch
    main.pump();
    EXPECT_TRUE(sharedEngineConnection()->presetLoaded);
}
