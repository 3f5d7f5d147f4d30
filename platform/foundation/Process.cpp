#include "platform/foundation/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

extern char** environ;

namespace fnd {

namespace {
std::mutex gRecorderMutex;
SpawnRecorder* gRecorder = nullptr;

std::mutex gExitMutex;
std::function<void(int)>& exitFunction() {
    static auto* function = new std::function<void(int)>;  // read while the process ends
    return *function;
}

}  // namespace

void exitProcess(int status) {
    std::function<void(int)> function;
    {
        std::lock_guard lock(gExitMutex);
        function = exitFunction();
    }
    if (function) {
        function(status);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

ScopedExitFunction::ScopedExitFunction(std::function<void(int)> function) {
    std::lock_guard lock(gExitMutex);
    previous_ = std::exchange(exitFunction(), std::move(function));
}

ScopedExitFunction::~ScopedExitFunction() {
    std::lock_guard lock(gExitMutex);
    exitFunction() = std::move(previous_);
}

SpawnRecorder::SpawnRecorder() {
    std::lock_guard lock(gRecorderMutex);
    gRecorder = this;
}

SpawnRecorder::~SpawnRecorder() {
    std::lock_guard lock(gRecorderMutex);
    if (gRecorder == this) gRecorder = nullptr;
}

namespace {

// What a recorder answers for a spawn it took instead of running it.
struct Recorded {
    SpawnResult result;
    int exitStatus = 0;
    std::string standardOutput;
};

std::optional<Recorded> recordIfRecording(const std::vector<std::string>& argv) {
    std::lock_guard lock(gRecorderMutex);
    if (gRecorder == nullptr || (gRecorder->records && !gRecorder->records(argv))) return std::nullopt;
    gRecorder->spawned.push_back(argv);
    return Recorded{{static_cast<pid_t>(100000 + gRecorder->spawned.size()), {}}, gRecorder->exitStatus,
                    gRecorder->standardOutput};
}

// argv as the NULL-terminated array exec takes; the strings stay owned by argv.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

SpawnResult spawnWith(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
    auto args = argumentPointers(argv);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ);
    if (rc != 0) return {-1, std::strerror(rc)};
    return {pid, {}};
}

// Waits for the child; its exit status, or nothing when a signal ended it.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool isRunnableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path as exec takes it: as given when it names a path, else found on PATH.
std::optional<std::string> resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        if (isRunnableFile(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

// One message from the helper processes of spawnDetached; small enough to be written whole.
struct DetachReport {
    char kind;  // 'P': the started program's pid; 'E': errno of a failed fork or exec
    int value;
};

void sendReport(int fd, DetachReport report) {
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// Runs in the forked child before exec; only async-signal-safe calls.
[[noreturn]] void execDetached(const char* program, char* const* args, int reportFd, int kept) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaults, nullptr);
    // Whatever descriptors we hold (sockets to the engine, files) stay with us.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (kept >= 0) fcntl(kept, F_SETFD, 0);
    execve(program, args, environ);
    sendReport(reportFd, {'E', errno});
    _exit(127);
}

}  // namespace

SpawnResult spawnProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return {-1, "No program to start"};
    if (auto recorded = recordIfRecording(argv)) return recorded->result;
    return spawnWith(argv, nullptr);
}

std::optional<int> runProcess(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    if (argv.empty() || argv.front().empty()) return std::nullopt;
    if (auto recorded = recordIfRecording(argv)) return recorded->exitStatus;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    const SpawnResult r = spawnWith(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (r.pid < 0) return std::nullopt;
    return reap(r.pid);
}

std::optional<ProcessOutput> runProcessReadingOutput(const std::vector<std::string>& argv, std::size_t outputLimit) {
    if (argv.empty() || argv.front().empty()) return std::nullopt;
    if (auto recorded = recordIfRecording(argv)) return ProcessOutput{recorded->exitStatus, recorded->standardOutput};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const SpawnResult r = spawnWith(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (r.pid < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    // Read to the end before reaping: a child whose output fills the pipe waits for us.
    ProcessOutput out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            const auto taken = std::min(static_cast<std::size_t>(n), outputLimit - out.standardOutput.size());
            out.standardOutput.append(buffer, taken);
            if (taken < static_cast<std::size_t>(n)) {
                out.outputCut = true;
                ::kill(r.pid, SIGKILL);
                break;
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    out.exitStatus = reap(r.pid);
    return out;
}

SpawnResult spawnDetached(const std::vector<std::string>& argv, int kept) {
    if (argv.empty() || argv.front().empty()) return {-1, "No program to start"};
    if (auto recorded = recordIfRecording(argv)) return recorded->result;
    const auto program = resolveProgram(argv.front());
    if (!program) return {-1, std::strerror(ENOENT)};
    auto args = argumentPointers(argv);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {-1, std::strerror(errno)};
    // Two forks: the middle process starts a session and ends at once, so the program is
    // adopted by the system and never becomes a zombie of ours.
    const pid_t middle = fork();
    if (middle < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return {-1, std::strerror(error)};
    }
    if (middle == 0) {
        ::close(fds[0]);
        setsid();
        const pid_t started = fork();
        if (started == 0) execDetached(program->c_str(), args.data(), fds[1], kept);
        sendReport(fds[1], started < 0 ? DetachReport{'E', errno} : DetachReport{'P', started});
        _exit(0);
    }
    ::close(fds[1]);
    reap(middle);
    SpawnResult result;
    DetachReport report{};
    for (;;) {
        const ssize_t n = ::read(fds[0], &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof report)) break;  // end: every writer exec'd or ended
        if (report.kind == 'P') result.pid = report.value;
        if (report.kind == 'E') result.error = std::strerror(report.value);
    }
    ::close(fds[0]);
    if (!result.error.empty() || result.pid <= 0) {
        if (result.error.empty()) result.error = "The program could not be started";
        result.pid = -1;
    }
    return result;
}

}  // namespace fnd
