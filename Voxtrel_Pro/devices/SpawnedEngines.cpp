/*
 * Keeps one process-wide list of process ids behind a mutex. Readers receive a copy, so a caller
 * such as killRunningEngines can forget ids while it loops over the result.
 */
#include "devices/SpawnedEngines.h"

#include <algorithm>
#include <mutex>

namespace {

struct Registry {
    std::mutex m;
    std::vector<pid_t> pids;
};

Registry& registry() {
    static auto* r = new Registry;  // never destroyed: a connection may record while the process exits
    return *r;
}

}  // namespace

void recordSpawnedEngine(pid_t pid) {
    // Zero and negative numbers, such as fork's 0 and -1, name no single process.
    if (pid <= 0) return;
    auto& r = registry();
    std::lock_guard lock(r.m);
    if (std::find(r.pids.begin(), r.pids.end(), pid) == r.pids.end()) r.pids.push_back(pid);
}

void forgetSpawnedEngine(pid_t pid) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    std::erase(r.pids, pid);
}

std::vector<pid_t> spawnedEngines() {
    auto& r = registry();
    std::lock_guard lock(r.m);
    return r.pids;
}
