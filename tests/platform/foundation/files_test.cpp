#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "tests/support/HostileInputs.h"

using namespace fnd;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vx-files-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

std::string readText(const fs::path& p) {
    auto bytes = readFile(p);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

}  // namespace

TEST_F(FilesTest, CreateDirectoriesMakesIntermediatesAndAcceptsExisting) {
    const fs::path deep = root_ / "a" / "b" / "c";
    EXPECT_FALSE(createDirectories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_FALSE(createDirectories(deep));
    std::ofstream(root_ / "file") << "x";
    auto error = createDirectories(root_ / "file");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description.empty());
}

TEST_F(FilesTest, ListingIsSortedAndHidesDotEntriesOnRequest) {
    for (const char* name : {"b.plist", ".v7", "a.plist", ".hidden"}) std::ofstream(root_ / name) << name;
    EXPECT_EQ(*listDirectory(root_, false), (std::vector<std::string>{"a.plist", "b.plist"}));
    EXPECT_EQ(*listDirectory(root_, true), (std::vector<std::string>{".hidden", ".v7", "a.plist", "b.plist"}));
    EXPECT_FALSE(listDirectory(root_ / "missing", true));
}

TEST_F(FilesTest, CopyRefusesAnExistingDestinationAndCopiesTrees) {
    createDirectories(root_ / "src" / "sub");
    std::ofstream(root_ / "src" / "sub" / "f") << "data";
    EXPECT_FALSE(copyItem(root_ / "src", root_ / "dst"));
    EXPECT_EQ(readText(root_ / "dst" / "sub" / "f"), "data");
    std::ofstream(root_ / "other") << "keep";
    EXPECT_TRUE(copyItem(root_ / "src" / "sub" / "f", root_ / "other"));
    EXPECT_EQ(readText(root_ / "other"), "keep");
    EXPECT_TRUE(copyItem(root_ / "missing", root_ / "x"));
}

TEST_F(FilesTest, RemoveItemIsRecursiveAndReportsMissing) {
    createDirectories(root_ / "d" / "e");
    std::ofstream(root_ / "d" / "e" / "f") << "x";
    EXPECT_FALSE(removeItem(root_ / "d"));
    EXPECT_FALSE(itemExists(root_ / "d"));
    EXPECT_TRUE(removeItem(root_ / "d"));
}

bool interruptBeforeRename(const fs::path&) { return false; }

TEST_F(FilesTest, AtomicWriteReplacesWholeAndAnInterruptedWriteKeepsTheOldFile) {
    const fs::path file = root_ / "Voxtrel Defaults.plist";
    EXPECT_FALSE(writeFileAtomically(file, std::string("old contents")));
    EXPECT_EQ(readText(file), "old contents");

    setAtomicWriteInterruptHook(&interruptBeforeRename);
    EXPECT_TRUE(writeFileAtomically(file, std::string("new")));
    setAtomicWriteInterruptHook(nullptr);
    EXPECT_EQ(readText(file), "old contents");
    // No temporary file is left behind.
    EXPECT_EQ(*listDirectory(root_, true), (std::vector<std::string>{"Voxtrel Defaults.plist"}));

    EXPECT_FALSE(writeFileAtomically(file, std::string("new")));
    EXPECT_EQ(readText(file), "new");
    EXPECT_TRUE(writeFileAtomically(root_ / "missing" / "f", std::string("x")));
}

TEST_F(FilesTest, AWriteOfTheBytesAFileHoldsLeavesItAsItIs) {
    const fs::path file = root_ / "Modern.plist";
    EXPECT_FALSE(writeFileAtomicallyIfChanged(file, "theme"));  // no file yet
    EXPECT_EQ(readText(file), "theme");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const timespec past{before.st_mtim.tv_sec - 100, 0};
    const timespec times[2] = {past, past};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_FALSE(writeFileAtomicallyIfChanged(file, "theme"));
    struct stat same {};
    ASSERT_EQ(::stat(file.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, before.st_ino);
    EXPECT_EQ(same.st_mtim.tv_sec, past.tv_sec) << "rewritten";

    for (const std::string changed : {"themes", "them", ""}) {
        EXPECT_FALSE(writeFileAtomicallyIfChanged(file, changed));
        EXPECT_EQ(readText(file), changed);
    }
    EXPECT_TRUE(writeFileAtomicallyIfChanged(root_ / "missing" / "f", "x"));
}

// A crash while a batch is put in place (stood in for by abandoning every rename from the k-th
// on): each file is whole, old or new, never missing; nothing changed before the commit.
int gRenamesBeforeCrash = 0;
bool crashAtRename(const fs::path&) { return gRenamesBeforeCrash-- > 0; }

TEST_F(FilesTest, ABatchOfWritesLeavesEachFileOldOrNewWhereverItStops) {
    const std::vector<std::string> names{"A.plist", "B.plist", "C.plist"};
    for (int crashAt = 0; crashAt <= static_cast<int>(names.size()); ++crashAt) {
        SCOPED_TRACE("crash before rename " + std::to_string(crashAt));
        for (const auto& name : names) ASSERT_FALSE(writeFileAtomically(root_ / name, "old " + name));
        std::vector<FileError> errors;
        {
            AtomicWriteBatch batch;
            for (const auto& name : names) EXPECT_FALSE(writeFileAtomically(root_ / name, "new " + name));
            {
                AtomicWriteBatch inner;  // joins: its end puts nothing in place
            }
            for (const auto& name : names) EXPECT_EQ(readText(root_ / name), "old " + name);
            gRenamesBeforeCrash = crashAt;
            setAtomicWriteInterruptHook(&crashAtRename);
            errors = batch.commit();
            setAtomicWriteInterruptHook(nullptr);
        }
        EXPECT_EQ(errors.size(), names.size() - static_cast<std::size_t>(crashAt));
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            EXPECT_EQ(readText(root_ / names[i]), (i < crashAt ? "new " : "old ") + names[i]);
        }
        EXPECT_EQ(*listDirectory(root_, true), names);  // no temporary file left
    }
}

// A batch's temporary files wait for its commit however long it takes: a sweep for what
// interrupted writes left (here reached through a second name of the folder, which it has not
// swept yet) removes none of them, even when they are older than a minute.
TEST_F(FilesTest, ABatchKeepsItsWaitingFilesThroughASweepForStaleOnes) {
    const fs::path folder = root_ / "presets";
    ASSERT_FALSE(createDirectories(folder));
    fs::create_directory_symlink(folder, root_ / "alias");
    std::vector<FileError> errors;
    {
        AtomicWriteBatch batch;
        ASSERT_FALSE(writeFileAtomically(folder / "A.plist", "new A"));
        const auto waiting = *listDirectory(folder, true);
        ASSERT_EQ(waiting.size(), 1u);
        const fs::path temporary = folder / waiting.front();
        const timespec twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), twoMinutesAgo, 0), 0);
        ASSERT_FALSE(writeFileAtomically(root_ / "alias" / "B.plist", "new B"));
        EXPECT_TRUE(fs::exists(temporary));
        errors = batch.commit();
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readText(folder / "A.plist"), "new A");
    EXPECT_EQ(readText(folder / "B.plist"), "new B");
}

// Files written by the threads of a property-list writer join the open batch in the order they
// were added: the bytes writeXMLPropertyList gives, nothing in place before the commit, each file
// old or new wherever a crash stops the renames; a value XML cannot hold, or a folder that is not
// there, is that file's outcome alone.
TEST_F(FilesTest, ThreadsWritingPropertyListsJoinTheBatchInTheOrderAdded) {
    using Kind = PropertyListFileWriter::Outcome::Kind;
    constexpr int kFiles = 40;
    auto name = [](int i) { return "P" + std::to_string(i) + ".plist"; };
    auto value = [](int i) { return Value(Dictionary{{"n", i}, {"d", Data(static_cast<std::size_t>(i) * 97, 7)}}); };
    for (const int crashAt : {0, 17, kFiles + 2}) {
        SCOPED_TRACE("crash before rename " + std::to_string(crashAt));
        for (int i = 0; i < kFiles; ++i) ASSERT_FALSE(writeFileAtomically(root_ / name(i), "old " + name(i)));
        std::vector<PropertyListFileWriter::Outcome> outcomes;
        {
            AtomicWriteBatch batch;
            PropertyListFileWriter writer(3);
            for (int i = 0; i < kFiles; ++i) {
                writer.add(root_ / name(i), value(i));
                if (i == 5) writer.add(root_ / "nul.plist", Value(std::string("a\0b", 3)));
                if (i == 6) writer.add(root_ / "missing" / "x.plist", Value(1));
            }
            outcomes = writer.finish();
            for (int i = 0; i < kFiles; ++i) EXPECT_EQ(readText(root_ / name(i)), "old " + name(i));
            gRenamesBeforeCrash = crashAt;
            setAtomicWriteInterruptHook(&crashAtRename);
            batch.commit();
            setAtomicWriteInterruptHook(nullptr);
        }
        ASSERT_EQ(outcomes.size(), kFiles + 2u);
        EXPECT_EQ(outcomes[6].kind, Kind::NotWritable);
        EXPECT_EQ(outcomes[8].kind, Kind::Failed);
        EXPECT_NE(outcomes[8].error.description.find("x.plist"), std::string::npos) << outcomes[8].error.description;
        for (int i = 0; i < kFiles; ++i) {
            const int at = i <= 5 ? i : i == 6 ? 7 : i + 2;  // past the two files that were not written
            EXPECT_EQ(outcomes[static_cast<std::size_t>(at)].kind, Kind::Written) << i;
            EXPECT_EQ(readText(root_ / name(i)), i < crashAt ? *writeXMLPropertyList(value(i)) : "old " + name(i)) << i;
        }
        EXPECT_FALSE(itemExists(root_ / "nul.plist"));
        auto left = *listDirectory(root_, true);
        EXPECT_EQ(left.size(), static_cast<std::size_t>(kFiles)) << "no temporary file left";
    }
    // Without an open batch, finishing puts the files in place.
    {
        PropertyListFileWriter writer(2);
        writer.add(root_ / name(0), value(100));
        EXPECT_EQ(writer.finish().at(0).kind, Kind::Written);
    }
    EXPECT_EQ(readText(root_ / name(0)), *writeXMLPropertyList(value(100)));
}

// Without a batch of the caller's, finish() commits its own: a file that cannot take its place
// (a folder is there) is told as failed, the others written, no temporary file left.
TEST_F(FilesTest, APropertyListWriterWithoutABatchTellsTheFileThatWasNotPutInPlace) {
    using Kind = PropertyListFileWriter::Outcome::Kind;
    ASSERT_FALSE(createDirectories(root_ / "B.plist" / "inside"));
    std::vector<PropertyListFileWriter::Outcome> outcomes;
    {
        PropertyListFileWriter writer(2);
        for (const char* name : {"A.plist", "B.plist", "C.plist"}) writer.add(root_ / name, Value(std::string(name)));
        outcomes = writer.finish();
    }
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].kind, Kind::Written);
    EXPECT_EQ(outcomes[1].kind, Kind::Failed);
    EXPECT_NE(outcomes[1].error.description.find("B.plist"), std::string::npos) << outcomes[1].error.description;
    EXPECT_EQ(outcomes[2].kind, Kind::Written);
    EXPECT_EQ(readText(root_ / "C.plist"), *writeXMLPropertyList(Value(std::string("C.plist"))));
    EXPECT_EQ(*listDirectory(root_, true), (std::vector<std::string>{"A.plist", "B.plist", "C.plist"}));
}

// Threads that cannot be started (no room for their stacks) leave the files to those that did,
// or to the caller: every file written, nothing ended.
TEST_F(FilesTest, APropertyListWriterWritesEveryFileWhenItsThreadsCannotStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' reserved address space does not fit under a limit";
#else
    pthread_attr_t attr;
    std::size_t stack = 0;
    ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    auto addressSpace = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
        return 0ull;
    };
    auto writeUnder = [&](std::size_t room) {
        const rlimit limit{addressSpace() + room, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        std::vector<PropertyListFileWriter::Outcome> outcomes;
        {
            AtomicWriteBatch batch;
            PropertyListFileWriter writer(3);
            for (int i = 0; i < 6; ++i) writer.add(root_ / ("P" + std::to_string(i) + ".plist"), Value(i));
            outcomes = writer.finish();
        }
        if (outcomes.size() != 6) ::_exit(1);
        for (int i = 0; i < 6; ++i)
            if (outcomes[static_cast<std::size_t>(i)].kind != PropertyListFileWriter::Outcome::Kind::Written ||
                readText(root_ / ("P" + std::to_string(i) + ".plist")) != *writeXMLPropertyList(Value(i)))
                ::_exit(2);
        ::_exit(0);
    };
    // A fresh process: one forked from this would find the stacks of threads that ended cached.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeUnder(stack / 2), ::testing::ExitedWithCode(0), "") << "no thread";
    EXPECT_EXIT(writeUnder(stack + stack / 2), ::testing::ExitedWithCode(0), "") << "one thread of three";
    GTEST_FLAG_SET(death_test_style, style);
#endif
}

TEST_F(FilesTest, FoldersComeFromTheEnvironment) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedDocs = std::getenv("XDG_DOCUMENTS_DIR");
    const char* savedHome = std::getenv("HOME");
    const std::string keepData = savedData ? savedData : "", keepDocs = savedDocs ? savedDocs : "",
                      keepHome = savedHome ? savedHome : "";

    setenv("HOME", root_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(userLibraryFolder(), root_ / ".local" / "share");
    EXPECT_EQ(userDocumentsFolder(), root_ / "Documents");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", "relative/ignored", 1);
    EXPECT_EQ(userLibraryFolder(), root_ / "data");
    EXPECT_EQ(userDocumentsFolder(), root_ / "Documents");

    auto restore = [](const char* name, const char* saved, const std::string& value) {
        if (saved) setenv(name, value.c_str(), 1); else unsetenv(name);
    };
    restore("XDG_DATA_HOME", savedData, keepData);
    restore("XDG_DOCUMENTS_DIR", savedDocs, keepDocs);
    restore("HOME", savedHome, keepHome);
}

TEST_F(FilesTest, ReadingRefusesWhatIsNoRegularFile) {
    const fs::path fifo = root_ / "Preset.plist";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FileError error;
    EXPECT_FALSE(readFile(fifo, &error));  // returns at once instead of waiting for a writer
    EXPECT_EQ(error.description, fifo.string() + ": Not a regular file");
    EXPECT_FALSE(readFile(root_, &error));
    EXPECT_EQ(error.description, root_.string() + ": Is a directory");
    EXPECT_FALSE(readFile(root_ / "missing", &error));
    EXPECT_EQ(error.description, (root_ / "missing").string() + ": No such file or directory");
    std::string big(100000, 'x');
    ASSERT_FALSE(writeFileAtomically(root_ / "big", big));
    auto bytes = readFile(root_ / "big");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
}

// Every byte and no more, whatever the size around the reader's steps, up to the limit itself;
// and a file longer than its measured size (as the kernel's own files are, measured at 0) is
// read to its end.
TEST_F(FilesTest, AFileReadsWholeAtEverySizeUpToTheLimit) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                   std::size_t{4097}, std::size_t{100001}}) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
        ASSERT_FALSE(writeFileAtomically(root_ / "file", text));
        EXPECT_EQ(readText(root_ / "file"), text) << size;
    }
    const fs::path atLimit = root_ / "at limit";
    ASSERT_TRUE(hostile::makeSparseFile(atLimit, kLargestReadableFile));
    auto bytes = readFile(atLimit);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kLargestReadableFile);
    bytes.reset();

    std::ifstream in("/proc/self/maps", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(expected.size(), 4096u);
    const std::string read = readText("/proc/self/maps");
    // The same lines as far as the shorter goes: reading may itself map memory.
    EXPECT_GT(read.size(), 4096u);
    EXPECT_EQ(read.substr(0, 1000), expected.substr(0, 1000));
}

TEST_F(FilesTest, AFileLargerThanTheLimitIsNotRead) {
    for (std::uint64_t size : {kLargestReadableFile + 1, std::uint64_t{64} << 30}) {
        const fs::path file = root_ / "Voxtrel Defaults.plist";
        ASSERT_TRUE(hostile::makeSparseFile(file, size));
        FileError error;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readFile(file, &error)) << size;
        EXPECT_FALSE(readPropertyListFile(file)) << size;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error.description, file.string() + ": File too large");
        EXPECT_NE(log.find(file.string() + " is larger than 64 MiB"), std::string::npos) << log;
        EXPECT_EQ(fs::file_size(file), size);
    }
}

TEST_F(FilesTest, TemporaryFilesOfInterruptedWritesGoWhenTheFolderIsNextWritten) {
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    auto place = [&](const std::string& name, bool old) {
        std::ofstream(root_ / name) << "partial";
        if (old) fs::last_write_time(root_ / name, longAgo);
    };
    place(".vxwrite-AbC123", true);   // left by a crash: goes
    place(".vxwrite-XyZ789", false);  // another write under way: stays
    place(".vxwrite-notours", true);  // not a name we make
    place("Live.plist", true);
    fs::create_directory(root_ / ".vxwrite-Dir456");  // not a file
    fs::last_write_time(root_ / ".vxwrite-Dir456", longAgo);

    EXPECT_FALSE(writeFileAtomically(root_ / "Other.plist", std::string("new")));
    EXPECT_EQ(*listDirectory(root_, true),
              (std::vector<std::string>{".vxwrite-Dir456", ".vxwrite-XyZ789", ".vxwrite-notours", "Live.plist", "Other.plist"}));
}

// At a start nothing of ours is being written: every temporary of ours goes, however young.
TEST_F(FilesTest, AtAStartEveryTemporaryFileOfOursGoes) {
    for (const char* name : {".vxwrite-AbC123", ".vxwrite-XyZ789", ".vxwrite-notours", "Live.plist"}) std::ofstream(root_ / name) << "partial";
    fs::create_directory(root_ / ".vxwrite-Dir456");
    EXPECT_EQ(removeAtomicWriteTemporaries(root_), 2u);
    EXPECT_EQ(*listDirectory(root_, true), (std::vector<std::string>{".vxwrite-Dir456", ".vxwrite-notours", "Live.plist"}));
    EXPECT_EQ(removeAtomicWriteTemporaries(root_ / "missing"), 0u);
}

// What keeps a property-list file from being read is said in words, without the file's path.
TEST_F(FilesTest, AnUnreadablePropertyListFileSaysWhy) {
    std::string deep = "<plist version=\"1.0\">";
    for (int i = 0; i < 300; ++i) deep += "<array>";
    const std::pair<std::string, std::string> cases[] = {
        {"", "it is empty"},
        {"<plist><dict><key>x</key>", "it is no property list that can be read"},
        {deep + "</plist>", "it nests more than 256 levels deep"},
    };
    for (const auto& [text, why] : cases) {
        std::ofstream(root_ / "p.plist", std::ios::binary | std::ios::trunc) << text;
        std::string problem;
        EXPECT_FALSE(readPropertyListFile(root_ / "p.plist", problem)) << why;
        EXPECT_EQ(problem, why);
    }
    std::string problem;
    EXPECT_FALSE(readPropertyListFile(root_ / "missing.plist", problem));
    EXPECT_EQ(problem, "No such file or directory");
}
