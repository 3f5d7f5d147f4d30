// The plug-in's system log. Never called on the IO path: formatting allocates and syslog is a
// system call.
#pragma once

#include <functional>
#include <string>

namespace vxdriver {

// printf-style; the line goes to syslog (daemon facility, notice level).
void driverLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test seam: while set, lines go to the capture instead of syslog.
void setLogCaptureForTesting(std::function<void(const std::string&)> capture);

}  // namespace vxdriver
