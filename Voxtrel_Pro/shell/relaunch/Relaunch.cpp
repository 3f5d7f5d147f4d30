#include "Relaunch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"

namespace relaunch {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One process, held so that a reused process id can never redirect the signal: a pid file
// descriptor where the kernel has them, else the bare id.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid) : pid_(pid), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
        if (fd_ < 0 && errno == ESRCH) gone_ = true;
    }
    ~ProcessHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Gone before we could hold it.
    bool goneAtOpen() const { return gone_; }

    // Asks the process to end; false when it had ended already.
    bool terminate() {
        const long rc = fd_ >= 0 ? ::syscall(SYS_pidfd_send_signal, fd_, SIGTERM, nullptr, 0) : ::kill(pid_, SIGTERM);
        return rc == 0;
    }

    // True once the process has ended (ended and not yet reaped counts), false when the time
    // ran out first.
    bool waitUntilGone(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (fd_ >= 0) {
                pollfd p{fd_, POLLIN, 0};
                const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
                if (rc > 0) return true;
                if (rc < 0 && errno == EINTR) continue;
                if (rc < 0) return false;
            } else if (::kill(pid_, 0) != 0 || isZombie(pid_)) {
                return true;
            } else if (left > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
                continue;
            }
            if (Clock::now() >= deadline) return false;
        }
    }

    static bool isZombie(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;  // no such process any more
        // "<pid> (<name>) <state> …"; the name may hold blanks and parentheses.
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() &&
               (line[close + 2] == 'Z' || line[close + 2] == 'X');
    }

private:
    pid_t pid_;
    int fd_;
    bool gone_ = false;
};

enum class Target { gone, application, other };

// Which program the process runs. One whose executable cannot be read is gone when it has
// ended (a zombie), else it is someone else's (another user's process, a kernel thread).
Target identify(pid_t pid, const fs::path& application) {
    std::error_code ec;
    std::string executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    if (ec) return ProcessHandle::isZombie(pid) ? Target::gone : Target::other;
    // An application whose executable was replaced while it ran (an update) is still ours.
    constexpr std::string_view kDeleted = " (deleted)";
    if (executable.ends_with(kDeleted)) executable.resize(executable.size() - kDeleted.size());
    return executable == application.string() ? Target::application : Target::other;
}

}  // namespace

std::optional<pid_t> parseProcessIdentifier(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

fs::path bundleOfProgram(const fs::path& program) { return program.parent_path().parent_path().parent_path(); }

int run(const std::vector<std::string>& arguments, const Options& options, std::ostream& errors) {
    if (arguments.empty() || arguments.size() > 2) {
        errors << "usage: relaunch <process id> [<lock descriptor>]\n";
        return 1;
    }
    const auto pid = parseProcessIdentifier(arguments.front());
    if (!pid) {
        errors << "relaunch: not a process id: " << arguments.front() << "\n";
        return 1;
    }
    std::optional<int> lock;
    if (arguments.size() == 2) {
        lock = parseProcessIdentifier(arguments[1]);
        if (!lock || *lock <= STDERR_FILENO || ::fcntl(*lock, F_GETFD) < 0) {
            errors << "relaunch: not an open descriptor: " << arguments[1] << "\n";
            return 1;
        }
    }
    const auto executable = fnd::Bundle(options.bundlePath).executablePath();
    std::error_code ec;
    const fs::path application = executable ? fs::canonical(*executable, ec) : fs::path();
    if (!executable || ec) {
        errors << "relaunch: no application in " << options.bundlePath << "\n";
        return 1;
    }
    ProcessHandle process(*pid);
    if (!process.goneAtOpen()) {
        switch (identify(*pid, application)) {
        case Target::other:
            errors << "relaunch: process " << *pid << " does not run " << application << "\n";
            return 1;
        case Target::application:
            if (process.terminate() && !process.waitUntilGone(options.waitSeconds)) {
                errors << "relaunch: process " << *pid << " did not end; not starting a second copy\n";
                return 1;
            }
            break;
        case Target::gone: break;
        }
    }
    // Only a lock handed to this run is named to the application.
    if (lock) {
        ::setenv(kHandedOverLockVariable, std::to_string(*lock).c_str(), 1);
    } else {
        ::unsetenv(kHandedOverLockVariable);
    }
    const auto started = fnd::spawnDetached({application.string()}, lock.value_or(-1));
    if (started.pid < 0) {
        errors << "relaunch: cannot start " << application << ": " << started.error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace relaunch
