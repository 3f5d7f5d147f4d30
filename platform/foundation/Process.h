// Starting other programs from an argument vector. There is no shell-string variant: input
// never becomes part of a command line that a shell interprets.
#pragma once

#include <cstddef>
#include <functional>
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
// or was killed by a signal. A working directory, when given, is the program's own.
std::optional<int> runProcess(const std::vector<std::string>& argv, const std::string& workingDirectory = {});

// Starts the program and reads its standard output to the end while it runs (so output of
// any size never blocks it), then reaps it. Nothing when it could not start. Output beyond the
// limit is not kept: the program is killed and `outputCut` set, so input from outside (an
// archive's listing) never fills the memory.
struct ProcessOutput {
    std::optional<int> exitStatus;  // nothing when killed by a signal
    std::string standardOutput;
    bool outputCut = false;
};
std::optional<ProcessOutput> runProcessReadingOutput(const std::vector<std::string>& argv,
                                                     std::size_t outputLimit = static_cast<std::size_t>(-1));

// Starts the program detached: in a session of its own, not our child (nothing to reap), with
// default signal handling and none of our descriptors but `kept`, when one is given, under its
// own number. The pid is the started program's; the error says why it could not start,
// including a program that exists but cannot be run.
SpawnResult spawnDetached(const std::vector<std::string>& argv, int kept = -1);

// Ends this process with the status: flushes standard output and error, then ends without
// running exit handlers or static destructors, since worker threads (scans, polls, the audio
// server's notifications) may still be running and using them. Never returns, unless a test
// installed an exit function of its own (ScopedExitFunction); then the caller goes on.
void exitProcess(int status);

// Test seam: for its scope exitProcess calls the function instead of ending the process.
class ScopedExitFunction {
public:
    explicit ScopedExitFunction(std::function<void(int status)> function);
    ~ScopedExitFunction();
    ScopedExitFunction(const ScopedExitFunction&) = delete;
    ScopedExitFunction& operator=(const ScopedExitFunction&) = delete;

private:
    std::function<void(int)> previous_;
};

// Test seam: while a recorder is installed, spawns are recorded instead of run and
// report the given pid. With `records` set, only the spawns it picks are; the others run.
class SpawnRecorder {
public:
    SpawnRecorder();
    ~SpawnRecorder();
    SpawnRecorder(const SpawnRecorder&) = delete;
    SpawnRecorder& operator=(const SpawnRecorder&) = delete;
    std::function<bool(const std::vector<std::string>& argv)> records;
    std::vector<std::vector<std::string>> spawned;
    int exitStatus = 0;
    std::string standardOutput;  // what a recorded run prints
};

}  // namespace fnd
