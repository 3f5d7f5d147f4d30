/*
 * Runs the start-up migrations against a temporary home: copying the older preferences file,
 * moving the data folders to the current layout, and replacing login entries of old bundles. The
 * tests lay out files by hand, call one step, then compare snapshots of the folders with the log
 * text the step wrote. Process starts and the pause before a relaunch go to recorders, which lets
 * the tests check their order. Each step is also tried where it has nothing to do, since it must
 * then leave the files unchanged.
 */
#include "shell/Migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FolderTestSupport.h"
#include "ShellTestSupport.h"
#include "model/GuiLog.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/LoginItems.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "tests/support/DesktopEntryReader.h"
#include "tests/support/ScopedHome.h"

namespace fs = std::filesystem;
using shelltest::snapshot;
using shelltest::writeText;
using Lines = std::vector<std::string>;

namespace {

// Lines written, without their ends.
Lines linesOf(const std::string& text) {
    Lines lines;
    // Each round resumes one past the newline. "a\nb" gives "a" (0 to 1) and then "b" (2 to 3). A
    // final newline adds no empty line, because start then equals the size; a blank line in the
    // middle does give an empty string, and empty text gives no lines.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// A home whose path holds a blank, quotes and "$", the running bundle "Voxtrel.app" in its
// Applications folder, debug logging on and the pause before a relaunch recorded.
class Migration : public ::testing::Test {
protected:
    void SetUp() override {
        // The empty program path makes the helper write the folders and Info.plist but no
        // executable. That is enough here, as the tests look at paths and recorded commands.
        bundle = shelltest::makeBundle(home.path() / "Applications", "Voxtrel", "Voxtrel", {});
        fnd::Bundle::setMainBundlePath(bundle);
        // Done before and after each test, so that data folder values found for one temporary home
        // do not carry over to the next.
        resetDataFolderValuesForTesting();
        setDebugLogEnabled(true);
        // The hook notes how many processes had been started by the time of the pause. A count of
        // 0 proves that the pause came before the relaunch, which the two lists could not show on
        // their own.
        setFolderLayoutPauseForTesting([this](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            spawnsAtPause.push_back(recorder.spawned.size());
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it is taken out before the fixture goes away.
        setFolderLayoutPauseForTesting({});
        setDebugLogEnabled(false);
        resetDataFolderValuesForTesting();
    }

    // Runs the step and returns what it wrote to standard error (the system log's echo).
    template <typename Step>
    std::string systemLogOf(Step step) {
        // The two capture helpers watch different streams: the system log's echo arrives on
        // standard error, the debug log on standard output.
        testing::internal::CaptureStderr();
        step();
        return testing::internal::GetCapturedStderr();
    }
    Lines debugLinesOf(const std::function<void()>& step) {
        testing::internal::CaptureStdout();
        step();
        return linesOf(testing::internal::GetCapturedStdout());
    }

    // The older layout: presets and settings in ".nosync" folders, other folders beside them.
    void makeOlderLayout() const {
        const fs::path older = home.library() / "Voxtrel";
        writeText(older / "Presets.nosync" / "Rock.plist", "rock");
        writeText(older / "Presets.nosync" / "Jazz.plist", "jazz");
        // A real property list, unlike the other files, because a test reads it back through
        // readDefaultsFile after the move.
        writeText(older / "Settings.nosync" / "Voxtrel Defaults.plist",
                  *fnd::writeXMLPropertyList(fnd::Dictionary{{"Theme", "Modern"}}));
        writeText(older / "Themes" / "Modern.plist", "modern");
    }

    vxtest::ScopedHome home;
    fs::path bundle;
    // Each entry of its spawned list is one command: the program's path followed by its arguments.
    fnd::SpawnRecorder recorder;
    std::vector<std::chrono::milliseconds> pauses;
    // Filled together with pauses by the hook in SetUp.
    std::vector<std::size_t> spawnsAtPause;
};

TEST_F(Migration, MoveOldDefaultsCopiesTheOlderPreferencesOnce) {
    struct Row {
        const char* what;
        bool older, current;
        bool result;
        std::string log;
        std::string currentAfter;  // "" when there is none
    };
    // The four combinations of the two files. The result is true whenever a current file exists
    // afterwards, copied or not. A log line appears only when there was no current file at the
    // start: OK for a copy, FAILED when there was nothing to copy.
    const std::vector<Row> rows = {
        {"both", true, true, true, "", "current"},
        {"neither", false, false, false, "moveOldDefaults: FAILED\n", ""},
        {"older only", true, false, true, "moveOldDefaults: OK\n", "older"},
        {"current only", false, true, true, "", "current"},
    };
    const fs::path preferences = home.library() / "Preferences";
    for (const auto& row : rows) {
        fs::remove_all(preferences);
        fs::create_directories(preferences);
        if (row.older) writeText(preferences / "com.quillmere.voxtrel.plist", "older");
        if (row.current) writeText(preferences / "com.quillmere.voxtrelV2.plist", "current");

        // Starts as the opposite of what is expected, so the check below cannot pass unless the
        // call really assigned it.
        bool result = !row.result;
        EXPECT_EQ(systemLogOf([&] { result = moveOldDefaults(); }), row.log) << row.what;
        EXPECT_EQ(result, row.result) << row.what;
        auto expected = std::map<std::string, std::string>{};
        if (row.older) expected["com.quillmere.voxtrel.plist"] = "older";  // the older file stays
        // With both files present the current one keeps its own text: the older preferences never
        // overwrite newer ones.
        if (!row.currentAfter.empty()) expected["com.quillmere.voxtrelV2.plist"] = row.currentAfter;
        EXPECT_EQ(snapshot(preferences), expected) << row.what;
    }

    // An older "file" that cannot be read: a failure, and nothing else changes.
    fs::remove_all(preferences);
    // A folder under the file's name exists but cannot be copied as a file, which separates
    // "present" from "readable".
    fs::create_directories(preferences / "com.quillmere.voxtrel.plist");
    bool result = true;
    EXPECT_EQ(systemLogOf([&] { result = moveOldDefaults(); }), "moveOldDefaults: FAILED\n");
    EXPECT_FALSE(result);
    // No current file may be left by the failed copy. An empty one would make the next launch take
    // the preferences as already copied.
    EXPECT_EQ(snapshot(preferences), (std::map<std::string, std::string>{{"com.quillmere.voxtrel.plist", "folder"}}));
}

TEST_F(Migration, FolderLayoutMovesTheDataOnceAndRelaunches) {
    makeOlderLayout();
    ASSERT_TRUE(folderLayoutMigration());

    const std::map<std::string, std::string> expected = {
        {"Presets", "folder"},
        {"Presets/Rock.plist", "rock"},
        {"Presets/Jazz.plist", "jazz"},
        {"Settings", "folder"},
        {"Settings/Voxtrel Defaults.plist", *fnd::writeXMLPropertyList(fnd::Dictionary{{"Theme", "Modern"}})},
        {"Themes", "folder"},
        {"Themes/Modern.plist", "modern"}};
    std::map<std::string, std::string> library{{"Voxtrel.nosync", "folder"}};
    for (const auto& [path, content] : expected) library["Voxtrel.nosync/" + path] = content;
    EXPECT_EQ(snapshot(home.library()), library);
    // The pause comes first, then the relaunch program with our process id.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
    // One pause, with no process started at that moment.
    EXPECT_EQ(spawnsAtPause, std::vector<std::size_t>{0});
    EXPECT_EQ(recorder.spawned, (std::vector<std::vector<std::string>>{
                                    {(bundle / "Contents/Resources/relaunch").string(), std::to_string(::getpid())}}));
    // The application finds its data in the current layout.
    EXPECT_EQ(supportFolderName(), "Voxtrel.nosync");
    // Goes through the application's own lookup rather than a fixed path, so the folder name it
    // settles on and the moved file have to agree.
    const auto settings = readDefaultsFile();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->at("Theme"), fnd::Value("Modern"));

    // The next launch has nothing to do.
    const auto after = snapshot(home.library());
    // False tells the caller to go on starting normally. If a finished migration still returned
    // true, every launch would end in another relaunch.
    EXPECT_FALSE(folderLayoutMigration());
    EXPECT_EQ(snapshot(home.library()), after);
    EXPECT_EQ(recorder.spawned.size(), 1u);
    EXPECT_EQ(pauses.size(), 1u);
}

TEST_F(Migration, FolderLayoutThatCannotMoveStaysForTheNextLaunch) {
    struct Row {
        const char* what;
        // spoil makes the move impossible and mend takes that one cause away again, leaving the
        // older layout ready to be moved.
        std::function<void(const fs::path& older)> spoil, mend;
    };
    // The first two rows fail on reading the source, the third on the target: an existing
    // Voxtrel.nosync is neither merged into nor replaced.
    const std::vector<Row> rows = {
        {"a pipe among the presets", [](const fs::path& older) { ::mkfifo((older / "Presets.nosync/pipe").c_str(), 0600); },
         [](const fs::path& older) { fs::remove(older / "Presets.nosync/pipe"); }},
        {"an unreadable settings file",
         [](const fs::path& older) { fs::permissions(older / "Settings.nosync/Voxtrel Defaults.plist", fs::perms::none); },
         [](const fs::path& older) { fs::permissions(older / "Settings.nosync/Voxtrel Defaults.plist", fs::perms::owner_read); }},
        {"the current folder exists already",
         [this](const fs::path&) { writeText(home.library() / "Voxtrel.nosync" / "Presets" / "Pop.plist", "pop"); },
         [this](const fs::path&) { fs::remove_all(home.library() / "Voxtrel.nosync"); }},
    };
    for (const auto& row : rows) {
        if (std::string(row.what) == "an unreadable settings file" && ::geteuid() == 0) continue;  // root reads it all
        // The rows share one fixture, so the files and the recorded calls of the row before are
        // cleared here.
        fs::remove_all(home.library());
        recorder.spawned.clear();
        pauses.clear();
        makeOlderLayout();
        const fs::path older = home.library() / "Voxtrel";
        row.spoil(older);
        const auto before = snapshot(home.library());

        // True at first, so a call that never assigned it would fail the check.
        bool moved = true;
        const auto log = systemLogOf([&] { moved = folderLayoutMigration(); });
        EXPECT_FALSE(moved) << row.what;
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the reason after it open.
        EXPECT_EQ(log.rfind("folderLayoutMigration: FAILED - ", 0), 0u) << row.what << ": " << log;
        // Taken after spoiling, so the obstacle itself is part of the expected state. A half-built
        // new folder or a renamed inner one would show here.
        EXPECT_EQ(snapshot(home.library()), before) << row.what;
        // A failed move must not relaunch: the next start would meet the same obstacle and could
        // go round without end.
        EXPECT_TRUE(recorder.spawned.empty()) << row.what;
        EXPECT_TRUE(pauses.empty()) << row.what;

        // Once the cause is gone, the next launch moves everything.
        row.mend(older);
        EXPECT_TRUE(folderLayoutMigration()) << row.what;
        EXPECT_EQ(snapshot(home.library() / "Voxtrel.nosync" / "Presets").at("Rock.plist"), "rock") << row.what;
        EXPECT_FALSE(fs::exists(older)) << row.what;
    }
}

TEST_F(Migration, WithoutOldLoginItemsNothingIsWritten) {
    const Lines expected = {"GUI:  - updateStartupItems: looking for existance of old startup item",
                            "GUI:  - updateStartupItems: no invalid startup items found"};
    EXPECT_EQ(debugLinesOf(updateStartupItems), expected);
    // Not even the autostart folder is made when there is nothing to replace.
    EXPECT_FALSE(fs::exists(home.autostart()));

    // The running bundle is no old item, however its path is written; other applications neither.
    ASSERT_EQ(loginItemHelper().setLaunchAtLogin(bundle, true), std::nullopt);
    // The same bundle written with "/./" and a final slash. Paths have to be normalised before
    // they are compared, or the running application would be taken for an old copy of itself.
    writeText(home.autostart() / "also-me.desktop",
              "[Desktop Entry]\nX-Voxtrel-Bundle=" + (home.path() / "Applications/./Voxtrel.app/").string() + "\n");
    writeText(home.autostart() / "other.desktop", "[Desktop Entry]\nExec=/opt/Other.app/Contents/MacOS/Other\n");
    EXPECT_TRUE(findOldLoginItems().empty());
    const auto before = snapshot(home.autostart());
    EXPECT_EQ(debugLinesOf(updateStartupItems), expected);
    EXPECT_EQ(snapshot(home.autostart()), before);
}

TEST_F(Migration, OldLoginItemsAreReplacedByOneForTheRunningBundle) {
    const fs::path old = home.path().parent_path() / "Old Apps";  // hand-written entries need no escapes
    // This entry has no bundle key, so the bundle must be worked out from the quoted command: the
    // blank in the path belongs to it, "-x" does not, and the part up to "Voxtrel Pro.app" is the
    // result.
    writeText(home.autostart() / "1-pro.desktop",
              "[Desktop Entry]\nExec=\"" + (old / "Voxtrel Pro.app/Contents/MacOS/Voxtrel Pro").string() + "\" -x\n");
    // Here the bundle comes straight from the key, with no Exec line at all.
    writeText(home.autostart() / "2-lite.desktop", "[Desktop Entry]\nX-Voxtrel-Bundle=" + (old / "Voxtrel Lite.app").string() + "\n");
    // A name that merely begins with "Voxtrel" is not enough to count as an old application: this
    // entry has to survive.
    writeText(home.autostart() / "3-helper.desktop",
              "[Desktop Entry]\nExec=\"" + (old / "Voxtrel Helper.app/Contents/MacOS/Helper").string() + "\"\n");
    writeText(home.autostart() / "4-other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
    // The old bundles were never created on disk, so an entry counts by the path it names, whether
    // or not that application still exists.
    EXPECT_EQ(findOldLoginItems(), (std::vector<fs::path>{old / "Voxtrel Pro.app", old / "Voxtrel Lite.app"}));

    const Lines expected = {"GUI:  - updateStartupItems: looking for existance of old startup item",
                            "GUI:  - updateStartupItems: old app found " + (old / "Voxtrel Pro.app").string(),
                            "GUI:  - updateStartupItems: old app found " + (old / "Voxtrel Lite.app").string(),
                            "GUI:  - updateStartupItems: setting startup item for " + bundle.string()};
    EXPECT_EQ(debugLinesOf(updateStartupItems), expected);

    auto entries = fnd::listDirectory(home.autostart(), true).value_or(std::vector<std::string>{});
    // Four entries were written, the two old ones go and one for the running bundle is added: 4 -
    // 2 + 1 = 3. The assertion also guards the indexing below if the listing failed and gave an
    // empty list.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "3-helper.desktop");
    EXPECT_EQ(entries[1], "4-other.desktop");
    // The new entry's file name is not fixed by this test; it is the one left after the two
    // numbered names, which sort first.
    const auto entry = vxtest::readDesktopEntry(home.autostart() / entries[2]);
    ASSERT_TRUE(entry);
    // The home path holds a blank, quotes and "$", so this shows that the written command is
    // escaped well enough to be read back as exactly one argument.
    EXPECT_EQ(vxtest::execArguments(entry->at("Exec")),
              std::vector<std::string>{(bundle / "Contents/MacOS/Voxtrel").string()});
    EXPECT_EQ(entry->at("X-Voxtrel-Bundle"), bundle.string());
    // The new entry is not itself seen as old, so a later launch has nothing to replace.
    EXPECT_TRUE(findOldLoginItems().empty());
    EXPECT_TRUE(loginItemHelper().launchesAtLogin(bundle));
}

}  // namespace
