// Named commands to the engine: what each builder and sender puts in the message, where the
// answers run, and the two readouts of the engine's state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/EngineCommands.h"
#include "engine/RegistryUpdate.h"
#include "model/ShortcutManager.h"
#include "model/SettingsVocabulary.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;

namespace {

// A parameter as "<kind> <value>", so a table can say what went on the wire.
std::string describe(const std::optional<fnd::Data>& data) {
    if (!data) return "absent";
    const auto object = fnd::KeyedUnarchiver::unarchiveObject(*data);
    // Data that is no keyed archive may still be a plain property list, as the settings sent along
    // with a preset are, so that is tried before it is called undecodable.
    if (!object) return fnd::parsePropertyList(*data) ? "property list" : "undecodable";
    // A root null object reads back as nil; the archive names its class.
    if (object->isNil()) {
        // The archive is itself a property list. Written out as XML, it shows the class name as
        // searchable text, which tells an archived null object from a plain nil.
        const auto archive = fnd::writeXMLPropertyList(*fnd::parsePropertyList(*data));
        return archive->find("<string>NSNull</string>") != std::string::npos ? "null" : "nil";
    }
    if (auto preset = object->as<PresetStruct>()) return "preset " + preset->name;
    if (const auto* rect = object->rect()) return "rect " + fnd::stringFromRect(*rect);
    if (const auto* url = object->fileURL()) return "url " + url->path;
    if (const auto* array = object->array()) {
        std::string text = "array";
        // An element that is not text becomes "?", so a mixed list can't pass for a list of texts:
        // "Keys" and 3 would read "array Keys ?".
        for (const auto& element : *array) text += " " + (element.string() ? *element.string() : std::string("?"));
        return text;
    }
    const auto* value = object->value();
    if (value == nullptr) return "other";
    // The kind is part of the text, so true and the number 1 stay apart as "bool true" and "int
    // 1".
    if (const auto* b = value->boolean()) return *b ? "bool true" : "bool false";
    if (const auto* i = value->integer()) return "int " + std::to_string(i->isBigUnsigned ? i->asUnsigned() : i->value);
    // std::to_string writes six decimals, so 0.25 reads "real 0.250000" and the tables have to
    // spell it that way. Differences beyond the sixth decimal do not show.
    if (const auto* r = value->real()) return "real " + std::to_string(*r);
    if (const auto* s = value->string()) return "string " + *s;
    return "other";
}

// What a decoded message must hold. answered says whether it carries a callback id, and params may
// list fewer than three entries: those left out must be absent from the message.
struct Expected {
    std::string type;
    std::optional<std::string> pluginID;
    bool answered;
    std::vector<std::string> params;  // param1 to param3
};

// Decodes the message and compares it field by field. A failed ASSERT leaves only this function,
// so the calling test goes on with its next message; the type is added to the failures to tell
// which one it was.
void expectMessage(const std::optional<fnd::Data>& data, const Expected& expected) {
    ASSERT_TRUE(data) << expected.type;
    const auto message = unarchiveMessage(*data);
    ASSERT_TRUE(message) << expected.type;
    EXPECT_EQ(message->type, expected.type);
    EXPECT_EQ(message->associatedPluginID, expected.pluginID) << expected.type;
    EXPECT_EQ(message->callbackID.has_value(), expected.answered) << expected.type;
    if (message->callbackID) {
        // An id alone is not enough: an answer must be waiting under it. Call this before the
        // answer fires or is given up, or the lookup finds nothing.
        EXPECT_TRUE(pendingCallback(message->callbackID)) << expected.type;
    }
    EXPECT_FALSE(message->result) << expected.type;
    const std::vector<std::string> params = {describe(message->param1), describe(message->param2), describe(message->param3)};
    std::vector<std::string> wanted = expected.params;
    // Fills the list up to three, so {"int 7"} is compared as "int 7", "absent", "absent" and a
    // stray second or third parameter fails.
    wanted.resize(3, "absent");
    EXPECT_EQ(params, wanted) << expected.type;
}

class EngineCommands : public EngineTest {};

}  // namespace

TEST_F(EngineCommands, BuildersPutEachParameterOnTheWireWithItsType) {
    auto preset = PresetStruct::initWithID("p", "Evening");
    // Gives the settings that travel with a preset reset some content, so the comparison at the
    // end can't pass on an empty set.
    sharedDefaults().defaults["safetyBuffers"] = fnd::Value(3);
    const MessageCompletion ignore = [](const auto&) {};
    struct Row {
        std::optional<fnd::Data> data;
        Expected expected;
    };
    // All messages are built before the first is checked, so several answers are pending at once
    // and each has to be found by its own id.
    const std::vector<Row> rows = {
        {makePluginValueGetMessage("stage", 7, true, ignore), {"Plugin.Value.Get", "stage", true, {"int 7"}}},
        // Above the largest Int32: archived as the unsigned number it is.
        {makePluginValueSetMessage("stage", 4000000000u, 0.25f, false, ignore),
         {"Plugin.Value.Set", "stage", true, {"int 4000000000", "real 0.250000"}}},
        {makePluginMixSetMessage("stage", 0.5f), {"Plugin.Mix.Set", "stage", false, {"real 0.500000"}}},
        {makePluginGainSetMessage("stage", -3.5f), {"Plugin.Gain.Set", "stage", false, {"real -3.500000"}}},
        {makePluginFloatMessage("stage", "Plugin.Mix.Set", 1.0f), {"Plugin.Mix.Set", "stage", false, {"real 1.000000"}}},
        {makeStereoMonoMessage("stage", true), {"Plugin.Set.StereoMono", "stage", false, {"bool true"}}},
        // The input trim's typed entry names no stage, and says so with an empty id.
        {makeCommandFloatMessage("", EngineReadsTypes::pluginDelaySet, 12.0f), {"Plugin.Delay.Set", "", false, {"real 12.000000"}}},
        {makeRecorderStartMessage("rec", fnd::FileURL{"/music/take 1.wav"}, ignore),
         {"Plugin.Recorder.Start", "rec", true, {"url /music/take 1.wav"}}},
        {makeRecorderStartMessage("rec", std::nullopt, ignore), {"Plugin.Recorder.Start", "rec", true, {"null"}}},
        {makeWindowOpenMessage("stage", fnd::Rect{10, 20, 30, 40}, ignore),
         {"Plugin.WindowOpen", std::nullopt, true, {"string stage", "rect {{10, 20}, {30, 40}}", "bool false"}}},
        {makePresetResetMessage(preset), {"Preset.Reset", std::nullopt, false, {"preset Evening", "property list"}}},
    };
    for (const auto& row : rows) expectMessage(row.data, row.expected);

    // describe() reduces the second parameter to "property list", so its content is compared here
    // with the settings themselves.
    const auto reset = unarchiveMessage(*makePresetResetMessage(preset));
    EXPECT_EQ(fnd::parsePropertyList(*reset->param2), fnd::Value(sharedDefaults().defaults));
    // Without a preset there is no message at all, rather than one with an absent parameter.
    EXPECT_EQ(makePresetResetMessage(nullptr), std::nullopt);
}

TEST_F(EngineCommands, WindowOpenTellsACommandClickOnlyWhenCommandIsTheOnlyModifier) {
    // Each modifier is a bit of its own, and held keys are combined with OR. Command with Option
    // therefore still contains the command bit but must not count as a command click, so a test
    // for that bit alone would not do.
    constexpr std::uint64_t kOption = std::uint64_t{1} << 19;
    constexpr std::uint64_t kShift = std::uint64_t{1} << 17;
    for (const auto& [flags, commandClick] : std::vector<std::pair<std::uint64_t, bool>>{
             {0, false}, {kCommandKeyModifierFlag, true}, {kCommandKeyModifierFlag | kOption, false},
             {kCommandKeyModifierFlag | kShift, false}, {kOption, false}}) {
        // The modifiers are not an argument of the builder: it gets them from the neighbours when
        // the message is built, so they are set before each call.
        neighbours.modifiers = flags;
        const auto message = unarchiveMessage(*makeWindowOpenMessage("stage", {}, [](const auto&) {}));
        EXPECT_EQ(describe(message->param3), commandClick ? "bool true" : "bool false") << flags;
    }
}

TEST_F(EngineCommands, AFinishedMidiLearnHandsTheCurrentPresetToTheEngineOnce) {
    struct Knob final : ShortcutListener {
        std::string shortcutId() const override { return "knob"; }
        void shortcutTriggered() override {}
    };
    FakeEngineLink link({}, 5.0, /*asApplication=*/true);
    // No line of this test sends anything itself. The message has to come from the update
    // installed here, set off when the packet below completes the registration.
    installShortcutRegistryUpdate();
    currentPreset() = PresetStruct::initWithID("a", "Learned");
    auto knob = std::make_shared<Knob>();
    // Puts the manager into learning: the next packet is taken as the control for the knob. The
    // current preset is already in place by then, since that is what the message must carry.
    shortcutManager().registrationHandler = ShortcutManager::midiLearn(knob, nullptr);
    shortcutManager().handleMidiPacket(std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 1, 1}, "Pads"));

    const auto sent = link.newlySent();
    ASSERT_EQ(sent.size(), 1u);
    expectMessage(archivedMessage(sent[0]), {"Preset.GUI.Update", std::nullopt, false, {"preset Learned"}});
}

TEST_F(EngineCommands, SendersBuildFromTheStateAtTheMomentOfSending) {
    FakeEngineLink link;
    auto& engine = *link.engine;
    currentPreset() = PresetStruct::initWithID("a", "Before");
    engine.sendPresetGUIUpdate();
    currentPreset()->name = "Renamed";  // what the caller changed goes with the next update
    engine.sendPresetGUIUpdate();
    // The preset to load is passed in and not taken from currentPreset(), so this message says
    // "Loaded" while the current preset is still "Renamed".
    engine.sendPresetLoad(PresetStruct::initWithID("b", "Loaded"), [](const auto&) {});
    engine.sendEngineQuit([](std::any) {});
    engine.requestMainMenuOrderOutPermission([](const auto&) {});
    engine.queryVisibleWindows([](const auto&) {});

    // The messages are read only after all six calls. The first must still say "Before" although
    // the preset was renamed after it, so each message holds the state as it was when sent.
    const auto sent = link.newlySent();
    ASSERT_EQ(sent.size(), 6u);
    expectMessage(archivedMessage(sent[0]), {"Preset.GUI.Update", std::nullopt, false, {"preset Before"}});
    expectMessage(archivedMessage(sent[1]), {"Preset.GUI.Update", std::nullopt, false, {"preset Renamed"}});
    expectMessage(archivedMessage(sent[2]), {"Preset.Load", std::nullopt, true, {"preset Loaded", "property list"}});
    expectMessage(archivedMessage(sent[3]), {"Engine.Quit", std::nullopt, true, {}});
    expectMessage(archivedMessage(sent[4]), {"MainMenu.OrderOut.Permission.Request", std::nullopt, true, {}});
    expectMessage(archivedMessage(sent[5]), {"Get.Visible.Windows.Query", std::nullopt, true, {}});
}

TEST_F(EngineCommands, MIDIDevicesAreTheSettingWhenItIsAListOfTextsElseAnEmptyList) {
    FakeEngineLink link;
    const std::string key(kMIDIDevicesKey);
    struct Row {
        std::optional<fnd::Value> setting;
        std::string sent;
    };
    // One element that is not text rejects the whole list: "Keys" with 3 gives "array", not "array
    // Keys". A single text is not wrapped into a list either.
    const std::vector<Row> rows = {
        {std::nullopt, "array"},
        {fnd::Value(fnd::Array{"Keys", "Pads"}), "array Keys Pads"},
        {fnd::Value(fnd::Array{"Keys", 3}), "array"},
        {fnd::Value("Keys"), "array"},
        {fnd::Value(fnd::Array{}), "array"},
    };
    for (const auto& row : rows) {
        // Erased first, so that the row without a setting really runs without one and doesn't see
        // what an earlier row stored.
        sharedDefaults().defaults.erase(key);
        if (row.setting) sharedDefaults().defaults[key] = *row.setting;
        link.engine->sendMIDIDevices();
        const auto sent = link.newlySent();
        ASSERT_FALSE(sent.empty());
        // Only the newest message counts; others the link may have sent since the last look are
        // passed over.
        EXPECT_EQ(sent.back()->type, "UpdateMIDIDevices");
        EXPECT_EQ(describe(sent.back()->param1), row.sent);  // an empty list, never an absent one
    }
}

TEST_F(EngineCommands, AnswersRunOnTheQueueEachCommandNames) {
    FakeEngineLink link;
    struct Answer {
        Signal ran;
        std::thread::id thread;
        std::shared_ptr<MessageDataClass> message;
    };
    auto record = [](Answer& answer) {
        // The callback holds a reference to its Answer, so the three objects below must live until
        // all of them have run. Thread and message are stored before the notification, so they are
        // there once the run is counted.
        return [&answer](const std::shared_ptr<MessageDataClass>& m) {
            answer.thread = std::this_thread::get_id();
            answer.message = m;
            answer.ran.notify();
        };
    };
    Answer onMain, delivering, quit;
    // These two builders register the answer but send nothing, so the id is read back from the
    // archive. The flag picks the queue: true runs the answer on the main queue, false on the
    // thread that delivers it.
    const auto mainID = unarchiveMessage(*makePluginValueGetMessage("s", 0, true, record(onMain)))->callbackID;
    const auto deliveringID = unarchiveMessage(*makePluginValueGetMessage("s", 0, false, record(delivering)))->callbackID;
    link.engine->sendEngineQuit([&quit](std::any answer) {
        // The quit answer comes as std::any and must hold exactly this shared pointer type;
        // any_cast throws for any other.
        quit.message = std::any_cast<std::shared_ptr<MessageDataClass>>(answer);
        quit.thread = std::this_thread::get_id();
        quit.ran.notify();
    });
    // Only the quit command went through the link, so the newest message there is the one whose id
    // is needed.
    const auto quitID = link.newlySent().back()->callbackID;

    // The receive path delivers on its own thread, as the connection's queue would.
    std::thread receiver([&] {
        // All three replies have the same type, even the one for the quit command: the id alone
        // decides which answer runs.
        for (const auto& id : {mainID, deliveringID, quitID}) {
            link.engine->receiveEngineData(archivedMessage("Plugin.Value.Get.Response", id));
        }
    });
    // Has to be read before the join, after which the thread object reports the id of no thread.
    const auto receiverID = receiver.get_id();
    receiver.join();
    // With the receiver joined, the two direct answers have already run, without the main queue
    // being pumped.
    EXPECT_EQ(delivering.ran.count(), 1);
    EXPECT_EQ(delivering.thread, receiverID);
    EXPECT_EQ(quit.ran.count(), 1);
    EXPECT_EQ(quit.thread, receiverID);
    EXPECT_EQ(quit.message->callbackID, quitID);
    EXPECT_EQ(onMain.ran.count(), 0);  // waits for the main queue
    main.pump();
    EXPECT_EQ(onMain.ran.count(), 1);
    EXPECT_EQ(onMain.thread, std::this_thread::get_id());
    EXPECT_EQ(onMain.message->callbackID, mainID);
}

TEST_F(EngineCommands, OrderOutPermissionIsAnsweredWhileTheMainThreadWaitsForIt) {
    StandinLink link;
    fnd::Semaphore answered;
    // Optional, so that no result can be told from a refusal: the final check needs an answer
    // whose result is set and true.
    std::optional<bool> permission;
    sharedEngineConnection()->requestMainMenuOrderOutPermission([&](const std::shared_ptr<MessageDataClass>& answer) {
        // Stored before the signal, so the main thread may read it as soon as its wait returns.
        permission = answer->result;
        answered.signal();
    });
    // The caller blocks the main thread on a semaphore; nothing may need the main queue.
    ASSERT_TRUE(answered.wait(kEventBound));
    EXPECT_EQ(permission, true);
}

TEST_F(EngineCommands, ACommandWithoutAnEngineStaysPendingUntilTheConnectionIsReplaced) {
    // This connection is made without a service name, so no engine is behind it and the query
    // below gets no reply.
    auto nothing = IPCEngineConnection::make(std::make_shared<xpc::Connection>());
    setSharedEngineConnection(nothing);
    bool ran = false;
    nothing->queryVisibleWindows([&](const auto&) { ran = true; });
    std::size_t pending = 0;
    // Counts the whole list and not just this query's entry, so a pending answer left by an
    // earlier test would break the count of one.
    callbackQueue().sync([&] { pending = pendingCallbacks().size(); });
    EXPECT_EQ(pending, 1u);

    // The replacement has no engine either: it is the exchange itself that clears the list, not a
    // reply from the new connection.
    setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
    callbackQueue().sync([&] { pending = pendingCallbacks().size(); });
    EXPECT_EQ(pending, 0u);  // given up: nothing will ever answer them
    main.pump();
    // Giving an answer up does not fire it. The completion is dropped unrun, even after the main
    // queue has had its turn, so callers must not count on hearing back.
    EXPECT_FALSE(ran);
}

TEST_F(EngineCommands, OutputLevelIsFiveCharactersOfDecibelsAndTheUnit) {
    // The level is 20 times the base-10 logarithm of the gain, in five characters, followed by "
    // dB". A gain of 0.5 is about -6.02 and shows as "-6.0 ", padded; 0.00001 is -100.0, one
    // character too long, and is cut to "-100.". Levels from zero up have a space where the minus
    // would be.
    const std::vector<std::pair<float, std::string>> rows = {
        {1.0f, " 0.0  dB"},  {0.5f, "-6.0  dB"},   {0.0f, "-inf  dB"},
        {0.00001f, "-100. dB"}, {2.0f, " 6.0  dB"}, {std::numeric_limits<float>::infinity(), " inf  dB"},
    };
    for (const auto& [gain, text] : rows) {
        statusVolume() = gain;
        EXPECT_EQ(outputLevelLabel(), text) << gain;
    }
}

TEST_F(EngineCommands, LatencyTextShowsMillisecondsOverSamplesRoundedUp) {
    FakeEngineLink link;
    setSharedEngineConnection(link.engine);
    struct Row {
        std::uint32_t milliseconds;
        double sampleRate;
        std::string text;
    };
    // Samples are milliseconds times rate divided by 1000, rounded up: 5 * 44100 / 1000 = 220.5
    // gives 221, while 10 * 48000 / 1000 is exactly 480. The fourth row comes to 4e15 and stops at
    // 4294967295, the largest 32-bit unsigned value; a negative or undefined product gives 0.
    const std::vector<Row> rows = {
        {5, 44100, "5  ms\n221 smp"},  // 220.5 taken up
        {10, 48000, "10  ms\n480 smp"},
        {0, 96000, "0  ms\n0 smp"},
        // Beyond what the count can hold, or no number at all: clamped, never undefined.
        {4000000000u, 1e9, "4000000000  ms\n4294967295 smp"},
        {3, std::numeric_limits<double>::infinity(), "3  ms\n4294967295 smp"},
        {3, std::nan(""), "3  ms\n0 smp"},
        {3, -48000, "3  ms\n0 smp"},
    };
    for (const auto& row : rows) {
        // The values go straight into the object made current above, which is where
        // latencyLabelText(), having no argument, must find them.
        link.engine->pluginLatency = row.milliseconds;
        link.engine->sampleRate = row.sampleRate;
        const auto label = latencyLabelText();
        EXPECT_EQ(label.string, row.text);
        ASSERT_TRUE(label.paragraphStyle);
        EXPECT_EQ(label.paragraphStyle->alignment, appkit::TextAlignment::right);
        EXPECT_FALSE(label.font);  // no such font here
    }
    // The label names its font only once the neighbours report it as installed; until then the
    // text comes without one.
    neighbours.fontInstalled = true;
    const auto label = latencyLabelText();
    EXPECT_EQ(label.font, (appkit::Font{"SF Mono Regular", 12}));
    // Puts an unconnected object in place of the link's engine, so it does not stay current after
    // the link is gone.
    setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
}

TEST_F(EngineCommands, APresetLoadIsAnsweredOnTheMainQueueAndTheEngineRunsThatPreset) {
    StandinLink link;
    sharedDefaults().defaults["Theme"] = fnd::Value("Modern");
    bool answered = false;
    sharedEngineConnection()->sendPresetLoad(PresetStruct::initWithID("chosen", "Chosen"), [&](const auto& answer) {
        // Comparing the optional result with true is false for an absent one too, so an answer
        // without a result would let the wait below run out.
        answered = answer->result == true;
    });
    // The answer arrives through the main queue, which this thread has to pump; a plain blocking
    // wait would never see it.
    ASSERT_TRUE(pumpUntil(main, [&] { return answered; }));
    // Asked for only after the load was answered, so the engine must already be running the new
    // preset.
    const auto running = sharedEngineConnection()->getEnginePresetSynchronously();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->id, "chosen");
    EXPECT_EQ(fnd::parsePropertyList(*link.standin().settings()), fnd::Value(sharedDefaults().defaults));
}
