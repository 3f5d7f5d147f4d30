/*
 * Lets a test drive a running engine through a Unix stream socket. The factory binds and listens,
 * then starts one thread that takes connections one after another, checks the peer's user id, cuts
 * the incoming bytes into lines and hands them to the handler, whose answers go back on the same
 * connection. Turning a line into calls on the engine is a separate function that knows nothing of
 * sockets. The mutex guards the client descriptor and the stop flag, through which the destructor
 * interrupts a blocked thread before joining it.
 */
#include "engine-standin/StandinControl.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"

namespace engine {

namespace {

// Takes digits in either case: "4f" gives 4 << 4 | 15 = 79. One bad digit rejects the whole text,
// while empty text gives empty bytes, not a failure.
std::optional<fnd::Data> fromHex(std::string_view hex) {
    // The loop reads digits in pairs, so an odd length has to be refused here or hex[i + 1] would
    // run past the end.
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    fnd::Data bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a peer that has hung up into an error return; without it SIGPIPE
        // would by default end the whole engine process.
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool peerIsOurUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

}  // namespace

std::string applyControlCommand(StandinEngine& engine, std::string_view line) {
    const auto space = line.find(' ');
    // Without a space, find gives npos and substr keeps the whole line as the command. Otherwise
    // the split is at the first space, so "output My Device" passes "My Device" on, spaces
    // included.
    const std::string_view command = line.substr(0, space);
    const std::string_view argument = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (command == "inject") {
        auto bytes = fromHex(argument);
        if (!bytes) return "error inject wants hexadecimal bytes";
        engine.inject(std::move(*bytes));
    } else if (command == "hold") {
        engine.hold(true);
    } else if (command == "release") {
        // Delivers the held calls on this thread before returning, so the "ok" follows them.
        engine.hold(false);
    } else if (command == "drop") {
        if (argument.empty()) return "error drop wants a name";
        engine.drop(std::string(argument));
    } else if (command == "output") {
        if (argument.empty()) return "error output wants a device UID";
        engine.playTo(std::string(argument));
    } else if (command == "crash") {
        ::kill(::getpid(), SIGKILL);
    } else {
        return "error unknown command";
    }
    return "ok";
}

std::unique_ptr<ControlServer> ControlServer::fromEnvironment(Handler handler) {
    const char* path = std::getenv(kControlSocketVariable);
    if (path == nullptr || *path == '\0') return nullptr;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Using >= leaves room for the terminating zero that the strcpy below writes.
    if (std::strlen(path) >= sizeof address.sun_path) {
        fnd::systemLog(std::string("Engine stand-in: the control socket path is too long: ") + path);
        return nullptr;
    }
    std::strcpy(address.sun_path, path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return nullptr;
    ::unlink(path);  // left by an engine that was killed
    // The socket file takes its permissions from the umask at bind time, so 0077 leaves it open to
    // the owner alone. The umask belongs to the whole process and is put back right after.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(listener, 4) != 0) {
        fnd::systemLog(std::string("Engine stand-in: can't listen on the control socket ") + path + ": " + std::strerror(errno));
        ::close(listener);
        return nullptr;
    }
    return std::unique_ptr<ControlServer>(new ControlServer(listener, path, std::move(handler)));
}

// The thread starts inside the initializer list and uses the other members at once. It is safe
// only while thread_ stays the last member declared, since members are initialized in declaration
// order.
ControlServer::ControlServer(int listener, std::string path, Handler handler)
    : listener_(listener), path_(std::move(path)), handler_(std::move(handler)), thread_([this] { serve(); }) {}

ControlServer::~ControlServer() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        // Ends a recv that serveClient is blocked in. Closing is left to the serving thread, which
        // owns the descriptor.
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    // The listener is closed only after the join, so the thread can't call accept on a descriptor
    // number that has been reused.
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
}

void ControlServer::serve() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        {
            std::lock_guard lock(m_);
            // A connection accepted just as the destructor ran was not yet in client_, so nobody
            // shut it down. This check under the same lock catches it; otherwise the join could
            // wait on its recv forever.
            if (stopping_) {
                ::close(client);
                return;
            }
            client_ = client;
        }
        if (peerIsOurUser(client)) serveClient(client);
        {
            std::lock_guard lock(m_);
            // Forgotten before the close, so the destructor can't shut down an unrelated
            // descriptor that got the same number.
            client_ = -1;
        }
        ::close(client);
    }
}

void ControlServer::serveClient(int client) {
    constexpr std::size_t kLongestLine = 64 << 20;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        // One recv may bring several lines or part of one. Complete lines are answered in order,
        // and the rest stays in pending until its newline arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!writeAll(client, handler_(line) + "\n")) return;
        }
        // Checked once the complete lines are gone, so it bounds an unfinished line: beyond 64 MiB
        // the connection is given up without an answer.
        if (pending.size() > kLongestLine) return;
    }
}

}  // namespace engine
