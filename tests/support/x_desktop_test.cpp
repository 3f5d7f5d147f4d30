/*
 * Checks the desktop helper against real processes: one test starts the display, tray and bus,
 * uses them and then looks for survivors after the scope ends, while the other covers a child's
 * exit, timeout, stop and failed start.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <unistd.h>

#include "tests/support/XDesktop.h"

using namespace vxtest;

namespace {

// Signal 0 delivers nothing and only asks whether the pid exists. An exited child that was not
// reaped still counts as existing, so false for our own child also shows it was reaped. The guard
// matters because kill() takes 0 and -1 as groups of processes, and pid() gives -1 once stopped.
bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

}  // namespace

TEST(XDesktop, StartsATrayAndABusAndEndsEveryProcessItStarted) {
    if (auto missing = missingProgram({"Xvfb", "trayer", "xwininfo", "xdotool", "dbus-daemon", "import"}))
        GTEST_SKIP() << *missing << " is not installed";
    // Declared outside the block so that the pids outlive the desktop, whose destructor runs at
    // the closing brace.
    std::vector<pid_t> started;
    {
        XDesktop desktop;
        ASSERT_TRUE(desktop.start()) << desktop.why();
        ASSERT_TRUE(desktop.startTray()) << desktop.why();
        ASSERT_TRUE(desktop.startSessionBus()) << desktop.why();
        EXPECT_EQ(desktop.display().front(), ':');
        EXPECT_NE(desktop.busAddress().find("unix:"), std::string::npos);

        // The pointer moves where xdotool puts it, so input reaches this server.
        desktop.xdotool({"mousemove", "--sync", "100", "200"});
        const auto where = desktop.xdotool({"getmouselocation"}).output;
        EXPECT_NE(where.find("x:100 y:200"), std::string::npos) << where;

        // Named per process: other builds of this suite may run at the same time on the machine.
        const auto shot = std::filesystem::temp_directory_path() /
                          ("x_desktop_test-" + std::to_string(getpid()) + ".png");
        ASSERT_TRUE(desktop.screenshot(shot.string())) << "import -window root failed on " << desktop.display();
        EXPECT_GT(std::filesystem::file_size(shot), 0u);
        std::filesystem::remove(shot);

        started = desktop.pids();
        ASSERT_EQ(started.size(), 3u);
        for (pid_t pid : started) EXPECT_TRUE(alive(pid)) << pid;
    }
    for (pid_t pid : started) EXPECT_FALSE(alive(pid)) << pid;
}

TEST(DesktopChildProcess, ReportsTheExitStatusAndStopsWhatOutlivesItsBound) {
    auto quick = ChildProcess::start({"sh", "-c", "exit 3"});
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->wait(std::chrono::seconds(5)), 3);

    auto slow = ChildProcess::start({"sleep", "30"});
    ASSERT_TRUE(slow);
    // Kept before stop(), after which pid() is -1 and the check below would pass without testing
    // anything.
    const pid_t pid = slow->pid();
    EXPECT_FALSE(slow->wait(std::chrono::milliseconds(50)));
    slow->stop();
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(ChildProcess::start({"/no/such/program"}));
}
