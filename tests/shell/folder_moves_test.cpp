/*
 * Runs the folder copy, move and rename functions on small trees in temporary folders and checks
 * what is left on both sides. A snapshot maps each relative path to a file's text, "folder" or
 * "link to" its target, so comparing two of them shows lost, changed and stray entries at once.
 * The functions return nullopt on success and an error otherwise. The shared rule is that a
 * failure leaves source and target as they were, and that a source disappears only after its
 * content has reached the target.
 */
#include "shell/FolderMoves.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FolderTestSupport.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using shelltest::snapshot;
using shelltest::writeText;

namespace {

TEST(MergeCopyFolder, ReplacesFilesOfTheSameNameKeepsTheOthersAndCopiesLinksAsLinks) {
    vxtest::TempFolder root;
    const fs::path from = root.path() / "Presets.nosync", to = root.path() / "Presets";
    writeText(from / "Rock.plist", "new rock");
    writeText(from / "Live" / "Stage.plist", "stage");
    // The link target is relative, so the same text resolves to the copied Rock.plist inside the
    // new folder. Following the link instead would show up as a second file holding "new rock".
    fs::create_symlink("Rock.plist", from / "Favourite");
    writeText(to / "Rock.plist", "old rock");
    writeText(to / "Jazz.plist", "jazz");
    writeText(to / "Live" / "Club.plist", "club");
    // Thirty days back (24 * 30 = 720 hours), so that a copy stamped with the present time cannot
    // match by accident.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(from / "Rock.plist", stamp);
    const auto source = snapshot(from);

    ASSERT_EQ(mergeCopyFolder(from, to), std::nullopt);
    // Rock.plist takes the source's text, Jazz.plist survives because the source has none, and
    // Live is merged rather than replaced: it ends up with Stage.plist from the source and
    // Club.plist from the target.
    const std::map<std::string, std::string> expected = {
        {"Rock.plist", "new rock"}, {"Jazz.plist", "jazz"},          {"Live", "folder"},
        {"Live/Stage.plist", "stage"}, {"Live/Club.plist", "club"}, {"Favourite", "link to Rock.plist"}};
    EXPECT_EQ(snapshot(to), expected);
    EXPECT_EQ(snapshot(from), source);
    EXPECT_EQ(fs::last_write_time(to / "Rock.plist"), stamp);

    // A missing target is made, with its missing parents.
    ASSERT_EQ(mergeCopyFolder(from, root.path() / "deep" / "er"), std::nullopt);
    // With nothing there to merge with, the result must equal the source exactly, link included.
    EXPECT_EQ(snapshot(root.path() / "deep" / "er"), source);
}

TEST(MergeCopyFolder, AFailedCopyLeavesEveryFolderAsItWas) {
    struct Row {
        const char* what;
        // Makes one obstacle in the source or in the target, after the ordinary files are in place
        // and before the snapshot is taken.
        std::function<void(const fs::path& from, const fs::path& to)> spoil;
    };
    // The obstacles cover both sides: an entry that is neither file, folder nor link, a clash of
    // file and folder in either direction, and a file whose content cannot be read.
    const std::vector<Row> rows = {
        {"a pipe in the source", [](const fs::path& from, const fs::path&) { ::mkfifo((from / "z pipe").c_str(), 0600); }},
        {"a folder where a file goes",
         [](const fs::path&, const fs::path& to) { fs::create_directories(to / "Live" / "Stage.plist"); }},
        {"a file where a folder goes", [](const fs::path&, const fs::path& to) { writeText(to / "Live", "a file"); }},
        {"an unreadable file", [](const fs::path& from, const fs::path&) {
             writeText(from / "Secret.plist", "secret");
             fs::permissions(from / "Secret.plist", fs::perms::none);
         }},
    };
    for (const auto& row : rows) {
        if (std::string(row.what) == "an unreadable file" && ::geteuid() == 0) continue;  // root reads it all
        vxtest::TempFolder root;
        const fs::path from = root.path() / "Settings.nosync", to = root.path() / "Settings";
        writeText(root.path() / "Presets.nosync" / "Jazz.plist", "jazz");
        writeText(from / "Rock.plist", "new rock");
        writeText(from / "Live" / "Stage.plist", "stage");
        writeText(to / "Rock.plist", "old rock");
        row.spoil(from, to);
        // Taken over the whole root, not just the two folders, so a working copy left beside a
        // target would also count as a change.
        const auto before = snapshot(root.path());

        // The first folder copies well; the second fails, and neither target changes.
        EXPECT_NE(mergeCopyFolders({{root.path() / "Presets.nosync", root.path() / "Presets"}, {from, to}}), std::nullopt)
            << row.what;
        // The Presets pair could be copied without trouble, yet its target must not appear: the
        // list of pairs succeeds or fails as one.
        EXPECT_EQ(snapshot(root.path()), before) << row.what;
        // The failed copy changed nothing, so the same tree serves for the move. Here the
        // unchanged snapshot also shows that the source is not removed when copying fails.
        EXPECT_NE(mergeMoveFolder(from, to), std::nullopt) << row.what;
        EXPECT_EQ(snapshot(root.path()), before) << row.what;
    }
}

TEST(MergeMoveFolder, RemovesTheSourceOnceItIsCopied) {
    vxtest::TempFolder root;
    const fs::path from = root.path() / "old", to = root.path() / "new";
    writeText(from / "a" / "b.plist", "b");
    writeText(to / "c.plist", "c");
    ASSERT_EQ(mergeMoveFolder(from, to), std::nullopt);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(snapshot(to), (std::map<std::string, std::string>{{"a", "folder"}, {"a/b.plist", "b"}, {"c.plist", "c"}}));
}

TEST(RenameFolder, RenamesOnlyWhileNothingIsAtTheTarget) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& to)> occupy;  // nothing: the target is free
    };
    // The empty folder needs its own row because a plain POSIX rename replaces an empty directory
    // without an error, while renameFolder must refuse it.
    const std::vector<Row> rows = {
        {"a free target", nullptr},
        {"an empty folder at the target", [](const fs::path& to) { fs::create_directory(to); }},
        {"a folder with files at the target", [](const fs::path& to) { writeText(to / "x", "x"); }},
        {"a file at the target", [](const fs::path& to) { writeText(to, "x"); }},
    };
    for (const auto& row : rows) {
        vxtest::TempFolder root;
        const fs::path from = root.path() / "Voxtrel", to = root.path() / "Voxtrel.nosync";
        writeText(from / "Presets" / "Rock.plist", "rock");
        const auto source = snapshot(from);
        // An empty std::function tests as false, so the first row leaves the target free and takes
        // the success branch below.
        if (row.occupy) row.occupy(to);
        const auto target = snapshot(to);

        const auto error = renameFolder(from, to);
        if (row.occupy) {
            EXPECT_NE(error, std::nullopt) << row.what;
            EXPECT_EQ(snapshot(from), source) << row.what;
            EXPECT_EQ(snapshot(to), target) << row.what;
        } else {
            EXPECT_EQ(error, std::nullopt) << row.what;
            EXPECT_FALSE(fs::exists(from)) << row.what;
            EXPECT_EQ(snapshot(to), source) << row.what;
        }
    }
    vxtest::TempFolder root;
    // A source that does not exist is an error, and the attempt must not leave an empty target
    // behind.
    EXPECT_NE(renameFolder(root.path() / "missing", root.path() / "target"), std::nullopt);
    EXPECT_FALSE(fs::exists(root.path() / "target"));
}

// /dev/shm is a memory file system, apart from the temporary folder's on most machines.
TEST(RenameFolder, AcrossFileSystemsCopiesThenRemoves) {
    vxtest::TempFolder here;
    struct stat a {}, b {};
    // Equal device numbers mean one file system, where an ordinary rename would do and the copying
    // path would never run. The test is skipped then, as it is when /dev/shm is absent or not
    // writable.
    if (::stat(here.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    // mkdtemp writes the final name over the X characters, so it needs a writable string, and the
    // path is taken from that string afterwards.
    std::string pattern = "/dev/shm/vx-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path there = pattern;
    const fs::path from = here.path() / "Voxtrel";
    writeText(from / "Presets" / "Rock.plist", "rock");
    fs::create_symlink("Presets/Rock.plist", from / "link");
    const auto source = snapshot(from);

    // The refusal of an occupied target has to hold on the copying path too, with the source whole
    // and no partial copy next to "taken".
    writeText(there / "taken" / "x", "x");
    EXPECT_NE(renameFolder(from, there / "taken"), std::nullopt);
    EXPECT_EQ(snapshot(from), source);
    EXPECT_EQ(snapshot(there), (std::map<std::string, std::string>{{"taken", "folder"}, {"taken/x", "x"}}));

    EXPECT_EQ(renameFolder(from, there / "Voxtrel"), std::nullopt);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(snapshot(there / "Voxtrel"), source);
    // Upper case sorts before lower case in byte order, hence "Voxtrel" ahead of "taken".
    EXPECT_EQ(fnd::listDirectory(there, true), (std::vector<std::string>{"Voxtrel", "taken"}));  // nothing left beside
    // This folder was made by hand, not by a TempFolder, so nothing else removes it.
    fs::remove_all(there);
}

}  // namespace
