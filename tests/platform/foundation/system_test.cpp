#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"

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

TEST(Random, NumbersVary) {
    std::uint32_t first = randomUInt32();
    bool differs = false;
    for (int i = 0; i < 8 && !differs; ++i) differs = randomUInt32() != first;
    EXPECT_TRUE(differs);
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
