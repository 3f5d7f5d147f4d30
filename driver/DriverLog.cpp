/*
 * Formats a line into a fixed buffer and hands it to the capture hook when one is set, otherwise
 * to syslog.
 */
#include "driver/DriverLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace vxdriver {
namespace {

std::mutex captureMutex;
std::function<void(const std::string&)>& capture() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace

void driverLog(const char* format, ...) {
    // Longer text is cut to 1023 characters and the terminator.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    {
        // The hook runs under this lock, so it must not log or replace itself.
        std::lock_guard lock(captureMutex);
        if (capture()) {
            capture()(line);
            return;
        }
    }
    ::syslog(LOG_DAEMON | LOG_NOTICE, "%s", line);
}

void setLogCaptureForTesting(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(captureMutex);
    capture() = std::move(hook);
}

}  // namespace vxdriver
