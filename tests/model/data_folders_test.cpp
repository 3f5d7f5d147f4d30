#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace {

// A fresh Library folder and a main bundle named "Voxtrel" with the given version.
class DataFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vx-data-XXXXXX";
        root_ = mkdtemp(tmpl);
        const char* saved = std::getenv("XDG_DATA_HOME");
        savedDataHome_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("XDG_DATA_HOME", (root_ / "Library").c_str(), 1);
        makeBundle("1.4.2");
        sharedDefaults().defaults.clear();
    }
    void TearDown() override {
        if (savedDataHome_) setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
        resetDataFolderValuesForTesting();
        sharedDefaults().defaults.clear();
        fs::remove_all(root_);
    }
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
    fs::path root_;
    std::optional<std::string> savedDataHome_;
};

}  // namespace

TEST(BundleVersion, BuildNumbers) {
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
    EXPECT_EQ(*read, sharedDefaults().defaults);

    // A root that is no dictionary, or garbage, reads as nothing.
    fnd::writeFileAtomically(file, *fnd::writeXMLPropertyList(fnd::Array{1, 2}));
    EXPECT_FALSE(readDefaultsFile());
    fnd::writeFileAtomically(file, std::string("not a plist"));
    EXPECT_FALSE(readDefaultsFile());
    fnd::removeItem(file);
    EXPECT_FALSE(readDefaultsFile());
}

TEST_F(DataFolders, CreateDataDirectoryAcceptsExistingFolders) {
    const fs::path made = createDataDirectory("Voxtrel/Themes");
    EXPECT_EQ(made, library() / "Voxtrel" / "Themes");
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(createDataDirectory("Voxtrel/Themes"), made);
}

TEST_F(DataFolders, FailingToCreateTheDataFolderIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fnd::createDirectories(library());
    std::ofstream(library() / "Voxtrel") << "a file in the way";
    EXPECT_DEATH(createDataDirectory("Voxtrel/Presets"), "Error creating directory: ");
}

TEST(GuiLogTest, PrintsOnlyWhenDebugLoggingIsOn) {
    auto capture = [](auto&& body) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        body();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(fds[1]);
        char buffer[128] = {};
        const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
    };
    setDebugLogEnabled(false);
    EXPECT_EQ(capture([] { guiLog("hidden"); }), "");
    setDebugLogEnabled(true);
    EXPECT_EQ(capture([] {
                  guiLog("setSampleRate: device=3");
                  guiLog(std::nullopt);
              }),
              "GUI:  - setSampleRate: device=3\n");
    setDebugLogEnabled(false);
}
