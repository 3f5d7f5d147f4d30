// Small bundles and process helpers for the shell tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"
#include "tests/support/XDesktop.h"

namespace shelltest {

namespace fs = std::filesystem;

using vxtest::TempFolder;

// <folder>/<name>.app with an Info.plist naming `executable` and a copy of `program` as it.
inline fs::path makeBundle(const fs::path& folder, const std::string& name, const std::string& executable,
                           const fs::path& program) {
    const fs::path bundle = folder / (name + ".app");
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::create_directories(bundle / "Contents" / "Resources");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
        << "<string>" << executable << "</string></dict></plist>\n";
    if (!program.empty()) {
        fs::copy_file(program, bundle / "Contents" / "MacOS" / executable);
        fs::permissions(bundle / "Contents" / "MacOS" / executable, fs::perms::owner_all);
    }
    return bundle;
}

// The executable a process runs, or "" when it cannot be read (gone, not ours).
inline std::string executableOf(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// Waits, bounded, until a process that is not our child has ended. Whoever adopted it may be
// slow to reap it, so an ended process that is not yet reaped counts as gone.
inline bool waitUntilGone(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool gone = ::poll(&p, 1, 10000) == 1;
    ::close(fd);
    return gone;
}

// Ends a process that is not our child (it was started detached).
inline bool endDetached(pid_t pid) {
    if (pid <= 0) return true;
    ::kill(pid, SIGKILL);
    return waitUntilGone(pid);
}

}  // namespace shelltest
