// Port rights as descriptors: a send right is a connected SOCK_SEQPACKET socket, a memory entry a
// memfd. Messages carry their ports as SCM_RIGHTS descriptors, never as numbers in the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mach {

// Owns one descriptor; closing it gives up the right.
class Port {
public:
    Port() = default;
    explicit Port(int fd) : fd_(fd) {}
    Port(Port&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Port& operator=(Port&& other) noexcept;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() { reset(); }

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Sends one message with the given descriptors attached (MSG_NOSIGNAL is always added).
// Returns 0 or an errno value.
int sendMessage(int socket, const void* bytes, std::size_t size, const int* fds, std::size_t fdCount, int flags = 0);

struct ReceivedMessage {
    int error = 0;            // 0, an errno value, or ETIMEDOUT when nothing came in time
    std::size_t size = 0;     // bytes stored (at most the capacity)
    bool truncated = false;   // the message was larger than the capacity
    bool closed = false;      // the peer hung up
    std::vector<Port> ports;  // every descriptor the kernel delivered, in order
};

// Receives one message into the buffer, waiting at most timeoutMs (-1: no limit).
ReceivedMessage receiveMessage(int socket, void* buffer, std::size_t capacity, int timeoutMs);

// Waits for one of the poll events on a descriptor; returns the revents, 0 on timeout, -1 on error.
int waitFor(int fd, short events, int timeoutMs);

}  // namespace mach
