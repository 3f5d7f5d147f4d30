#pragma once
// A private desktop for tests that need a real X server: Xvfb on a free display, and on demand
// a system tray (trayer) and a D-Bus session bus. Every process started here is ended by its
// pid when the desktop goes, whatever the test did. Qt-free, so a test's main() can start it
// before the QApplication exists.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vxtest {

// One child process, ended (SIGTERM, then SIGKILL after a bound) and reaped on destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH) with the extra environment entries ("NAME=value").
    // stdoutFd / stderrFd: where the child's output goes (-1: /dev/null); passFds: (our fd, the
    // child's number for it).
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env = {},
                                             int stdoutFd = -1, int stderrFd = -1,
                                             const std::vector<std::pair<int, int>>& passFds = {});

    pid_t pid() const { return pid_; }  // -1 once stopped
    bool running();
    // Waits (bounded) for the child to end; its exit status, or none on a timeout or a signal.
    std::optional<int> wait(std::chrono::milliseconds bound);
    void stop(std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The output and status of a command run to its end.
struct CommandResult {
    std::optional<int> status;  // none: killed after the bound
    std::string output;         // standard output
};

// The processes a running process started (an application's engine), read before it ends.
std::vector<pid_t> childrenOf(pid_t pid);

// Polls `condition` until it holds or `bound` passes. Only for waiting on real outside processes.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

class XDesktop {
public:
    XDesktop() = default;
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // Starts Xvfb (1440×900, 24 bit) on a display it chooses itself (-displayfd).
    bool start(int width = 1440, int height = 900);
    // Starts trayer docked at the top right and waits until its "panel" window exists.
    bool startTray();
    // Ends trayer and waits until its panel has left the window tree, so that the next test on
    // this desktop starts without a tray.
    bool stopTray();
    // Starts a private session bus; its address is `busAddress()`.
    bool startSessionBus();
    void stop();

    const std::string& display() const { return display_; }  // ":N"
    const std::string& busAddress() const { return busAddress_; }
    const std::string& why() const { return why_; }            // what failed to start
    std::vector<pid_t> pids() const;                           // the processes this desktop runs
    // DISPLAY (and DBUS_SESSION_BUS_ADDRESS when a bus runs) for processes started on this desktop.
    std::vector<std::string> environment() const;
    // Puts this desktop into the test process's own environment (before Qt starts), with
    // QT_QPA_PLATFORM=xcb.
    void exportToEnvironment() const;

    // Runs a command on this desktop to its end (bounded), capturing its standard output.
    CommandResult run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds bound = std::chrono::milliseconds(30000)) const;
    // xdotool with the given arguments.
    CommandResult xdotool(const std::vector<std::string>& args) const;
    // The window tree (xwininfo -root -tree).
    std::string windowTree() const;
    // Saves a PNG of the whole screen.
    bool screenshot(const std::string& pngPath) const;

private:
    ChildProcess xvfb_, tray_, bus_;
    std::string display_, busAddress_, why_;
};

// Whether the programs a real-desktop test needs are installed (Xvfb, xdotool …); tests skip
// with the missing name otherwise.
// The tray of a test: started by the test, ended with it whatever the test did.
class ScopedTray {
public:
    explicit ScopedTray(XDesktop& desktop) : desktop_(desktop) {}
    ~ScopedTray() { desktop_.stopTray(); }
    ScopedTray(const ScopedTray&) = delete;
    ScopedTray& operator=(const ScopedTray&) = delete;
    bool start() { return desktop_.startTray(); }

private:
    XDesktop& desktop_;
};

std::optional<std::string> missingProgram(const std::vector<std::string>& programs);

}  // namespace vxtest
