#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XDesktop.h"

using namespace fnd;

TEST(Process, RunsFromAnArgumentVectorWithoutAShell) {
    // A shell metacharacter in an argument stays a plain argument.
    EXPECT_EQ(runProcess({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(runProcess({"test", "a;exit 7", "=", "a;exit 7"}), 0);
    EXPECT_EQ(runProcess({"/nonexistent/program"}), std::nullopt);
    EXPECT_LT(spawnProcess({}).pid, 0);
}

TEST(Process, RecorderTakesSpawnsInsteadOfRunningThem) {
    SpawnRecorder recorder;
    recorder.exitStatus = 5;
    EXPECT_EQ(runProcess({"/bin/false", "x"}), 5);
    EXPECT_GT(spawnProcess({"relaunch", "123"}).pid, 0);
    EXPECT_EQ(recorder.spawned, (std::vector<std::vector<std::string>>{{"/bin/false", "x"}, {"relaunch", "123"}}));
}

// A recorder told which spawns to take lets the others run.
TEST(Process, RecorderCanTakeOnlySomeSpawns) {
    SpawnRecorder recorder;
    recorder.records = [](const std::vector<std::string>& argv) { return argv.front() == "relaunch"; };
    recorder.exitStatus = 5;
    EXPECT_EQ(runProcess({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(runProcess({"relaunch", "1"}), 5);
    EXPECT_EQ(recorder.spawned, (std::vector<std::vector<std::string>>{{"relaunch", "1"}}));
}

TEST(Process, RunsInTheWorkingDirectoryGiven) {
    vxtest::TempFolder folder("vx-cwd");
    EXPECT_EQ(runProcess({"sh", "-c", "touch here"}, folder.path().string()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "here"));
    EXPECT_EQ(runProcess({"true"}, (folder.path() / "missing").string()), std::nullopt);
}

// Output beyond the limit is dropped and the program ended, so it cannot fill the memory.
TEST(Process, StopsReadingAtTheOutputLimit) {
    const auto out = runProcessReadingOutput({"sh", "-c", "yes; exit 0"}, 100000);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->outputCut);
    EXPECT_EQ(out->standardOutput.size(), 100000u);
    EXPECT_EQ(out->exitStatus, std::nullopt);  // killed
    const auto small = runProcessReadingOutput({"echo", "hi"}, 3);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->outputCut);
    EXPECT_EQ(small->standardOutput, "hi\n");
}

TEST(Process, ReadsOutputBeyondThePipeBufferToTheEnd) {
    const auto out = runProcessReadingOutput({"sh", "-c", "head -c 300000 /dev/zero; echo >&2 not captured; exit 4"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->standardOutput, std::string(300000, '\0'));
    EXPECT_EQ(out->exitStatus, 4);
    EXPECT_FALSE(runProcessReadingOutput({"/nonexistent/program"}));
}

TEST(Process, DetachedProgramsAreNotOurChildrenAndGetNoneOfOurDescriptors) {
    vxtest::TempFolder folder("vx-detached");
    const std::string marker = (folder.path() / "marker").string();
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);  // without close-on-exec, as a careless library might make one
    const std::string script = "if [ -e /proc/self/fd/" + std::to_string(leaked[1]) + " ]; then r=open; else r=closed; fi; " +
                               "echo \"$r $(cut -d' ' -f4 /proc/$$/stat)\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    const SpawnResult started = spawnDetached({"sh", "-c", script, marker});
    ASSERT_GT(started.pid, 0) << started.error;
    int status = 0;
    EXPECT_EQ(waitpid(started.pid, &status, WNOHANG), -1);  // nothing for us to reap
    ASSERT_TRUE(vxtest::pollUntil([&] { return access(marker.c_str(), F_OK) == 0; }, std::chrono::seconds(10)));
    std::ifstream in(marker);
    std::string descriptor, parent;
    in >> descriptor >> parent;
    EXPECT_EQ(descriptor, "closed");
    EXPECT_NE(parent, std::to_string(getpid()));
    close(leaked[0]);
    close(leaked[1]);

    // A program that is missing or cannot be run is an error, not a pid.
    for (const auto* program : {"/nonexistent/program", "/etc/hostname", "no-such-program-on-path"}) {
        const SpawnResult failed = spawnDetached({program});
        EXPECT_LT(failed.pid, 0) << program;
        EXPECT_FALSE(failed.error.empty()) << program;
    }
}

TEST(Random, NumbersVary) {
    std::uint32_t first = randomUInt32();
    bool differs = false;
    for (int i = 0; i < 8 && !differs; ++i) differs = randomUInt32() != first;
    EXPECT_TRUE(differs);
}

TEST(Random, ForkedChildAndParentDrawDifferentNumbers) {
    // The parent has drawn before it forks, so any numbers it holds back would be the child's too.
    randomUInt32();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    constexpr int kCount = 8;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint32_t drawn[kCount];
        for (auto& n : drawn) n = randomUInt32();
        const bool written = write(fds[1], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::uint32_t parent[kCount], theirs[kCount] = {};
    for (auto& n : parent) n = randomUInt32();
    std::size_t got = 0;
    for (ssize_t n; got < sizeof theirs && (n = read(fds[0], reinterpret_cast<char*>(theirs) + got, sizeof theirs - got)) > 0;) {
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, sizeof theirs);
    // Eight 32-bit numbers agree by chance once in 2^256.
    EXPECT_NE(std::memcmp(parent, theirs, sizeof parent), 0);
}

TEST(Random, ThousandsOfNumbersHardlyRepeat) {
    // Far more than any block the generator is read in: a block handed out twice, or words
    // left at zero, repeat many times; a pair of equal ones comes by chance about once in 900.
    std::set<std::uint32_t> seen;
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i) seen.insert(randomUInt32());
    EXPECT_GE(seen.size(), kCount - 2u);
}

TEST(Log, PrintLineWritesOneWholeLine) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    printLine("GUI:  - hello");
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[1]);
    char buffer[64] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "GUI:  - hello\n");
}
