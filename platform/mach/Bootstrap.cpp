/*
 * Turns names into Unix sockets in a per-user folder and connects to them. checkIn() and lookUp()
 * both go through pathOfName(), which vets the name and calls runtimeFolder(), so the folder is
 * created and checked on each use by either side. checkIn() keeps a locked file beside the socket
 * for as long as the registration lives, and the registration's destructor removes the socket
 * file. lookUp() connects, within a deadline if asked. The last two functions inspect a socket
 * that is already open.
 */
#include "platform/mach/Bootstrap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace mach {
namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string describe(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Makes the folder when missing and accepts it only when it is a real folder of ours; its mode
// is narrowed to 0700.
bool ensurePrivateFolder(const std::string& path, std::string* error) {
    // An existing entry of whatever kind passes here; the checks below decide whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, describe(path, errno));
        return false;
    }
    struct stat st{};
    // lstat() describes a symbolic link itself, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.c_str(), &st) != 0) {
        setError(error, describe(path, errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        setError(error, path + ": not a folder of this user");
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        setError(error, describe(path, errno));
        return false;
    }
    return true;
}

// The name becomes the last part of a path, so nothing that could leave the folder or cut the path
// short passes.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.size() <= 100 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    // The terminating NUL has to fit too: with the 108 bytes Linux gives sun_path, the longest
    // path is 107.
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::optional<std::string> pathOfName(std::string_view name, std::string* error) {
    if (!isPlainName(name)) {
        setError(error, "not a plain name: " + std::string(name));
        return std::nullopt;
    }
    auto folder = runtimeFolder(error);
    if (!folder) return std::nullopt;
    return *folder + "/" + std::string(name);
}

}  // namespace

std::optional<std::string> runtimeFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative variable selects the /tmp folder; user 1000 then gets
    // /tmp/voxtrel-1000.
    std::string folder = (runtime && runtime[0] == '/')
                             ? std::string(runtime) + "/voxtrel"
                             : "/tmp/voxtrel-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    if (!ensurePrivateFolder(folder, error)) return std::nullopt;
    return folder;
}

BootstrapRegistration::BootstrapRegistration(Port listener, Port lock, std::string path)
    : listener_(std::move(listener)), lock_(std::move(lock)), path_(std::move(path)) {}

BootstrapRegistration::~BootstrapRegistration() {
    // Still holding the lock, so the socket file removed is ours.
    if (listener_ && lock_) ::unlink(path_.c_str());
}

std::optional<BootstrapRegistration> checkIn(std::string_view name, std::string* error) {
    auto path = pathOfName(name, error);
    if (!path) return std::nullopt;
    auto address = socketAddress(*path);
    if (!address) {
        setError(error, *path + ": path too long for a socket");
        return std::nullopt;
    }
    std::string lockPath = *path + ".lock";
    Port lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        setError(error, describe(lockPath, errno));
        return std::nullopt;
    }
    // The lock must be won before the unlink below, or a second check-in would remove the socket
    // file of a live one. The kernel drops the lock when its last descriptor closes, even in a
    // crash, so a leftover lock file blocks nobody. A held lock is reported as address in use.
    if (::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
        setError(error, describe(*path, errno == EWOULDBLOCK ? EADDRINUSE : errno));
        return std::nullopt;
    }
    // A socket file left by a process that died without cleaning up.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
        setError(error, describe(*path, errno));
        return std::nullopt;
    }
    Port listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener || ::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listener.fd(), 16) != 0) {
        setError(error, describe(*path, errno));
        return std::nullopt;
    }
    return BootstrapRegistration(std::move(listener), std::move(lock), std::move(*path));
}

Port lookUp(std::string_view name, int* error, int timeoutMs) {
    int ignored;
    int& err = error ? *error : ignored;
    // Cleared here so that success leaves 0 behind.
    err = 0;
    auto path = pathOfName(name, nullptr);
    auto address = path ? socketAddress(*path) : std::nullopt;
    if (!address) {
        err = EINVAL;
        return Port();
    }
    const bool bounded = timeoutMs >= 0;
    Port port(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (bounded ? SOCK_NONBLOCK : 0), 0));
    if (!port) {
        err = errno;
        return Port();
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers all retries and the wait for completion; the steady clock keeps it clear
    // of changes to the system time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    auto remainingMs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    };
    for (;;) {
        if (::connect(port.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
        if (errno == EINTR) continue;
        // A full backlog: a blocking connect would wait for as long as the listener does not
        // accept; a bounded one tries again until its time is up.
        if (bounded && errno == EAGAIN) {
            const int left = remainingMs();
            if (left == 0) {
                err = ETIMEDOUT;
                return Port();
            }
            // Waits 5 ms between tries, or just the time left if that is shorter: 3 ms left gives
            // a sleep of 3.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
            continue;
        }
        if (bounded && errno == EINPROGRESS) {
            int pending = 0;
            socklen_t length = sizeof pending;
            // Writability says only that the attempt has ended; SO_ERROR below tells whether it
            // succeeded, with 0 for a connection.
            if (waitFor(port.fd(), POLLOUT, remainingMs()) <= 0) {
                err = ETIMEDOUT;
                return Port();
            }
            if (::getsockopt(port.fd(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
            if (pending != 0) {
                err = pending;
                return Port();
            }
            break;
        }
        err = errno;
        return Port();
    }
    // Non-blocking mode was needed for the connect alone; the other file status flags are kept.
    if (bounded) ::fcntl(port.fd(), F_SETFL, ::fcntl(port.fd(), F_GETFL) & ~O_NONBLOCK);
    return port;
}

bool peerIsTrusted(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, recorded when the connection was set up, so they do
    // not depend on anything the peer sends.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

bool isSequencedPacketSocket(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    // Also fails for a descriptor that is not a socket at all, which makes the answer false.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    if (type != SOCK_SEQPACKET || domain != AF_UNIX) return false;
    // A port leads to a peer: a listening socket, or one connected to nothing, does not.
    int listening = 0;
    length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening) return false;
    sockaddr_un peer{};
    socklen_t peerLength = sizeof peer;
    // Fails for a socket without a peer; the address itself is not used.
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

}  // namespace mach
