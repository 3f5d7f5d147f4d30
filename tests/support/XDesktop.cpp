/*
 * Runs a private X server, tray and D-Bus session bus as child processes, along with the short
 * commands that inspect them. The X server and the bus each report their address through a pipe on
 * descriptor 3; that address goes into environment(), which the tray and the commands are started
 * with. The tray needs the X server running first, while the bus needs neither. ChildProcess owns
 * one process and ends it on destruction, so a start that fails halfway cleans up after itself.
 * Waits for start-up go through readLine() or pollUntil() with a time limit, and a failed start
 * leaves its reason in why_.
 */
#include "XDesktop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vxtest {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded build machine can take many seconds to start an X server or a tray.
constexpr auto kStartBound = std::chrono::seconds(45);

// Our own environment with the extra entries in place of those of the same name. The name is
// compared with its "=", so "DISPLAY=:5" replaces DISPLAY but not DISPLAY_NUMBER.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// Reads one line from fd within the bound (the display number, the bus address).
std::optional<std::string> readLine(int fd, std::chrono::milliseconds bound) {
    std::string line;
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms, because the time left may have reached zero or less by now, and poll()
        // takes a negative timeout as no limit at all.
        if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
        char c;
        // One byte at a time, so nothing after the newline is taken from the pipe. If the writer
        // closes before a newline, the partial line is dropped.
        const auto n = read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

// Owns both ends of a pipe. An end is set to -1 once closed, so closing it early and again in the
// destructor does no harm.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps both ends out of child processes; a child gets only the end that
        // start() duplicates for it.
        if (pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() { closeRead(), closeWrite(); }
    void closeRead() { if (read >= 0) close(read), read = -1; }
    void closeWrite() { if (write >= 0) close(write), write = -1; }
};

}  // namespace

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // The moved-from object no longer refers to the process, so its destructor does not stop it.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended before its pid is overwritten; otherwise nothing would
        // stop or reap it.
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

// Gives nothing when argv is empty or the program cannot be started. Standard input is /dev/null,
// as are the outputs when no descriptor is given. The descriptors handed in remain the caller's to
// close, and with a pipe the caller must close its write end to see end of file.
std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env, int stdoutFd,
                                                int stderrFd,
                                                const std::vector<std::pair<int, int>>& passFds) {
    if (argv.empty()) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : devNull, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : devNull, STDERR_FILENO);
    // dup2 onto a number clears close-on-exec; a descriptor already at its number is copied
    // through a spare one first, since dup2 onto itself would leave the flag set.
    std::vector<int> spares;
    for (const auto& [ours, theirs] : passFds) {
        int source = ours;
        if (ours == theirs) {
            // The spare gets number 64 or higher, clear of low targets such as 3. It is
            // close-on-exec itself, so the program sees only the copy at the wanted number.
            source = fcntl(ours, F_DUPFD_CLOEXEC, 64);
            spares.push_back(source);
        }
        posix_spawn_file_actions_adddup2(&actions, source, theirs);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // Ctrl-C in a terminal stays with us
    // Group 0 makes the child the leader of a new group of its own.
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Must live until the spawn call, because envp only points into these strings.
    const auto merged = mergedEnvironment(env);
    std::vector<char*> envp;
    for (const auto& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child has its own copies by now, so ours can go whether or not the spawn worked.
    close(devNull);
    for (int s : spares) close(s);
    if (rc != 0) return std::nullopt;
    ChildProcess child;
    child.pid_ = pid;
    return child;
}

// Also reaps the process once it has ended. The exit status can be collected only once, so it is
// kept in status_, and later calls answer from there.
bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    // Death by a signal is stored as 128 plus its number, as shells do: SIGKILL (9) becomes 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Gives an exit code below 128. A process killed by a signal and one still running at the limit
// both give nothing; the latter is left running.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    pollUntil([this] { return !running(); }, bound, std::chrono::milliseconds(5));
    if (status_ && *status_ < 128) return status_;
    return std::nullopt;
}

// Asks with SIGTERM, and after the limit forces the end with SIGKILL. The blocking waitpid() then
// reaps the process so no zombie remains. Clearing the pid makes a second call do nothing.
void ChildProcess::stop(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return;
    if (running()) {
        kill(pid_, SIGTERM);
        if (!pollUntil([this] { return !running(); }, bound, std::chrono::milliseconds(5))) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
}

// The kernel lists children per thread, so the lists of all the process's threads are joined. A
// process that is already gone gives an empty result.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds step) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // Tested before the deadline, so the condition runs at least once even with a zero limit,
        // and once more after the last sleep.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

XDesktop::~XDesktop() { stop(); }

// Xvfb picks a free display number itself and writes it to descriptor 3 once it is ready, so
// desktops running side by side do not clash.
bool XDesktop::start(int width, int height) {
    Pipe displayPipe;
    const auto screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: each poll by a short-lived client (xwininfo) would otherwise reset the server when
    // it leaves first, and a tray still connecting then loses its display.
    auto xvfb = ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                                    {}, -1, -1, {{displayPipe.write, 3}});
    // With our write end closed, an Xvfb that dies early gives end of file at once; otherwise
    // readLine() would wait out the full 45 seconds.
    displayPipe.closeWrite();
    if (!xvfb) return why_ = "Xvfb could not be started", false;
    const auto number = readLine(displayPipe.read, kStartBound);
    if (!number || number->empty()) return why_ = "Xvfb gave no display number", false;
    // Kept only after the number arrived. On the failures above, the local object goes out of
    // scope and stops the server.
    xvfb_ = std::move(*xvfb);
    display_ = ":" + *number;
    return true;
}

bool XDesktop::startTray() {
    auto tray = ChildProcess::start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "200", "--height", "22", "--SetDockType", "true",
                                     "--transparent", "false", "--tint", "0x404040"},
                                    environment());
    if (!tray) return why_ = "trayer could not be started", false;
    // Stored before the wait, so a tray whose panel never appears still belongs to this desktop
    // and ends with stop().
    tray_ = std::move(*tray);
    if (!pollUntil([this] { return windowTree().find("\"panel\": (\"panel\" \"trayer\")") != std::string::npos; },
                   kStartBound))
        return why_ = "trayer's panel did not appear", false;
    return true;
}

// Waits for the panel to leave the window tree as well, since the server may drop the window a
// little after the process ends. True at once when no tray runs.
bool XDesktop::stopTray() {
    if (tray_.pid() <= 0) return true;
    tray_.stop();
    return pollUntil([this] { return windowTree().find("\"panel\": (\"panel\" \"trayer\")") == std::string::npos; },
                     kStartBound);
}

bool XDesktop::startSessionBus() {
    Pipe addressPipe;
    // With --nofork the process started here is the daemon itself, so its pid is the one to stop.
    auto bus = ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, {}, -1, -1,
                                   {{addressPipe.write, 3}});
    addressPipe.closeWrite();
    if (!bus) return why_ = "dbus-daemon could not be started", false;
    const auto address = readLine(addressPipe.read, kStartBound);
    if (!address || address->empty()) return why_ = "dbus-daemon gave no address", false;
    bus_ = std::move(*bus);
    busAddress_ = *address;
    return true;
}

void XDesktop::stop() {
    // The tray goes first because it is a client of the X server, which stops last.
    tray_.stop();
    bus_.stop();
    xvfb_.stop();
}

std::vector<pid_t> XDesktop::pids() const {
    std::vector<pid_t> result;
    for (const auto* child : {&xvfb_, &tray_, &bus_})
        if (child->pid() > 0) result.push_back(child->pid());
    return result;
}

std::vector<std::string> XDesktop::environment() const {
    std::vector<std::string> env{"DISPLAY=" + display_};
    // Without a bus of our own the entry is left out, and children inherit whatever address our
    // environment has.
    if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return env;
}

// Overwrites existing values. Call it before the Qt application object is made, which is when Qt
// chooses its platform plugin.
void XDesktop::exportToEnvironment() const {
    for (const auto& entry : environment()) {
        // Only the first "=" separates name from value, since a bus address such as
        // unix:path=/tmp/bus contains more of them.
        const auto eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// Collects standard output only; errors go to /dev/null. The status stays empty when the command
// could not start, was killed by a signal or ran past the limit, and in the last case it is
// stopped on return.
CommandResult XDesktop::run(const std::vector<std::string>& argv, std::chrono::milliseconds bound) const {
    Pipe out;
    auto child = ChildProcess::start(argv, environment(), out.write);
    out.closeWrite();
    CommandResult result;
    if (!child) return result;
    const auto deadline = Clock::now() + bound;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{out.read, POLLIN, 0};
        // Wakes every 50 ms so that a silent command cannot hold the loop past the deadline.
        if (poll(&p, 1, 50) <= 0) continue;
        const auto n = read(out.read, buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    // Output may end just before the process does, so the rest of the limit, at least 1 ms, goes
    // to waiting for the exit code.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    result.status = child->wait(std::max(left, std::chrono::milliseconds(1)));
    return result;
}

CommandResult XDesktop::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string XDesktop::windowTree() const { return run({"xwininfo", "-root", "-tree"}).output; }

bool XDesktop::screenshot(const std::string& pngPath) const {
    const auto r = run({"import", "-window", "root", pngPath}, std::chrono::seconds(60));
    return r.status && *r.status == 0;
}

// Names the first program not found as an executable in PATH, or nothing when all are there. For
// "/usr/bin:/bin" the first colon is at 8, so "/usr/bin" is tried, then the rest from 9.
std::optional<std::string> missingProgram(const std::vector<std::string>& programs) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (const auto& program : programs) {
        bool found = false;
        size_t start = 0;
        while (!found && start <= dirs.size()) {
            const auto end = dirs.find(':', start);
            const auto dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            found = access((dir + "/" + program).c_str(), X_OK) == 0;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!found) return program;
    }
    return std::nullopt;
}

}  // namespace vxtest
