/*
 * Sends and receives single messages over sockets, with file descriptors travelling beside the
 * bytes as SCM_RIGHTS control data. Receiving first waits in poll and then reads without blocking,
 * and each delivered descriptor goes straight into an owning object, so dropping the result closes
 * it. Failures come back as errno values and not as exceptions.
 */
#include "platform/mach/Port.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mach {
namespace {

// Sizes the control buffers of both directions; a send with more descriptors is refused before
// anything is written.
constexpr std::size_t kMaxDescriptors = 8;

}  // namespace

Port& Port::operator=(Port&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

// Takes ownership of fd, where -1 means none. The old descriptor is closed before the new number
// is stored, so fd must not be the number already held.
void Port::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int sendMessage(int socket, const void* bytes, std::size_t size, const int* fds, std::size_t fdCount, int flags) {
    if (fdCount > kMaxDescriptors) return EINVAL;
    iovec iov{const_cast<void*>(bytes), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    if (fdCount > 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        // CMSG_SPACE counts the padding after the data, CMSG_LEN does not: on 64-bit Linux one
        // descriptor gives 24 here and 20 in cmsg_len.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(cmsg), fds, sizeof(int) * fdCount);
    }
    for (;;) {
        ssize_t sent = ::sendmsg(socket, &msg, flags | MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent) == size ? 0 : EMSGSIZE;
        if (errno != EINTR) return errno;
    }
}

// The result may hold POLLHUP or POLLERR although the caller did not ask for them, so a positive
// value alone does not prove that data is waiting.
int waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeoutMs);
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

ReceivedMessage receiveMessage(int socket, void* buffer, std::size_t capacity, int timeoutMs) {
    ReceivedMessage result;
    int ready = waitFor(socket, POLLIN, timeoutMs);
    if (ready == 0) {
        result.error = ETIMEDOUT;
        return result;
    }
    if (ready < 0) {
        result.error = errno;
        return result;
    }
    iovec iov{buffer, capacity};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // MSG_DONTWAIT keeps the wait bounded by the poll above: if the message is gone by now,
        // this yields EAGAIN and does not block.
        got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        result.error = errno;
        return result;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header: with a 16-byte header, a cmsg_len of 24 means (24 - 16)
        // / 4 = 2 descriptors.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            result.ports.emplace_back(fd);
        }
    }
    // A zero-length read with no descriptors on a sequenced-packet socket is the peer's hang-up.
    if (got == 0 && result.ports.empty() && !(msg.msg_flags & MSG_TRUNC)) {
        result.closed = true;
        result.error = ECONNRESET;
        return result;
    }
    result.size = static_cast<std::size_t>(got) < capacity ? static_cast<std::size_t>(got) : capacity;
    result.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    return result;
}

}  // namespace mach
