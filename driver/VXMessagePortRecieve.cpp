#include "driver/VXMessagePortRecieve.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/mach/Messages.h"

std::unique_ptr<VXMessagePortRecieve> VXMessagePortRecieve::initWithPortName(std::string_view name,
                                                                             std::string* error) {
    auto registration = mach::checkIn(name, error);
    if (!registration) return nullptr;
    mach::Port wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        if (error) *error = "eventfd failed";
        return nullptr;
    }
    return std::unique_ptr<VXMessagePortRecieve>(new VXMessagePortRecieve(std::move(*registration), std::move(wake)));
}

VXMessagePortRecieve::VXMessagePortRecieve(mach::BootstrapRegistration registration, mach::Port wake)
    : registration_(std::move(registration)), wake_(std::move(wake)) {}

VXMessagePortRecieve::~VXMessagePortRecieve() {
    invalidate();
    if (thread_.joinable()) thread_.join();
}

void VXMessagePortRecieve::setPortRecieveCallback(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    handlePortRecieve();
}

void VXMessagePortRecieve::handlePortRecieve() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || !valid_.load()) return;
    thread_ = std::thread([this] { _handlePortRecieve(); });
}

VXMessagePortRecieve::Callback VXMessagePortRecieve::portRecieveCallback() const {
    std::lock_guard lock(mutex_);
    return callback_;
}

int VXMessagePortRecieve::port() const { return registration_ ? registration_->listener() : -1; }

std::string VXMessagePortRecieve::description() const {
    return "<VXMessagePortRecieve " + (registration_ ? registration_->path() : std::string("(no name)")) + ">";
}

void VXMessagePortRecieve::invalidate() {
    if (!valid_.exchange(false)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_.fd(), &one, sizeof one);
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    registration_.reset();
}

bool VXMessagePortRecieve::waitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
}

void VXMessagePortRecieve::_handlePortRecieve() {
    const int listener = port();
    while (valid_.load()) {
        if (!waitReadable(listener, -1)) {
            if (!valid_.load()) return;
            // A listening socket that reports an error without a connection is beyond repair.
            if (mach::waitFor(listener, POLLIN, 0) & (POLLERR | POLLNVAL)) return;
            continue;
        }
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK || errno == EOPNOTSUPP) return;
            continue;  // the connection went away, or a passing shortage
        }
        handleConnection(mach::Port(connection));
    }
}

void VXMessagePortRecieve::handleConnection(mach::Port connection) {
    if (!mach::peerIsTrusted(connection.fd())) return;
    if (!waitReadable(connection.fd(), kConnectionTimeoutMs)) return;
    std::uint8_t buffer[mach::kPortMessageWithTrailerSize];
    mach::ReceivedMessage message = mach::receiveMessage(connection.fd(), buffer, sizeof buffer, 0);
    // Only a port the kernel delivered counts, and only a socket can be a port; anything else
    // (and any extra descriptor) is closed with the message.
    if (message.error != 0 || message.truncated || !mach::isValidPortMessage(buffer, message.size) ||
        message.ports.size() != 1 || !mach::isSequencedPacketSocket(message.ports[0].fd()))
        return;
    if (Callback callback = portRecieveCallback()) callback(std::move(message.ports[0]));
    const mach::PortMessageEchoBytes echo = mach::portMessageEcho(buffer);
    mach::sendMessage(connection.fd(), echo.data(), echo.size(), nullptr, 0, MSG_DONTWAIT);
}
