#include "platform/foundation/Log.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace fnd {

namespace {

std::atomic<bool> gDebug{false};

void writeLine(int fd, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // One write per line keeps lines whole; a pipe may still take it in parts when it is long.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void setDebugLogging(bool on) { gDebug = on; }
bool debugLogging() { return gDebug; }

void printLine(std::string_view text) { writeLine(STDOUT_FILENO, text); }

void systemLog(std::string_view text) {
    static const bool opened = [] {
        openlog("Voxtrel", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(text.size()), text.data());
    // Also to standard error, so a terminal, CI and the desktop session's journal see it.
    writeLine(STDERR_FILENO, text);
}

}  // namespace fnd
