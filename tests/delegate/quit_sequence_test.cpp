// The quit sequence and the outside termination, with a MIDI controller in memory whose first
// note-off of a quit is marked, a recording fake for the theme file written last by saving, an
// exit function that records, a recorder of spawned programs, real preset and settings files in
// a temporary Library folder, the simulated audio server, and in-process engine stand-ins. What
// the sequence prints and the markers are read as one transcript, in the order written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <QGuiApplication>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "devices/Alerts.h"
#include "devices/DevicesNeighbours.h"
#include "devices/PresetQueries.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/SettingsLoading.h"
#include "model/SettingsNeighbours.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "platform/appkit/ApplicationLifecycle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "shortcuts/MIDIListener.h"
#include "tests/delegate/AppDelegateTestSupport.h"

using namespace delegatetest;
namespace fs = std::filesystem;

namespace {

class QuitTest : public DelegateTest {
protected:
    QuitTest() : exit_([](int status) { fnd::printLine("[exit " + std::to_string(status) + "]"); }) {
        EXPECT_TRUE(audio.hardware().addDevice(devicetest::device("usb", {}, {2})));
        // A controller whose feedback goes to its own destination, connected.
        const auto pads = midi->addSource("Pads");
        padsOut = midi->addDestination("Pads Out");
        midi->setPairedDestination(pads, padsOut);
        // The first note-off of a quit is marked in the transcript.
        midi->willSend = [this](const coremidi::InMemoryMidiSystem::Sent&) {
            if (!midi->sent.empty()) return;
            fnd::printLine(std::string("[silence") + (presetRequests == requestsAtQuit + 1 ? " after the fetch]" : "]"));
        };
        installMidiListener(midi);
        main.pump();
        EXPECT_TRUE(midiListener().connectMidiEndpointWithEndpointName("Pads"));
        settingsNeighbours().storeTheme = [this] {
            fnd::printLine("[saved: " + storedPresets() + "; output " + uidForDeviceID(defaultOutputDevice().id) + "]");
        };
        morning = listed("m", "Morning");
        morning->associatedOutputUID = "usb";
        evening = listed("e", "Evening");
        currentPreset() = morning;
        currentPresetID() = "m";
    }

    void connect() {
        delegate->connectToEngine();
        ASSERT_TRUE(pumpUntil(main, linked));
    }
    void quit(const std::string& reason) {
        requestsAtQuit = presetRequests;
        midi->sent.clear();
        delegate->quitVoxtrel(reason);
    }
    // Whether the controller was sent exactly a note-off for every note of every channel.
    bool controllerSilenced() const {
        const auto& sent = midi->sent;
        std::set<int> notes;  // status and note
        for (const auto& s : sent) {
            if (s.destination != padsOut || s.packet.data.size() != 3 || (s.packet.data[0] & 0xF0) != 0x90 ||
                s.packet.data[2] != 0)
                return false;
            notes.insert(s.packet.data[0] << 8 | s.packet.data[1]);
        }
        return sent.size() == 2048 && notes.size() == 2048;
    }
    static fs::path presetFile(const std::string& name) { return fs::path(libraryPath()) / presetsFolderPath() / (name + ".plist"); }
    // The presets whose files exist, by name.
    static std::string storedPresets() {
        std::string names;
        for (const char* name : {"Morning", "Evening"}) {
            if (fs::exists(presetFile(name))) names += (names.empty() ? "" : " ") + std::string(name);
        }
        return names.empty() ? "none" : names;
    }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The lines that quitting writes while the action runs, the fakes' markers among them, in
    // order. (Failures inside the action are written there too: keep expectations outside.)
    static std::vector<std::string> quitLines(const std::function<void()>& action) {
        std::vector<std::string> all;
        {
            devicetest::LogCapture log(true);
            action();
            all = log.lines();
        }
        std::vector<std::string> lines;
        for (const auto& line : all) {
            if (line.starts_with("[") || line.starts_with("quitVoxtrel") || line.starts_with("Quitting")) lines.push_back(line);
        }
        return lines;
    }

    std::shared_ptr<PresetStruct> morning, evening;
    int requestsAtQuit = 0;
    std::shared_ptr<coremidi::InMemoryMidiSystem> midi = std::make_shared<coremidi::InMemoryMidiSystem>();
    coremidi::MIDIObjectRef padsOut = 0;
    fnd::ScopedExitFunction exit_;
    fnd::SpawnRecorder spawns;
};

// MARK: the quit sequence

TEST_F(QuitTest, RunsInOrderThenExitsOrHandsOverToTheRelaunchWhenAnUpdateWaits) {
    connect();
    struct Case {
        const char* reason;
        bool updateWaits;
        std::vector<std::string> end;  // after the common lines
        bool relaunches;
    };
    const std::vector<Case> cases = {
        {"User quit app", false, {"quitVoxtrel: EXIT", "[exit 0]"}, false},
        {"Modal Termination", false, {"quitVoxtrel: EXIT", "[exit 0]"}, false},
        {"Quit to allow update", false, {"quitVoxtrel: EXIT", "[exit 0]"}, false},
        {"User quit app", true, {"quitVoxtrel: EXIT"}, true},
        {"Quit to allow update", true, {"quitVoxtrel: EXIT", "Quitting now for update"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + (c.updateWaits ? ", update waiting" : ""));
        updateInstallsOnQuit() = c.updateWaits;
        spawns.spawned.clear();
        std::error_code ignored;
        fs::remove(presetFile("Morning"), ignored);
        fs::remove(presetFile("Evening"), ignored);
        audio.server().setDefaultOutputUID("builtin");
        std::vector<std::string> expected = {"[silence after the fetch]", std::string("quitVoxtrel: ") + c.reason,
                                             "[saved: Morning Evening; output builtin]"};
        expected.insert(expected.end(), c.end.begin(), c.end.end());
        EXPECT_EQ(quitLines([&] { quit(c.reason); }), expected);
        EXPECT_TRUE(controllerSilenced());
        EXPECT_EQ(uidForDeviceID(defaultOutputDevice().id), "usb") << "the current preset's own device";
        EXPECT_NE(globalPresets()[0], morning) << "the engine's copy was adopted";
        EXPECT_EQ(currentPreset(), globalPresets()[0]);
        if (c.relaunches) {
            ASSERT_EQ(spawns.spawned.size(), 1u);
            EXPECT_EQ(fs::path(spawns.spawned[0].at(0)).filename(), "relaunch");
            EXPECT_EQ(spawns.spawned[0], (std::vector<std::string>{spawns.spawned[0][0], std::to_string(::getpid())}));
        } else {
            EXPECT_TRUE(spawns.spawned.empty());
        }
    }
}

TEST_F(QuitTest, AnEngineThatGivesNoAnswerLeavesTheCurrentPresetAndItsDevice) {
    delegate->engineAnswerBound = 0.2;
    connect();
    services.engine(0).drop(engine::kGetPresetCall);
    storePreset(morning);
    const std::string stored = contents(presetFile("Morning"));
    ASSERT_FALSE(stored.empty());
    audio.server().setDefaultOutputUID("builtin");

    EXPECT_THAT(quitLines([&] { quit(kQuitReasonModalTermination); }), testing::Contains("[exit 0]"));
    EXPECT_EQ(presetRequests, requestsAtQuit + 1);
    EXPECT_EQ(currentPreset(), morning);
    EXPECT_EQ(currentPresetID(), "m");
    EXPECT_EQ(globalPresets()[0], morning);
    EXPECT_EQ(contents(presetFile("Morning")), stored);
    EXPECT_EQ(uidForDeviceID(defaultOutputDevice().id), "usb");
    EXPECT_EQ(*sharedDefaults().value("lastLoadedPreset")->string(), "Morning");
}

// fatalAlert quits through the sequence it is given, and the process really ends there.
TEST_F(QuitTest, AFatalAlertEndsTheProcessThroughTheSequence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fnd::ScopedExitFunction realExit(nullptr);
            devicesNeighbours().quitApplication = [this](const std::string& reason) { delegate->quitVoxtrel(reason); };
            fatalAlert("No Output Devices Available", std::nullopt, true);
        },
        testing::ExitedWithCode(0), "quitVoxtrel: Modal Termination\n");
}

// MARK: termination from outside

// The end of a session keeps what a quit keeps: the engine's copy of the current preset is
// taken back and stored with every other preset, once; MIDI and the system output are left.
TEST_F(QuitTest, TerminationStoresWhatAQuitStoresOnce) {
    EXPECT_TRUE(quitLines([&] { delegate->applicationWillTerminate(); }).empty())
        << "nothing is saved before the settings were applied";
    EXPECT_EQ(storedPresets(), "none");

    auto later = std::make_shared<AppDelegate>();
    later->engineServiceLauncher = services.launcher();
    later->connectToEngine();
    ASSERT_TRUE(pumpUntil(main, linked));
    loadDefaults();
    audio.server().setDefaultOutputUID("builtin");
    const int requestsBefore = presetRequests;
    midi->sent.clear();
    EXPECT_EQ(quitLines([&] {
                  later->applicationWillTerminate();
                  later->applicationWillTerminate();
              }),
              (std::vector<std::string>{"[saved: Morning Evening; output builtin]", "[exit 0]"}));
    EXPECT_EQ(presetRequests, requestsBefore + 1);
    EXPECT_NE(globalPresets()[0], morning) << "the engine's copy was adopted";
    EXPECT_EQ(currentPreset(), globalPresets()[0]);
    EXPECT_TRUE(midi->sent.empty());
    EXPECT_EQ(uidForDeviceID(defaultOutputDevice().id), "builtin");
    EXPECT_TRUE(later->hasQuit);
    later->engineConnection->invalidate();
}

// A change made in the current preset alone reaches its file, also when the engine is gone.
TEST_F(QuitTest, TerminationWithoutAnEngineStoresTheCurrentPresetAsItIs) {
    delegate->engineAnswerBound = 0.2;
    loadDefaults();
    morning->outputMuted = true;
    EXPECT_THAT(quitLines([&] { delegate->applicationWillTerminate(); }), testing::Contains("[exit 0]"));
    EXPECT_EQ(currentPreset(), morning);
    const auto stored = fnd::readPropertyListFile(presetFile("Morning"));
    ASSERT_TRUE(stored && stored->find("Options"));
    EXPECT_EQ(*stored->find("Options")->find("outputMuted"), fnd::Value(true));
}

// After an import replaced the data folder, the end that the relaunch brings writes nothing of
// this run into it, and neither does a quit.
TEST_F(QuitTest, NothingIsWrittenIntoADataFolderAnImportReplaced) {
    loadDefaults();
    dataFolderReplaced() = true;
    auto terminated = std::make_shared<AppDelegate>();
    EXPECT_TRUE(quitLines([&] { terminated->applicationWillTerminate(); }).empty());
    EXPECT_EQ(quitLines([&] { quit("User quit app"); }),
              (std::vector<std::string>{"[silence]", "quitVoxtrel: User quit app", "quitVoxtrel: EXIT",
                                        "[exit 0]"}));
    EXPECT_TRUE(controllerSilenced());
    EXPECT_EQ(storedPresets(), "none");
    EXPECT_FALSE(fs::exists(fs::path(libraryPath()) / applicationName() / "Settings")) << "no settings written";
}

// Real signals to this process end the Qt event loop; the delegate hears the end and saves once.
TEST_F(QuitTest, TerminationSignalsEndTheEventLoopAndSaveOnce) {
    appkit::installTerminationSignals();
    delegate->observeApplicationNotifications();
    loadDefaults();
    std::vector<int> loopResults;
    const auto lines = quitLines([&] {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            QTimer bound;  // should the signal never end the loop
            bound.setSingleShot(true);
            QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            bound.start(static_cast<int>(kEventBound * 1000));
            QTimer::singleShot(0, [signal] { ::kill(::getpid(), signal); });
            loopResults.push_back(QCoreApplication::exec());
        }
    });
    EXPECT_EQ(loopResults, (std::vector<int>{0, 0, 0})) << "each signal ended the loop";
    EXPECT_EQ(lines, (std::vector<std::string>{"[saved: Morning Evening; output builtin]", "[exit 0]"}));
    EXPECT_EQ(storedPresets(), "Morning Evening");
    EXPECT_TRUE(delegate->hasQuit);
}

// The offscreen platform never changes the application's state, so the state change is
// announced as the platform would announce it.
TEST_F(QuitTest, LosingTheFocusStoresTheEnginesCopyOfTheCurrentPreset) {
    connect();
    delegate->observeApplicationNotifications();
    std::error_code ignored;
    fs::remove(presetFile("Morning"), ignored);
    const int requestsBefore = presetRequests;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    main.pump();
    EXPECT_EQ(presetRequests, requestsBefore) << "becoming active fetches nothing";
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(pumpUntil(main, [&] { return fs::exists(presetFile("Morning")); }));
    EXPECT_EQ(presetRequests, requestsBefore + 1);
    EXPECT_NE(currentPreset(), morning) << "the engine's copy is current";
    EXPECT_EQ(currentPreset()->id, "m");
}

}  // namespace
