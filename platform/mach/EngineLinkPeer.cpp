/*
 * Gives the daemon one end of a socket pair and serves the other end on a thread of its own.
 * connect() sends the end through the named socket and starts the peer only once the echo has
 * arrived. The thread decodes each message, records it under the mutex, wakes the waiters and, if
 * asked, replies; the public getters and waits read the same state. The destructor signals the
 * eventfd and joins, which must happen before the members go.
 */
#include "platform/mach/EngineLinkPeer.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/mach/Bootstrap.h"
#include "platform/mach/Messages.h"

namespace mach {

std::unique_ptr<EngineLinkPeer> EngineLinkPeer::connect(std::string_view name, bool answers, int timeoutMs,
                                                        std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<EngineLinkPeer> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return fail("socketpair failed");
    Port ours(ends[0]), theirs(ends[1]);
    int err = 0;
    Port rendezvous = lookUp(name, &err);
    if (!rendezvous) return fail("cannot reach the name: errno " + std::to_string(err));
    const PortMessageBytes message = encodePortMessage();
    const int fd = theirs.fd();
    if (sendMessage(rendezvous.fd(), message.data(), message.size(), &fd, 1) != 0) return fail("send failed");
    // The sent message holds its own reference to this end. Closing ours lets the daemon's close
    // show up as a hang-up on the port we keep.
    theirs.reset();
    // The 8 spare bytes let a longer reply show a wrong size instead of being cut to the expected
    // one.
    std::uint8_t echo[kPortMessageWithTrailerSize + 8];
    ReceivedMessage reply = receiveMessage(rendezvous.fd(), echo, sizeof echo, timeoutMs);
    if (reply.error != 0 || reply.size != kPortMessageWithTrailerSize) return fail("no echo from the daemon");
    return std::unique_ptr<EngineLinkPeer>(new EngineLinkPeer(std::move(ours), answers));
}

EngineLinkPeer::EngineLinkPeer(Port port, bool answers)
    : port_(std::move(port)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), answers_(answers) {
    thread_ = std::thread([this] { serve(); });
}

EngineLinkPeer::~EngineLinkPeer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_.fd(), &one, sizeof one);
    thread_.join();
}

void EngineLinkPeer::setAnswers(bool answers) {
    std::lock_guard lock(mutex_);
    answers_ = answers;
}

std::vector<EngineLinkPeer::Received> EngineLinkPeer::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool EngineLinkPeer::waitForMessages(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return messages_.size() >= count; });
}

bool EngineLinkPeer::waitForHangUp(double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return hungUp_; });
}

bool EngineLinkPeer::hungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
}

void EngineLinkPeer::serve() {
    for (;;) {
        pollfd fds[2] = {{port_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the port, so a pending message cannot delay destruction. Nothing reads
        // the eventfd, so it stays signalled.
        if (fds[1].revents) return;
        std::uint8_t buffer[kStateMessageSize + 8];
        ReceivedMessage message = receiveMessage(port_.fd(), buffer, sizeof buffer, 0);
        // ETIMEDOUT and EAGAIN do not count as a hang-up, as the receive is called with no waiting
        // time.
        if (message.closed || (message.error != 0 && message.error != ETIMEDOUT && message.error != EAGAIN)) {
            std::lock_guard lock(mutex_);
            hungUp_ = true;
            changed_.notify_all();
            return;
        }
        auto state = message.truncated ? std::nullopt : decodeStateMessage(buffer, message.size);
        if (!state) continue;
        Received received{state->newRegion, state->running, false};
        bool answer;
        {
            std::lock_guard lock(mutex_);
            if (state->newRegion && !message.ports.empty())
                region_ = SharedRegion::map(std::move(message.ports[0]), kEngineRegionSize);
            // region_ outlives the message that filled it, so later messages without a region
            // still record true.
            received.regionMapped = region_.has_value();
            messages_.push_back(received);
            answer = answers_;
        }
        changed_.notify_all();
        if (answer) {
            const StateMessageBytes reply{};
            // Sent outside the lock, and without blocking: with a full socket buffer the answer is
            // dropped instead of stalling the thread.
            sendMessage(port_.fd(), reply.data(), reply.size(), nullptr, 0, MSG_DONTWAIT);
        }
    }
}

}  // namespace mach
