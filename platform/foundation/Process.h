// Starting other programs from an argument vector. There is no shell-string variant: input
// never becomes part of a command line that a shell interprets.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fnd {

struct SpawnResult {
    pid_t pid = -1;
    std::string error;  // empty on success
};

// Starts argv[0] (looked up in PATH when it has no "/") with the given arguments.
SpawnResult spawnProcess(const std::vector<std::string>& argv);
// Starts the program and waits for it; the exit status, or nothing when it could not start
// or was killed by a signal.
std::optional<int> runProcess(const std::vector<std::string>& argv);

// Test seam: while a recorder is installed, spawns are recorded instead of run and
// report the given pid.
class SpawnRecorder {
public:
    SpawnRecorder();
    ~SpawnRecorder();
    SpawnRecorder(const SpawnRecorder&) = delete;
    SpawnRecorder& operator=(const SpawnRecorder&) = delete;
    std::vector<std::vector<std::string>> spawned;
    int exitStatus = 0;
};

}  // namespace fnd
