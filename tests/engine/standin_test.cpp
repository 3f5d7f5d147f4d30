// The engine stand-in's side of the protocol: the events it answers each command with, and
// the scripting tests use (hold, release, drop, inject).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "engine-standin/DeviceRateWatcher.h"
#include "engine/EngineCommands.h"
#include "engine-standin/StandinControl.h"
#include "model/PluginSettings.h"
#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/coreaudio/AudioObjectTypes.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/foundation/NumberText.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScopedHome.h"

using namespace enginetest;

namespace {

// "<type> [<callback id>] <result> (<stage>) <number>", each part only when present.
std::string described(const MessageDataClass& m) {
    // Each part is tested for presence before it is read. A gain answer for stage "g" with 0.5
    // reads "Plugin.Gain.Value (g) 0.5", and a message with none of the parts is its bare type.
    std::string text = m.type;
    if (m.callbackID) text += " [" + *m.callbackID + "]";
    if (m.result) text += *m.result ? " true" : " false";
    if (m.associatedPluginID) text += " (" + *m.associatedPluginID + ")";
    if (m.param1) {
        // A parameter that does not decode to a number still shows as "?", so an unexpected
        // payload fails the comparison instead of vanishing from the text.
        const auto number = parameter(m.param1);
        text += ' ';
        text += number.value() && number.value()->asDouble() ? fnd::formatDouble(*number.value()->asDouble()) : "?";
    }
    return text;
}

class Standin : public EngineTest {
protected:
    std::shared_ptr<Recorder> application = std::make_shared<Recorder>();
    int quits = 0;
    engine::StandinEngine standin{application, nullptr, [this] { ++quits; }};
    // Index of the first event no look has covered yet. The output test's own reader moves the
    // same index, so an event is reported by one of the two readers, not both.
    std::size_t seen = 0;

    // What the engine sent the application since the last look.
    std::vector<std::string> answers() {
        std::vector<std::string> lines;
        // The loop and the new index both use this one copy, so an event recorded in the meantime
        // is left for the next look instead of being skipped.
        const auto events = application->events();
        for (std::size_t i = seen; i < events.size(); ++i) {
            const auto message = sentMessage(events[i]);
            // An event that holds no message is kept as the recorder's own text, which is how
            // injected raw bytes show up as "send raw bytes".
            lines.push_back(message ? described(*message) : events[i]);
        }
        seen = events.size();
        return lines;
    }
    // Sends the command and gives its callback id (or "-").
    std::string command(const fnd::Data& data) {
        standin.sendDataWithData(data);
        return unarchiveMessage(data)->callbackID.value_or("-");
    }
    std::string command(const std::string& type, std::optional<std::string> stage = std::nullopt) {
        return command(archivedMessage(type, std::nullopt, std::move(stage)));
    }
    std::string asking(const std::string& type) {
        auto message = std::make_shared<MessageDataClass>(type);
        // This comes before archiving, so that the bytes sent carry the callback id the answer has
        // to repeat. The handler is empty because the tests judge the answer by what the recorder
        // got.
        commands::expectAnswer(*message, commands::AnswerQueue::delivering, {});
        return command(archivedMessage(message));
    }
};

}  // namespace

TEST_F(Standin, AnswersEachCommandWithTheEventsTheApplicationWaitsFor) {
    const auto ignore = [](const auto&) {};
    const auto preset = archivedValue(fnd::Object(PresetStruct::initWithID("p", "Evening")));
    auto load = std::make_shared<MessageDataClass>("Preset.Load", preset, bytes("settings"));
    commands::expectAnswer(*load, commands::AnswerQueue::main, ignore);
    std::string id = command(archivedMessage(load));
    // Order counts here: both load events go out before the callback that confirms the command.
    EXPECT_EQ(answers(), (std::vector<std::string>{"Preset.BeginLoad.Response", "Preset.Load.Response",
                                                   "Engine.Callback [" + id + "] true"}));
    EXPECT_EQ(standin.currentPreset(), preset);
    EXPECT_EQ(standin.settings(), bytes("settings"));

    // The reset is sent without an answer handler, so the same two load events come with no
    // callback after them.
    command(*makePresetResetMessage(PresetStruct::initWithID("r", "Reset")));
    EXPECT_EQ(answers(), (std::vector<std::string>{"Preset.BeginLoad.Response", "Preset.Load.Response"}));
    command(archivedMessage(std::make_shared<MessageDataClass>("Preset.GUI.Update", preset)));
    command(archivedMessage(std::make_shared<MessageDataClass>("DefaultSettings.Update", bytes("newer"))));
    EXPECT_EQ(answers(), std::vector<std::string>{});  // taken silently
    // The last preset named before the update was "r". The update carried the bytes of "p", and
    // those are kept although no event told of it.
    EXPECT_EQ(standin.currentPreset(), preset);
    EXPECT_EQ(standin.settings(), bytes("newer"));

    id = command(*makeWindowOpenMessage("s1", {}, ignore));
    // Here the callback comes first and the window's own event second, the reverse of the preset
    // load.
    EXPECT_EQ(answers(), (std::vector<std::string>{"Engine.Callback [" + id + "] true", "Plugin.Window.Open.Response (s1)"}));
    id = asking("Get.Visible.Windows.Query");
    EXPECT_EQ(answers(), std::vector<std::string>{"Engine.Callback [" + id + "] true"});
    command("Plugin.WindowClose.All");
    // Closing all gives an event naming the window that was open, and the same query that was true
    // before then turns false.
    EXPECT_EQ(answers(), std::vector<std::string>{"Plugin.Window.Close.Response (s1)"});
    id = asking("Get.Visible.Windows.Query");
    EXPECT_EQ(answers(), std::vector<std::string>{"Engine.Callback [" + id + "] false"});
    id = asking("MainMenu.OrderOut.Permission.Request");
    // The answer's type starts with a small "m", unlike the request's. The comparison is exact, so
    // the spelling is part of the protocol.
    EXPECT_EQ(answers(), std::vector<std::string>{"mainMenu.OrderOut.Permission.Response [" + id + "] true"});

    // One counted start and one counted stop per recorder, whatever is repeated.
    id = command(*makeRecorderStartMessage("rec", std::nullopt, ignore));
    // The first event answers this caller, with id and stage. The bare second one is the counted
    // start, and it is missing when "rec" is started again below.
    EXPECT_EQ(answers(), (std::vector<std::string>{"Plugin.Recorder.Start.Response [" + id + "] true (rec)",
                                                   "Plugin.Recorder.Start.Response"}));
    id = command(*makeRecorderStartMessage("rec", std::nullopt, ignore));
    EXPECT_EQ(answers(), std::vector<std::string>{"Plugin.Recorder.Start.Response [" + id + "] true (rec)"});
    command("Plugin.Recorder.Stop", "rec");
    EXPECT_EQ(answers(), (std::vector<std::string>{"Plugin.Recorder.Stop.Response (rec)", "Plugin.Recorder.Stop.Response"}));
    command("Plugin.Recorder.Stop", "rec");
    // A stop for a recorder already stopped is still answered by stage, but the bare counted event
    // does not come again.
    EXPECT_EQ(answers(), std::vector<std::string>{"Plugin.Recorder.Stop.Response (rec)"});

    command(*makePluginGainSetMessage("g", 0.5f));
    command(*makePluginMixSetMessage("m", 0.25f));
    // 0.5, 0.25 and the 2.5 below are exact in binary, so going from float to double leaves no
    // stray digits in the text.
    EXPECT_EQ(answers(), (std::vector<std::string>{"Plugin.Gain.Value (g) 0.5", "Plugin.Mix.Value (m) 0.25"}));
    id = command(*makePluginValueSetMessage("d", 0, 2.5f, true, ignore));
    EXPECT_EQ(answers(), std::vector<std::string>{"Engine.Callback [" + id + "] true (d)"});
    id = command(*makePluginValueGetMessage("d", 0, true, ignore));
    EXPECT_EQ(answers(), std::vector<std::string>{"Plugin.Value.Get.Response [" + id + "] (d) 2.5"});
    id = command(*makePluginValueGetMessage("d", 1, true, ignore));
    // Parameter 0 of "d" was set to 2.5 above; parameter 1 was never set and reads as 0.
    EXPECT_EQ(answers(), std::vector<std::string>{"Plugin.Value.Get.Response [" + id + "] (d) 0"});

    command(*makeStereoMonoMessage("s", true));
    command(*makeCommandFloatMessage("", EngineReadsTypes::pluginDelaySet, 3));
    for (const std::string name : {"MainMenu.OrderOut", "MainMenu.OrderFront", "UpdateMIDIDevices", "GUI.Callback"}) command(name);
    standin.sendDataWithData(bytes("no message"));
    // One look covers all the sends since the last one, so an event from any of them would fail
    // here. That includes the bytes that hold no message.
    EXPECT_EQ(answers(), std::vector<std::string>{});
}

// The kept preset follows "Plugin.Set.StereoMono" for its stages; other stages and messages
// without a state leave it as it was.
TEST_F(Standin, KeptPresetTakesTheMonoStateOfItsStages) {
    auto preset = PresetStruct::initWithID("p", "Evening");
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    stage->id = "sm";
    stage->subType = subButtonType::stereoMono;
    preset->plugins = {stage};
    standin.setProcessPresetWithPreset(*fnd::KeyedArchiver::archivedData(fnd::Object(preset), true));
    // Decodes the kept preset afresh on each call. It is also false when the preset does not
    // decode or has not exactly one stage, so the true result below is what shows that the preset
    // reads well.
    const auto kept = [&] {
        auto decoded = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(standin.currentPreset());
        return decoded && decoded->plugins.size() == 1 && decoded->plugins[0]->buttonActive;
    };
    command(*makeStereoMonoMessage("sm", true));
    EXPECT_TRUE(kept());
    const auto before = standin.currentPreset();
    command(*makeStereoMonoMessage("other", false));
    command("Plugin.Set.StereoMono", "sm");
    // The whole archive is compared, not just the button state, so neither the unknown stage nor
    // the message without a state may alter anything in it.
    EXPECT_EQ(standin.currentPreset(), before);
    command(*makeStereoMonoMessage("sm", false));
    EXPECT_FALSE(kept());
    answers();
}

// Each plug-in window opened shows once, titled with its unit's name, and goes when closed.
TEST_F(Standin, ShowsOneWindowPerOpenPluginWindowTitledWithItsUnit) {
    std::vector<std::string> shown;
    // Opening and closing go into one list, so their order is checked too. The functions write to
    // a local of this test, so every window has to be closed before the body ends.
    standin.setWindowShower({[&](const std::string& id, const std::string& title) { shown.push_back("+" + id + " " + title); },
                             [&](const std::string& id) { shown.push_back("-" + id); }});
    auto preset = PresetStruct::initWithID("p", "Evening");
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    stage->id = "eq";
    stage->pluginName = "Stand-in EQ";
    preset->plugins = {stage};
    standin.setProcessPresetWithPreset(*fnd::KeyedArchiver::archivedData(fnd::Object(preset), true));
    const auto ignore = [](const auto&) {};
    command(*makeWindowOpenMessage("eq", {}, ignore));
    command(*makeWindowOpenMessage("eq", {}, ignore));
    command(*makeWindowOpenMessage("gone", {}, ignore));  // a stage the preset lacks: named by its id
    command("Plugin.WindowClose.All");
    // Three opens give two "+" entries because the second "eq" is already showing. Closing all
    // then reports the windows in the order they were opened.
    EXPECT_EQ(shown, (std::vector<std::string>{"+eq Stand-in EQ", "+gone gone", "-eq", "-gone"}));
    answers();
}

TEST_F(Standin, QuitsOnceTheApplicationHasAcknowledgedTheAnswer) {
    const std::string id = asking("Engine.Quit");
    EXPECT_EQ(answers(), std::vector<std::string>{"Engine.Callback [" + id + "] true"});
    command(archivedMessage("GUI.Callback", std::string("another answer")));
    EXPECT_EQ(quits, 0);
    command(archivedMessage("GUI.Callback", id));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(standin.quitCount(), 1);
}

TEST_F(Standin, HeldAnswersGoOutInOrderAndDroppedOnesNever) {
    std::vector<std::string> replies;
    // While held, command answers, preset replies, injected messages and load events all wait,
    // whichever way they were caused.
    standin.hold(true);
    command("Plugin.Gain.Set", std::string("g"));
    // The reply's content is fixed when the question is asked. The preset "held" is set
    // afterwards, so the reply released later is still the empty one.
    standin.getProcessPresetWithPreset([&](fnd::Data preset) { replies.push_back("preset " + xpctest::text(preset)); });
    standin.inject(archivedMessage("Engine.Silence"));
    standin.setProcessPresetWithPreset(bytes("held"));
    EXPECT_EQ(answers(), std::vector<std::string>{});
    EXPECT_TRUE(replies.empty());
    standin.hold(false);
    EXPECT_EQ(answers(), (std::vector<std::string>{"Plugin.Gain.Value (g)", "Engine.Silence", "Preset.BeginLoad.Response",
                                                   "Preset.Load.Response"}));
    EXPECT_EQ(replies, std::vector<std::string>{"preset "});  // what it had when asked

    standin.drop(engine::kGetPresetCall);
    standin.drop("Plugin.Gain.Set");
    standin.getProcessPresetWithPreset([&](fnd::Data) { replies.push_back("late"); });
    command("Plugin.Gain.Set", std::string("g"));
    standin.inject(bytes("raw bytes"));
    EXPECT_EQ(answers(), std::vector<std::string>{"send raw bytes"});
    // The one reply is from the held part above; "late" was never added.
    EXPECT_EQ(replies.size(), 1u);
}

// The stand-in follows the rate the simulated server records for the engine's device, as the
// engine follows its device, and says so with the rate as a Float.
TEST_F(Standin, FollowsTheRateTheServerRecordsForTheEngineDevice) {
    // Made before the settings path is asked for, so that the rates are recorded under the test's
    // own home.
    vxtest::ScopedHome home;
    std::filesystem::create_directories(ca::audioServerSettingsPath().parent_path());
    ca::recordDeviceRate(ca::kVoxtrelEngineDeviceUID, 44100);  // the rate at the start is no change
    std::mutex m;
    std::condition_variable changed;
    std::vector<double> rates;
    // The callback may run on another thread, hence the lock. What it uses is declared before the
    // watcher and so outlives it.
    auto watcher = engine::watchDeviceRate(ca::kVoxtrelEngineDeviceUID, [&](double rate) {
        std::lock_guard lock(m);
        rates.push_back(rate);
        changed.notify_all();
    });
    ASSERT_TRUE(watcher);
    // Another device's rate is written first. Were it taken for the engine's, 96000 would stand in
    // the list and the exact comparison below would fail.
    ca::recordDeviceRate("Other:0", 96000);
    ca::recordDeviceRate(ca::kVoxtrelEngineDeviceUID, 48000);
    {
        std::unique_lock lock(m);
        // The condition is checked before sleeping as well, so a rate that arrived before this
        // wait is not missed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !rates.empty(); }));
    }
    // The list is read below without the lock, so the watcher has to be gone first.
    watcher.reset();
    EXPECT_EQ(rates, std::vector<double>{48000});

    standin.sampleRateChanged(48000);
    EXPECT_EQ(answers(), std::vector<std::string>{"Engine.SampleRate.Change 48000"});
}

// The engine names the output it plays to when it changes: a later preset with another device,
// or the control socket's "output" (its device went away). The first preset's output, and the
// same output again, go unsaid.
TEST_F(Standin, SaysWhenTheOutputItPlaysToChanges) {
    const auto playing = [this](const std::string& uid) {
        auto preset = PresetStruct::initWithID("p", "Evening");
        preset->associatedOutputUID = uid;
        command(*makePresetResetMessage(preset));
    };
    // Passes over the load events each preset also causes, and moves the shared index past them. A
    // change without a parameter reads "none", and one that is not a string reads "?".
    const auto outputChanges = [this] {
        std::vector<std::string> uids;
        const auto events = application->events();
        for (std::size_t i = seen; i < events.size(); ++i) {
            const auto message = sentMessage(events[i]);
            if (!message || message->type != "outputDeviceChange") continue;
            EXPECT_FALSE(message->associatedPluginID) << "the message names no stage";
            uids.push_back(message->param1 ? unarchivedString(*message->param1).value_or("?") : "none");
        }
        seen = events.size();
        return uids;
    };
    playing("desk");
    playing("desk");
    EXPECT_EQ(outputChanges(), std::vector<std::string>{});
    playing("headset");
    // An empty UID names no output: it is not announced and does not replace "headset" as the one
    // playing.
    playing("");
    EXPECT_EQ(outputChanges(), std::vector<std::string>{"headset"});
    // The same output as now is accepted with "ok" but not announced, so only "spare" is in the
    // list at the end.
    EXPECT_EQ(engine::applyControlCommand(standin, "output headset"), "ok");
    EXPECT_EQ(engine::applyControlCommand(standin, "output spare"), "ok");
    EXPECT_EQ(engine::applyControlCommand(standin, "output"), "error output wants a device UID");
    EXPECT_EQ(outputChanges(), std::vector<std::string>{"spare"});
}
