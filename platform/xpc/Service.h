// The service side of a connection: what a service executable calls from main().
#pragma once

#include <functional>
#include <optional>

#include "platform/xpc/Connection.h"

namespace xpc {

// The connection socket this process inherited from the application that launched it. Taken
// once: the environment entry is removed and the descriptor made close-on-exec, so programs
// the service starts in turn inherit neither.
std::optional<int> takeInheritedSocket();

// Serves the connection to the application that launched this process: calls configure with
// it (set the exported object there; the remote object proxy reaches the application), resumes
// it and returns once the application has closed its end. The interruption handler is its own.
// A service launched ahead of need does all this only once the application's first message, or
// the end of the application's side, reaches it.
// Returns main's exit status: 0, or 1 when the process was not launched as a service.
int runService(const std::function<void(Connection&)>& configure);

}  // namespace xpc
