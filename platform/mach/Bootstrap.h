// Bootstrap names: a name is a listening SOCK_SEQPACKET socket in a private runtime folder
// ($XDG_RUNTIME_DIR/voxtrel, else /tmp/voxtrel-<uid>; mode 0700 and ours, or refused).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/mach/Port.h"

namespace mach {

// The runtime folder, made when missing; nothing (and the reason) when it is not safely ours.
std::optional<std::string> runtimeFolder(std::string* error = nullptr);

// A name registered by this process. A second registration of the same name fails while the
// first lives (a lock file guards it); a socket left behind by a dead process is replaced.
class BootstrapRegistration {
public:
    BootstrapRegistration(Port listener, Port lock, std::string path);
    BootstrapRegistration(BootstrapRegistration&&) = default;
    BootstrapRegistration& operator=(BootstrapRegistration&&) = default;
    ~BootstrapRegistration();

    int listener() const { return listener_.fd(); }  // non-blocking, close-on-exec
    const std::string& path() const { return path_; }

private:
    Port listener_;
    Port lock_;
    std::string path_;
};

// Registers the name ("bootstrap check-in"). The name must be a plain file name.
std::optional<BootstrapRegistration> checkIn(std::string_view name, std::string* error = nullptr);
// Connects to a registered name ("bootstrap look-up"); an invalid port and the errno on failure.
// With a timeout (milliseconds, 0 or more) connecting never waits longer, whatever the state of
// the process behind the name (stopped, its backlog full): ETIMEDOUT then. The port returned
// blocks as usual.
Port lookUp(std::string_view name, int* error = nullptr, int timeoutMs = -1);

// True when the socket's peer runs as this process's user or as root.
bool peerIsTrusted(int socket);
// True for a Unix-domain SOCK_SEQPACKET socket connected to a peer (not listening), the only
// kind of descriptor that is a port.
bool isSequencedPacketSocket(int fd);

}  // namespace mach
