// The engine processes that this application's own connection spawned, by process id. The
// connection layer records a pid when it launches the engine (a launcher wrapped around the
// service launch) and forgets it once it has reaped the process; killRunningEngines ends only
// these. Callable from any thread.
#pragma once

#include <sys/types.h>

#include <vector>

void recordSpawnedEngine(pid_t pid);
void forgetSpawnedEngine(pid_t pid);
// The recorded pids, oldest first.
std::vector<pid_t> spawnedEngines();
