/*
 * Accepts connections on a registered name and passes on the port each valid message carries. The
 * thread starts with the first callback set; it polls a wake descriptor, the listener and the
 * accepted connections together, so one loop does all receiving. The mutex guards the callback and
 * the thread handle, while an atomic flag ends the loop. Shutdown clears that flag, writes the
 * wake descriptor, joins the thread and then drops the registration.
 */
#include "driver/VXMessagePortRecieve.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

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

// The callback is stored before the thread can start, so the first message already finds it. The
// inner scope ends the lock because handlePortRecieve takes the same non-recursive mutex.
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
    // The exchange lets one caller through; later calls return at once.
    if (!valid_.exchange(false)) return;
    const std::uint64_t one = 1;
    // The loop may sit in poll with no timeout, so clearing the flag alone would not end it; this
    // write makes the wake descriptor readable.
    [[maybe_unused]] ssize_t written = ::write(wake_.fd(), &one, sizeof one);
    // The handle is moved out under the lock but joined without it, since the receive thread takes
    // the same mutex to fetch the callback and a join under the lock could deadlock.
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        // The callback runs on the receive thread, so a call from there cannot join itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    registration_.reset();
}

void VXMessagePortRecieve::_handlePortRecieve() {
    using Clock = std::chrono::steady_clock;
    struct Pending {
        mach::Port connection;
        Clock::time_point deadline;
    };
    const int listener = port();
    // Connections that have not sent their message yet, oldest first. Each is watched beside the
    // others, so a silent one holds up nobody.
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    while (valid_.load()) {
        // Slots 0 and 1 are fixed, so pending[i] is found at fds[i + 2].
        fds.assign({{wake_.fd(), POLLIN, 0}, {listener, POLLIN, 0}});
        for (const auto& p : pending) fds.push_back({p.connection.fd(), POLLIN, 0});
        int timeoutMs = -1;
        if (!pending.empty()) {
            // Every connection gets the same allowance, so the front one expires first. Rounding
            // up avoids spinning: 0.4 ms left becomes 1 ms, not 0. An overdue deadline is clamped
            // to 0.
            const auto left = pending.front().deadline - Clock::now();
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, kConnectionTimeoutMs));
        }
        const int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[0].revents != 0 || !valid_.load()) return;

        const auto now = Clock::now();
        std::vector<Pending> waiting;
        waiting.reserve(pending.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // Readiness is tested before the deadline, so a message that arrives just as time runs
            // out is still taken. A connection that is neither ready nor within its time is not
            // moved over and goes with the old vector.
            if (fds[i + 2].revents != 0) {
                receivePortMessage(pending[i].connection);  // answered or refused: closed either way
            } else if (pending[i].deadline > now) {
                waiting.push_back(std::move(pending[i]));
            }
        }
        pending = std::move(waiting);

        // A listening socket that reports an error without a connection is beyond repair.
        if (fds[1].revents & (POLLERR | POLLNVAL)) return;
        if (!(fds[1].revents & POLLIN)) continue;
        for (;;) {
            int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) {
                if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK || errno == EOPNOTSUPP) return;
                break;  // none left, the connection went away, or a passing shortage
            }
            mach::Port accepted(connection);
            if (!mach::peerIsTrusted(accepted.fd())) continue;
            // Full: the oldest has had the most of its time and goes first.
            if (pending.size() == kMaxPendingConnections) pending.erase(pending.begin());
            // After the eviction above, the list never grows past kMaxPendingConnections;
            // appending keeps it oldest first.
            pending.push_back({std::move(accepted), now + std::chrono::milliseconds(kConnectionTimeoutMs)});
        }
    }
}

void VXMessagePortRecieve::receivePortMessage(const mach::Port& connection) {
    std::uint8_t buffer[mach::kPortMessageWithTrailerSize];
    // poll has already reported this connection, so the zero timeout keeps the thread from waiting
    // here.
    mach::ReceivedMessage message = mach::receiveMessage(connection.fd(), buffer, sizeof buffer, 0);
    // Only a port the kernel delivered counts, and only a connected socket can be a port;
    // anything else (and any extra descriptor) is closed with the message.
    if (message.error != 0 || message.truncated || !mach::isValidPortMessage(buffer, message.size) ||
        message.ports.size() != 1 || !mach::isSequencedPacketSocket(message.ports[0].fd()))
        return;
    // A copy of the callback is called without the lock, so it may set another one. With no
    // callback set, the message is still echoed.
    if (Callback callback = portRecieveCallback()) callback(std::move(message.ports[0]));
    const mach::PortMessageEchoBytes echo = mach::portMessageEcho(buffer);
    // The echo follows the callback's return. A peer that does not read cannot stall the thread,
    // and a failed send is ignored.
    mach::sendMessage(connection.fd(), echo.data(), echo.size(), nullptr, 0, MSG_DONTWAIT);
}
