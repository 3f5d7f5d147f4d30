/*
 * Starts service processes, each joined to us by a socket pair, and keeps those started early
 * until they are asked for. launchService first takes a waiting process out of the map and
 * launches a new one only if there is none or it has ended. launchServiceAhead fills that map.
 * Both go through launch, which finds the executable, makes the socket pair and spawns the program
 * with one end. gAheadLock guards the map.
 */
#include "platform/xpc/ServiceLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

extern char** environ;

namespace xpc {

namespace {

// A name that stays inside its folder.
bool isPlainFileName(const std::string& name) {
    // A slash could lead out of the folder, and a NUL would cut the path short once it is passed
    // on as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Our environment with the service variable set to the descriptor number the child will find,
// and the launched-ahead mark only when it is.
std::vector<std::string> serviceEnvironment(int descriptor, bool ahead) {
    const std::string socketPrefix = std::string(kServiceSocketVariable) + "=";
    const std::string aheadPrefix = std::string(kServiceLaunchedAheadVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // Entries we inherited ourselves are left out, or the child could find the old value
        // first. The "=" in the prefixes keeps variables whose names merely begin the same way.
        if (!entry.starts_with(socketPrefix) && !entry.starts_with(aheadPrefix)) env.emplace_back(*e);
    }
    env.push_back(socketPrefix + std::to_string(descriptor));
    if (ahead) env.push_back(aheadPrefix + "1");
    return env;
}

// The result points into the given strings, which must stay alive and unchanged while it is used.
// The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Spawns the program with childEnd as the descriptor named in its environment. Our own
// descriptors are all close-on-exec, so the child inherits nothing else of ours.
pid_t spawnWithSocket(const std::filesystem::path& program, int childEnd, bool ahead, std::string* error) {
    const int target = childEnd == 3 ? 4 : 3;  // dup2 onto itself would keep close-on-exec
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The copy made by dup2 lacks close-on-exec and so survives into the program, while childEnd
    // itself closes there. A childEnd of 7 becomes 3, and a childEnd of 3 becomes 4.
    posix_spawn_file_actions_adddup2(&actions, childEnd, target);
    // A child inherits the signal mask of the spawning thread; the empty set keeps signals blocked
    // here from staying blocked in the service.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv{program.string()};
    std::vector<std::string> env = serviceEnvironment(target, ahead);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argvPointers[0], &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0) {
        *error = std::strerror(rc);
        return -1;
    }
    return pid;
}

std::optional<LaunchedService> launch(const std::string& serviceName, bool ahead) {
    std::string error;
    auto program = serviceExecutablePath(serviceName, &error);
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC marks both ends as they are made, so a program spawned by another thread at the
    // same moment inherits neither.
    if (program && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) error = std::strerror(errno);
    if (!program || ends[0] < 0) {
        fnd::systemLog("Couldn't launch service " + serviceName + ": " + error);
        return std::nullopt;
    }
    const pid_t pid = spawnWithSocket(*program, ends[1], ahead, &error);
    // Only the child may hold its end: with a copy open here, our end would not see the stream
    // close when the service exits.
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        fnd::systemLog("Couldn't launch service " + serviceName + " from " + program->string() + ": " + error);
        return std::nullopt;
    }
    return LaunchedService{ends[0], pid};
}

// The services launched ahead and not yet handed over, by name.
std::mutex gAheadLock;
std::map<std::string, LaunchedService>& launchedAhead() {
    // It is never destroyed, so code that still runs while the process exits can use it.
    static auto* services = new std::map<std::string, LaunchedService>;  // lives as long as the process
    return *services;
}

// Whether our child still runs; one that has ended is reaped here.
bool stillRunning(pid_t pid) {
    int status = 0;
    // 0 means the child has not ended. Its pid means it has just been reaped, and -1 that there is
    // no such child; both count as not running.
    return waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

std::optional<std::filesystem::path> serviceExecutablePath(const std::string& serviceName, std::string* error) {
    if (!isPlainFileName(serviceName)) {
        *error = "the service name is not a plain name";
        return std::nullopt;
    }
    const fnd::Bundle service(fnd::Bundle::main().contentsPath() / "XPCServices" / (serviceName + ".xpc"));
    // This name comes from the bundle's property list, so it passes the same check as the service
    // name: "../x" would leave the folder.
    const std::string executable = service.infoString("CFBundleExecutable").value_or(serviceName);
    if (!isPlainFileName(executable)) {
        *error = "its CFBundleExecutable is not a plain file name";
        return std::nullopt;
    }
    return service.executableFolder() / executable;
}

std::optional<LaunchedService> launchService(const std::string& serviceName) {
    std::unique_lock lock(gAheadLock);
    // Taking the entry out under the lock gives each waiting process to one caller only. The lock
    // is released before the slower launch below.
    auto waiting = launchedAhead().extract(serviceName);
    lock.unlock();
    if (!waiting.empty()) {
        if (stillRunning(waiting.mapped().pid)) return waiting.mapped();
        // The entry has left the map, so this is the last chance to close the ended service's
        // socket.
        close(waiting.mapped().socket);
    }
    return launch(serviceName, false);
}

std::optional<pid_t> launchServiceAhead(const std::string& serviceName) {
    // Held through the launch, so two callers with the same name cannot both start a process;
    // launchService waits meanwhile.
    std::lock_guard lock(gAheadLock);
    if (const auto waiting = launchedAhead().find(serviceName); waiting != launchedAhead().end()) return waiting->second.pid;
    const auto launched = launch(serviceName, true);
    if (!launched) return std::nullopt;
    launchedAhead().emplace(serviceName, *launched);
    return launched->pid;
}

}  // namespace xpc
