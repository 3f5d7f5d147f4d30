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

// Spawns the service with the other end of a new socket pair as its connection. Failures are
// logged and give nothing.
std::optional<LaunchedService> launchService(const std::string& serviceName);

}  // namespace xpc
