// Stand-in application for the relaunch tests; see CMakeLists.txt.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Appends its own pid to Resources/pids, then stays alive for about a minute (600 sleeps of 0.1 s)
// unless a signal ends it first.
int main() {
    namespace fs = std::filesystem;
    // <bundle>/Contents/MacOS/<name> → <bundle>/Contents/Resources
    const fs::path resources = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Resources";
    // Set before the pid is written: whoever has read the pid can count on SIGTERM being ignored
    // already.
    if (fs::exists(resources / "ignore-term")) signal(SIGTERM, SIG_IGN);
    const std::string line = std::to_string(getpid()) + "\n";
    const int fd = open((resources / "pids").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
    close(fd);
    for (int i = 0; i < 600; ++i) usleep(100000);
    return 0;
}
