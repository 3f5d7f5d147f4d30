// Starting a service of the main bundle: its executable, spawned with one end of a private
// socket pair as its only link to us.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace xpc {

// The environment variable that tells a service which inherited descriptor is its connection.
inline constexpr const char* kServiceSocketVariable = "VX_XPC_SERVICE_FD";
// The environment variable that tells a service it was launched ahead of need (launchServiceAhead).
inline constexpr const char* kServiceLaunchedAheadVariable = "VX_XPC_SERVICE_AHEAD";

// A running service: our end of its socket (owned by the receiver) and its process id
// (-1 when the peer is no child process of ours).
struct LaunchedService {
    int socket = -1;
    pid_t pid = -1;
};

// <main bundle>/Contents/XPCServices/<name>.xpc/Contents/MacOS/<executable>, the executable
// named by the service bundle's CFBundleExecutable, else the bundle's base name. Nothing, with
// the reason, when either name is not a plain file name.
std::optional<std::filesystem::path> serviceExecutablePath(const std::string& serviceName, std::string* error);

// Spawns the service with the other end of a new socket pair as its connection, or hands over
// the one launchServiceAhead started while it still runs. Failures are logged and give nothing.
std::optional<LaunchedService> launchService(const std::string& serviceName);

// Starts the service's process now for the next launchService of that name, so the first
// message sent to it does not wait for its executable to load. The process sets itself up only
// when that message (or our end of the socket closing) reaches it, as one launched then would.
// One at a time per name: its process id, that of the one waiting already, or nothing when
// the launch failed (logged; launchService then launches as ever).
std::optional<pid_t> launchServiceAhead(const std::string& serviceName);

}  // namespace xpc
