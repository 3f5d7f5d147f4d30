// The built application on the desktops people run, each launch its own process in a home and
// runtime folder of its own: a second launch hands over to the first and ends; started before
// the desktop's tray, it shows its window in the tray's place, and once the tray comes (a
// StatusNotifier host of the tests' own, or trayer's XEmbed panel) its icon shows in it after at
// most one relaunch. Every process started here, or by the application, is ended by its pid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/IntegrationSupport.h"
#include "tests/support/ScopedHome.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XDesktop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kApplication = std::string(VX_BUNDLE_DIR) + "/Contents/MacOS/Voxtrel";
constexpr const char* kRelaunchLine = "late tray: a system tray is ready; relaunching so that the icon shows in it";
constexpr const char* kHandOverLine = "single instance: a later launch asked for the main window";
constexpr const char* kNoTrayLine = "setupStatusBarItem: the desktop has no system tray";

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int occurrences(const std::string& text, const std::string& line) {
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// Whether the process's environment holds the entry.
bool environmentHas(pid_t pid, const std::string& entry) {
    const std::string environment = contentsOf("/proc/" + std::to_string(pid) + "/environ");
    std::size_t start = 0;
    for (std::size_t end; (end = environment.find('\0', start)) != std::string::npos; start = end + 1) {
        if (environment.compare(start, end - start, entry) == 0) return true;
    }
    return false;
}

// Whether the process is a fork that has not yet started its own program: until its exec, a
// child the application starts (an engine, a command) still runs the application's executable.
bool forkedWithoutExec(pid_t pid) {
    constexpr unsigned long kForkedWithoutExec = 0x40;  // PF_FORKNOEXEC
    const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const auto afterName = stat.rfind(')');
    if (afterName == std::string::npos) return false;
    // After the name: state, parent, group, session, terminal, its group, then the flags.
    std::istringstream fields(stat.substr(afterName + 1));
    std::string field;
    for (int i = 0; i < 6; ++i) fields >> field;
    unsigned long flags = 0;
    fields >> flags;
    return (flags & kForkedWithoutExec) != 0;
}

// The processes that run the executable with this test's runtime folder: the launches, a
// relaunched copy and their engines, and none of another test's that runs meanwhile. Copies of the
// application leave out its children between their fork and their exec.
std::vector<pid_t> processesRunning(const std::string& executable, bool copiesOnly = false) {
    const std::string runtime = std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR");
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link;
        const auto exe = fs::read_symlink(entry.path() / "exe", link);
        if (link || exe.filename() != executable) continue;
        const pid_t pid = std::stoi(name);
        if (environmentHas(pid, runtime) && !(copiesOnly && forkedWithoutExec(pid))) pids.push_back(pid);
    }
    return pids;
}

class DesktopIntegration : public ::testing::Test {
protected:
    ~DesktopIntegration() override {
        // What the application started on its own (a relaunched copy, engines) ends too.
        for (const char* executable : {"Voxtrel", "com.quillmere.Voxtrel-Engine"}) {
            for (const pid_t pid : processesRunning(executable)) {
                ::kill(pid, SIGTERM);
                if (!vxtest::pollUntil([pid] { return ::kill(pid, 0) != 0; }, 10s)) ::kill(pid, SIGKILL);
            }
        }
    }

    // A launch of the built application, its output appended to the log.
    std::optional<vxtest::ChildProcess> launch(const std::vector<std::string>& env = {}) {
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        auto child = vxtest::ChildProcess::start({kApplication}, env, out, out);
        ::close(out);
        return child;
    }
    std::string log() const { return contentsOf(log_); }
    bool logShows(const std::string& line, std::chrono::milliseconds bound = 60s) const {
        return vxtest::pollUntil([&] { return log().find(line) != std::string::npos; }, bound);
    }
    std::vector<pid_t> running() const { return processesRunning("Voxtrel", true); }

    vxtest::ScopedHome home_;
    integration::ScopedRuntimeFolder runtime_;
    std::string log_ = (home_.path().parent_path() / "application.log").string();
};

}  // namespace

TEST_F(DesktopIntegration, ASecondLaunchHandsOverToTheFirstAndEndsWithoutTouchingAnything) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto first = launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(vxtest::pollUntil([&] { return fs::exists(home_.library() / "Voxtrel" / "Presets" / "Default Preset.plist"); }, 60s))
        << log();

    // The second launch has a home of its own: whatever it touched (settings, presets, the
    // plug-in's folder, an engine's files) would show there.
    vxtest::TempFolder otherHome("vx-second-home");
    auto second = launch({"HOME=" + otherHome.path().string(), "XDG_DATA_HOME=" + (otherHome.path() / "data").string(),
                          "XDG_CONFIG_HOME=" + (otherHome.path() / "config").string()});
    ASSERT_TRUE(second);
    const auto status = second->wait(10s);
    ASSERT_TRUE(status) << "the second launch did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(logShows(kHandOverLine)) << log();
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(fs::is_empty(otherHome.path())) << "the second launch wrote into its home";
    EXPECT_EQ(running().size(), 1u);
}

TEST_F(DesktopIntegration, AStatusNotifierTrayThatComesLaterGetsTheIconAfterOneRelaunch) {
    if (auto missing = vxtest::missingProgram({"Xvfb", "dbus-daemon"})) GTEST_SKIP() << *missing << " is not installed";
    vxtest::XDesktop desktop;
    ASSERT_TRUE(desktop.start() && desktop.startSessionBus()) << desktop.why();
    desktop.exportToEnvironment();
    auto application = launch();
    ASSERT_TRUE(application);
    ASSERT_TRUE(logShows(kNoTrayLine)) << log();

    // The desktop's tray comes up after the application.
    const std::string notes = (home_.path().parent_path() / "watcher.txt").string();
    const int out = ::open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto watcher = vxtest::ChildProcess::start({VX_FAKE_WATCHER}, desktop.environment(), out);
    ::close(out);
    ASSERT_TRUE(watcher);
    EXPECT_TRUE(vxtest::pollUntil([&] { return contentsOf(notes).find("registered ") != std::string::npos; }, 60s))
        << log();
    EXPECT_EQ(occurrences(log(), kRelaunchLine), 1) << log();
    EXPECT_EQ(occurrences(contentsOf(notes), "registered "), 1);
    EXPECT_FALSE(application->running());  // the first copy ended for the relaunch
    EXPECT_EQ(running().size(), 1u);
    // A start with its icon clears the marker.
    EXPECT_TRUE(vxtest::pollUntil([] { return !fs::exists(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/voxtrel/tray-relaunch"); }, 10s));
    desktop.screenshot((fs::path(::testing::TempDir()) / "late_status_notifier_tray.png").string());
}

TEST_F(DesktopIntegration, AnXEmbedTrayThatComesLaterTakesTheIconWithoutARelaunch) {
    if (auto missing = vxtest::missingProgram({"Xvfb", "trayer", "xwininfo", "dbus-daemon"})) {
        GTEST_SKIP() << *missing << " is not installed";
    }
    vxtest::XDesktop desktop;
    ASSERT_TRUE(desktop.start() && desktop.startSessionBus()) << desktop.why();
    desktop.exportToEnvironment();
    auto application = launch();
    ASSERT_TRUE(application);
    ASSERT_TRUE(logShows(kNoTrayLine)) << log();

    ASSERT_TRUE(desktop.startTray()) << desktop.why();
    // trayer's panel holds a window of the application's.
    const auto embedded = [&] {
        std::istringstream tree(desktop.windowTree());
        bool inPanel = false;
        std::size_t panelIndent = 0;
        for (std::string line; std::getline(tree, line);) {
            const std::size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
                inPanel = true;
                panelIndent = indent;
            } else if (inPanel && indent <= panelIndent) {
                inPanel = false;
            } else if (inPanel && line.find("Voxtrel") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(vxtest::pollUntil(embedded, 60s)) << desktop.windowTree();
    EXPECT_EQ(occurrences(log(), kRelaunchLine), 0) << log();
    EXPECT_TRUE(application->running());
    desktop.screenshot((fs::path(::testing::TempDir()) / "late_xembed_tray.png").string());
}
