// Hostile files and engine messages meet the readers of a process whose memory is bounded:
// each is refused, and the process lives on with its memory within the bound.
#include <gtest/gtest.h>

#include "engine/EngineCommands.h"
#include "engine/PresetLoader.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/PresetFunctions.h"
#include "platform/foundation/Files.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/StandinProcessSupport.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/ScriptedAlertPresenter.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Ample for every reader here, far below what the hostile inputs would expand to (64 GiB).
constexpr std::uint64_t kMemoryBound = std::uint64_t{1} << 30;
constexpr std::uint64_t kSparseFileSize = std::uint64_t{64} << 30;

class HostileInput : public EngineTest {
protected:
    HostileInput() {
        char pattern[] = "/tmp/vx-hostile-XXXXXX";
        root_ = ::mkdtemp(pattern);
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        resetDataFolderValuesForTesting();
    }
    ~HostileInput() override {
        unsetenv("XDG_DATA_HOME");
        resetDataFolderValuesForTesting();
        fs::remove_all(root_);
    }

    fs::path presetsFolder() const { return fs::path(libraryPath()) / presetsFolderPath(); }
    fs::path settingsFile() const {
        return fs::path(libraryPath()) / supportFolderName() / "Settings" / (applicationName() + " Defaults.plist");
    }

    // The preset folder holds the hostile file beside a good preset: only the good one loads,
    // the hostile one is listed marked, and its file is left as it was.
    bool presetFolderSurvives(const std::function<bool(const fs::path&)>& makeHostile) {
        const fs::path hostile = presetsFolder() / "Hostile.plist";
        storePresetFile(PresetStruct::initWithID("good", "Good"), presetsFolderPath());
        if (!makeHostile(hostile)) return false;
        const auto sizeBefore = fs::file_size(hostile);
        const auto loaded = loadPresetsFromFolder();
        return loaded.size() == 2 && loaded[0]->name == "Good" && !loaded[0]->loadProblem && loaded[1]->loadProblem &&
               fs::file_size(hostile) == sizeBefore;
    }

    // The hostile settings file reads as none and is moved aside whole, never written over.
    bool settingsFileSurvives(const std::function<bool(const fs::path&)>& makeHostile) {
        if (!makeHostile(settingsFile())) return false;
        const auto sizeBefore = fs::file_size(settingsFile());
        if (readDefaultsFile() || fs::exists(settingsFile())) return false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(settingsFile().parent_path(), ec)) {
            if (entry.path().filename().string().starts_with(settingsFile().filename().string() + ".unreadable-"))
                return fs::file_size(entry.path()) == sizeBefore;
        }
        return false;
    }

    // The engine sends the hostile bytes as a message, then a real one: the application drops
    // the first and acts on the second.
    bool engineMessageSurvives(const fnd::Data& hostileMessage) {
        StandinProcessFolder folder;
        currentPreset() = listed("m", "Morning");
        auto connection = std::make_shared<xpc::Connection>(kEngineService, xpc::ConnectionOptions{});
        connection->setExportedObject(std::make_shared<ApplicationSide>());
        setSharedEngineConnection(IPCEngineConnection::make(connection));
        connection->resume();
        PresetLoader::load(currentPreset(), true);
        if (!pumpUntil(main, [] { return sharedEngineConnection()->presetLoaded && sharedEngineConnection()->connected; }))
            return false;
        StandinControl control(folder.controlPath());
        auto real = std::make_shared<MessageDataClass>("Engine.SampleRate.Change", archivedValue(fnd::Value(48000.0f)));
        const bool sent = control("inject " + hex(hostileMessage)) == "ok" && control("inject " + hex(archivedMessage(real))) == "ok";
        const bool actedOn = sent && pumpUntil(main, [] { return sharedEngineConnection()->sampleRate == 48000; });
        connection->invalidate();
        return actedOn;
    }

    std::string root_;
};

bool writeExpandingList(const fs::path& path) {
    hostile::writeBytes(path, hostile::expandingBinaryList());
    return true;
}

bool writeSparseFile(const fs::path& path) { return hostile::makeSparseFile(path, kSparseFileSize); }

}  // namespace

TEST_F(HostileInput, EachIsRefusedWithTheProcessAliveAndItsMemoryBounded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // each row runs in a fresh process of its own
    const fnd::Data expanding = hostile::expandingBinaryList();
    struct Row {
        const char* what;
        std::function<bool()> survives;
    };
    const Row rows[] = {
        {"expanding list as a preset file", [&] { return presetFolderSurvives(writeExpandingList); }},
        {"sparse 64 GiB file as a preset file", [&] { return presetFolderSurvives(writeSparseFile); }},
        {"expanding list as the settings file", [&] { return settingsFileSurvives(writeExpandingList); }},
        {"sparse 64 GiB file as the settings file", [&] { return settingsFileSurvives(writeSparseFile); }},
        {"expanding list as an engine message", [&] { return engineMessageSurvives(expanding); }},
    };
    for (const Row& row : rows) {
        EXPECT_EXIT(
            {
                hostile::boundMemory(kMemoryBound);
                std::_Exit(row.survives() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << row.what << " (1: not refused or not alive; " << hostile::kOverMemoryBound << ": over the memory bound)";
    }
}

TEST_F(HostileInput, APresetThatCannotBeArchivedForTheEngineIsLogged) {
    auto preset = PresetStruct::initWithID("deep", "Deep");
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    fnd::Value state = 1;
    for (int i = 0; i < fnd::kMaxNestingDepth + 32; ++i) state = fnd::Dictionary{{"k", state}};
    stage->Settings.emplace("state", *state.dictionary());
    addPluginToStorage(stage, *preset);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(commands::archivedPreset(preset, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The preset \"Deep\" could not be archived for the engine; it was not "
                                                          "sent: it holds values nested too deeply to be sent."),
              std::string::npos);
}

namespace {

// A row that records what the report of an unsent preset asks of it.
struct LoadingRow final : CustomButton {
    bool loading = true;
    std::optional<std::string> problem;
    bool isLoading() const override { return loading; }
    void stopLoadingSpinner() override { loading = false; }
    void showProblem(const std::optional<std::string>& reason) override { problem = reason; }
};

}  // namespace

// A preset the engine never gets is no silent loss: whatever waited for it stops, the stage's row
// shows why, and an alert names the preset and the reason.
TEST_F(HostileInput, APresetThatCannotBeSentIsReportedAndNothingWaitsForIt) {
    auto preset = PresetStruct::initWithID("bad", "Caf\xe9");
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    addPluginToStorage(stage, *preset);
    FakeMainWindow window;
    window.present = true;
    window.effects = std::make_shared<CustomTableView>();
    window.presets = std::make_shared<CustomTableView>();
    auto stageRow = std::make_shared<LoadingRow>(), presetRow = std::make_shared<LoadingRow>();
    window.effects->containerButtons = {stageRow};
    window.presets->containerButtons = {presetRow};
    auto alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter scoped{alerts};

    EXPECT_FALSE(commands::archivedPreset(preset));
    main.pump();
    EXPECT_FALSE(stageRow->loading);
    EXPECT_FALSE(presetRow->loading);
    EXPECT_EQ(stageRow->problem, "This preset could not be handed to the engine: it holds text that is not UTF-8.");
    EXPECT_FALSE(presetRow->problem);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "The preset could not be played: Caf\xe9");
    EXPECT_EQ(alerts->shown()[0].informativeText, stageRow->problem);
}
