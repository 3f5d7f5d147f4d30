#include "platform/foundation/Process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace fnd {

namespace {
std::mutex gRecorderMutex;
SpawnRecorder* gRecorder = nullptr;
}  // namespace

SpawnRecorder::SpawnRecorder() {
    std::lock_guard lock(gRecorderMutex);
    gRecorder = this;
}

SpawnRecorder::~SpawnRecorder() {
    std::lock_guard lock(gRecorderMutex);
    if (gRecorder == this) gRecorder = nullptr;
}

namespace {

// Spawns, or records when a recorder is installed. recorded is set when the recorder took it.
SpawnResult spawnOrRecord(const std::vector<std::string>& argv, bool* recorded, int* recordedStatus) {
    if (argv.empty() || argv.front().empty()) return {-1, "No program to start"};
    {
        std::lock_guard lock(gRecorderMutex);
        if (gRecorder != nullptr) {
            gRecorder->spawned.push_back(argv);
            *recorded = true;
            *recordedStatus = gRecorder->exitStatus;
            return {static_cast<pid_t>(100000 + gRecorder->spawned.size()), {}};
        }
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) return {-1, std::strerror(rc)};
    return {pid, {}};
}

}  // namespace

SpawnResult spawnProcess(const std::vector<std::string>& argv) {
    bool recorded = false;
    int status = 0;
    return spawnOrRecord(argv, &recorded, &status);
}

std::optional<int> runProcess(const std::vector<std::string>& argv) {
    bool recorded = false;
    int recordedStatus = 0;
    const SpawnResult r = spawnOrRecord(argv, &recorded, &recordedStatus);
    if (recorded) return recordedStatus;
    if (r.pid < 0) return std::nullopt;
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace fnd
