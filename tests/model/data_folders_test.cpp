/*
 * Runs the data-folder code against a throwaway Library folder, checking the paths it derives, how
 * the settings file is read, written and set aside, and what follows when a folder cannot be made.
 * The fixture points XDG_DATA_HOME at a temporary directory and the main bundle at a generated
 * one, since the paths depend on both. Data-folder values are reset whenever the bundle is rebuilt
 * and again at teardown, so one test's paths don't reach the next. The version-number and
 * debug-log tests need no folders and stand outside the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScriptedAlertPresenter.h"

namespace fs = std::filesystem;

namespace {

// A fresh Library folder and a main bundle named "Voxtrel" with the given version.
class DataFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vx-data-XXXXXX";
        root_ = mkdtemp(tmpl);
        const char* saved = std::getenv("XDG_DATA_HOME");
        // Copied before setenv, which may invalidate the pointer from getenv. The optional keeps a
        // variable that was unset apart from one set to an empty string.
        savedDataHome_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("XDG_DATA_HOME", (root_ / "Library").c_str(), 1);
        makeBundle("1.4.2");
    }
    void TearDown() override {
        if (savedDataHome_) setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
        resetDataFolderValuesForTesting();
        fs::remove_all(root_);
    }
    // Can be called again within a test: the property list at the same path is replaced and the
    // values are reset last, after the new bundle is in place. Without a version the key is left
    // out altogether.
    void makeBundle(const std::optional<std::string>& version) {
        const fs::path bundle = root_ / "Voxtrel.app";
        fnd::createDirectories(bundle / "Contents");
        fnd::Dictionary info{{"CFBundleName", "Voxtrel"}};
        if (version) info["CFBundleVersion"] = *version;
        fnd::writeFileAtomically(bundle / "Contents" / "Info.plist", *fnd::writeXMLPropertyList(info));
        fnd::Bundle::setMainBundlePath(bundle);
        resetDataFolderValuesForTesting();
    }
    fs::path library() const { return root_ / "Library"; }
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
    fs::path root_;
    std::optional<std::string> savedDataHome_;
};

}  // namespace

TEST(BundleVersion, BuildNumbers) {
    // The expected number is the digits run together, so "3.2.1b4" gives 3214 and "2.0b3" gives
    // 203. Other text, a negative number or a value beyond 32 bits gives 0; 4294967295 is the
    // largest that still fits.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"3.2.1b4", 3214}, {"1.4.2", 142}, {"2.0b3", 203}, {"1.4.2b7", 1427}, {"+12", 12},
        {"", 0}, {"abc", 0}, {"1.2-rc", 0}, {"99999999999", 0}, {"4294967295", 4294967295u}, {"-1", 0},
    };
    for (const auto& [version, build] : cases) EXPECT_EQ(buildNumberFromVersion(version), build) << version;
}

TEST_F(DataFolders, BundleVersionAndNameComeFromTheMainBundle) {
    makeBundle("3.2.1b4");
    EXPECT_EQ(bundleVersion(), (std::pair<std::string, std::uint32_t>{"3.2.1b4", 3214}));
    EXPECT_EQ(applicationName(), "Voxtrel");
    makeBundle(std::nullopt);
    EXPECT_EQ(bundleVersion().second, 0u);
}

TEST_F(DataFolders, NoSyncFolderSwitchesEveryPathButTheSettingsFileName) {
    EXPECT_EQ(libraryPath(), library().string());
    EXPECT_FALSE(noSyncFolderExists());
    EXPECT_EQ(supportFolderName(), "Voxtrel");
    EXPECT_EQ(presetsFolderPath(), "Voxtrel/Presets");

    // No reset follows, so the new folder has to be noticed by the very next call.
    fnd::createDirectories(library() / "Voxtrel.nosync");
    EXPECT_TRUE(noSyncFolderExists());
    EXPECT_EQ(supportFolderName(), "Voxtrel.nosync");
    EXPECT_EQ(presetsFolderPath(), "Voxtrel.nosync/Presets");
    EXPECT_EQ(supportFolderPath(), library().string() + "/Voxtrel.nosync");

    sharedDefaults().set("Theme", fnd::Value("Modern"), false);
    writeDefaultsFile();
    EXPECT_TRUE(fnd::itemExists(library() / "Voxtrel.nosync" / "Settings" / "Voxtrel Defaults.plist"));
}

TEST_F(DataFolders, SettingsFileReadAndWrite) {
    // No Settings folder: nothing, and reading creates nothing.
    EXPECT_FALSE(readDefaultsFile());
    EXPECT_FALSE(fnd::itemExists(library() / "Voxtrel" / "Settings"));

    // The first write creates the folder; the file is an XML property list of the store.
    sharedDefaults().set("Interface Width", fnd::Value(240), false);
    sharedDefaults().set("Output History", fnd::Value(fnd::Array{"a", "b"}), false);
    writeDefaultsFile();
    const fs::path file = library() / "Voxtrel" / "Settings" / "Voxtrel Defaults.plist";
    auto bytes = fnd::readFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "<?xml");
    auto read = readDefaultsFile();
    ASSERT_TRUE(read);
    // Comparing whole stores also checks that types survive the trip: 240 comes back as a number
    // and the history as an array.
    EXPECT_EQ(*read, sharedDefaults().defaults);

    // The Settings folder is still there this time, so a missing file alone must also give
    // nothing.
    fnd::removeItem(file);
    EXPECT_FALSE(readDefaultsFile());
}

// A settings file that holds no settings is the user's all the same: it is moved aside, bytes
// unchanged, before the defaults are written in its place.
TEST_F(DataFolders, AnUnreadableSettingsFileIsMovedAsideNotWrittenOver) {
    const fs::path folder = library() / "Voxtrel" / "Settings";
    const fs::path file = folder / "Voxtrel Defaults.plist";
    const std::string xml = *fnd::writeXMLPropertyList(fnd::Dictionary{{"Interface Width", 240}});
    // The array is a valid property list but not a dictionary, so parsing alone is not enough to
    // accept a file. The damaged binary has the right header and then ends long before a complete
    // list could.
    const std::pair<const char*, std::string> cases[] = {
        {"array root", *fnd::writeXMLPropertyList(fnd::Array{1, 2})},
        {"garbage", "not a plist"},
        {"empty", ""},
        {"truncated", xml.substr(0, xml.size() / 2)},
        {"damaged binary", std::string("bplist00\xd1\x01\x02", 10)},
    };
    for (const auto& [what, content] : cases) {
        // Starting from an empty folder lets the count of one below prove that the file was moved
        // and not copied.
        fs::remove_all(folder);
        fnd::createDirectories(folder);
        // A false result here means the write succeeded.
        ASSERT_FALSE(fnd::writeFileAtomically(file, content)) << what;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readDefaultsFile()) << what;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fnd::itemExists(file)) << what;
        const auto names = fnd::listDirectory(folder, true).value_or(std::vector<std::string>{});
        ASSERT_EQ(names.size(), 1u) << what;
        EXPECT_TRUE(names[0].starts_with("Voxtrel Defaults.plist.unreadable-")) << names[0];
        const auto aside = fnd::readFile(folder / names[0]);
        ASSERT_TRUE(aside) << what;
        EXPECT_EQ(std::string(aside->begin(), aside->end()), content) << what;
        // The log has to name both the old path and the new one, so the user can find the file
        // again.
        EXPECT_NE(log.find(file.string()), std::string::npos) << log;
        EXPECT_NE(log.find((folder / names[0]).string()), std::string::npos) << log;

        // The defaults then go into a new file; the one moved aside stays as it was.
        writeDefaultsFile();
        EXPECT_TRUE(fnd::readPropertyListFile(file)) << what;
        // Two items: the new settings file and the one set aside.
        EXPECT_EQ(fnd::listDirectory(folder, true)->size(), 2u) << what;
    }
}

TEST_F(DataFolders, CreateDataDirectoryAcceptsExistingFolders) {
    // The argument is relative to the Library folder, the result is the full path, and missing
    // parents are made on the way.
    const auto made = createDataDirectory("Voxtrel/Themes");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, library() / "Voxtrel" / "Themes");
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_EQ(createDataDirectory("Voxtrel/Themes"), made);
}

// A folder that cannot be made is fatal, but cleanly: the caller gets nothing to write into, the
// log names the folder and the reason, and on the main queue's next turn an alert is shown and
// the run ends with status 1 (no abort, no core).
TEST_F(DataFolders, FailingToCreateADataFolderEndsTheRunCleanly) {
    fnd::createDirectories(library() / "Voxtrel");
    std::ofstream(library() / "Voxtrel" / "Presets") << "a file in the way";
    // The link's relative target is its own name, so resolving it never ends. This gives a second
    // kind of failure beside the plain file in the way.
    fs::create_directory_symlink("Loop", library() / "Voxtrel" / "Loop");
    for (const char* folder : {"Voxtrel/Presets", "Voxtrel/Loop"}) {
        fnd::ScopedTestMainQueue queue;
        auto alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
        appkit::ScopedAlertPresenter presenter(alerts);
        std::vector<int> exits;
        // Records the status instead of ending the test process, so the checks after the pump can
        // run.
        fnd::ScopedExitFunction exitSeam([&](int status) { exits.push_back(status); });
        resetDataFolderValuesForTesting();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(createDataDirectory(folder)) << folder;
        EXPECT_FALSE(createDataDirectory(folder)) << folder;  // reported, but ended once
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string path = (library() / folder).string();
        // The text after the last colon is the system's reason, which differs between the two
        // cases and is left open.
        EXPECT_NE(log.find("Fatal error: Error creating directory: " + path + ": "), std::string::npos) << log;
        EXPECT_TRUE(exits.empty()) << "the caller finishes first";
        queue.pump();
        // Two failed calls, yet one alert and one exit.
        ASSERT_EQ(alerts->shown().size(), 1u) << folder;
        EXPECT_NE(alerts->shown()[0].informativeText.value_or("").find(path), std::string::npos);
        EXPECT_EQ(exits, std::vector<int>{1}) << folder;
    }
}

TEST(GuiLogTest, PrintsOnlyWhenDebugLoggingIsOn) {
    // Swaps the descriptor itself, so output is caught however it is written. Nothing reads the
    // pipe while the body runs and a single read of at most 127 bytes follows, so this suits short
    // output only.
    auto capture = [](auto&& body) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // Text already buffered goes to the real output now; otherwise it could end up in the pipe
        // and be taken for the body's.
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        body();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        // With the restored descriptor, this closes the last write end. If one stayed open, the
        // read would block forever when nothing was printed, as in the "hidden" case.
        close(fds[1]);
        char buffer[128] = {};
        const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
    };
    setDebugLogEnabled(false);
    EXPECT_EQ(capture([] { guiLog("hidden"); }), "");
    setDebugLogEnabled(true);
    // The expected text is a single line, so the nullopt message must print nothing, not even the
    // prefix.
    EXPECT_EQ(capture([] {
                  guiLog("setSampleRate: device=3");
                  guiLog(std::nullopt);
              }),
              "GUI:  - setSampleRate: device=3\n");
    // The switch outlives this test, so it is turned off again for whatever runs next in the
    // process.
    setDebugLogEnabled(false);
}
