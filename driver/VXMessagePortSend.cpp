/*
 * Sends run and stop messages over a connected port and waits for the reply. Setup probes the port
 * and allocates the shared region before the sender counts as valid; each send then clears the
 * region, encodes the state and runs one exchange under a single deadline. The mutex is held
 * throughout, so an invalidation from another thread waits until the exchange ends.
 */
#include "driver/VXMessagePortSend.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "driver/DriverLog.h"
#include "platform/mach/Messages.h"

using vxdriver::driverLog;

namespace {

// Never negative, so an expired deadline means no wait rather than an endless one. Fractions are
// cut off: 0.9 ms left gives 0.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Probes without waiting. A result of 0 only means the port cannot take data right now, so it
// counts as alive.
bool portIsDead(const mach::Port& port) {
    if (!port) return true;
    int events = mach::waitFor(port.fd(), POLLOUT, 0);
    return events < 0 || (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

VXMessagePortSend::VXMessagePortSend(mach::Port port) : remotePort_(std::move(port)) {}

VXMessagePortSend::~VXMessagePortSend() { invalidate(); }

std::shared_ptr<VXMessagePortSend> VXMessagePortSend::initWithPort(mach::Port port) {
    std::shared_ptr<VXMessagePortSend> sender(new VXMessagePortSend(std::move(port)));
    if (!sender->_setupPort()) return nullptr;
    return sender;
}

bool VXMessagePortSend::_setupPort() {
    std::lock_guard lock(mutex_);
    // The socket is its own reply port, so there is no separate one to allocate.
    if (portIsDead(remotePort_)) return false;
    mach::SharedRegion::Failure failure;
    region_ = mach::SharedRegion::allocate(mach::kEngineRegionSize, &failure);
    if (!region_) {
        if (failure.step == mach::SharedRegion::Step::Allocate)
            driverLog("Voxtrel failed to allocate mach_vm_allocate shared memory (%zu bytes). %s (%x)",
                      mach::kEngineRegionSize, std::strerror(failure.error), static_cast<unsigned>(failure.error));
        else
            driverLog("Voxtrel failed to make memory entry (%zu bytes). %s (%x)", mach::kEngineRegionSize,
                      std::strerror(failure.error), static_cast<unsigned>(failure.error));
        return false;
    }
    valid_ = true;
    return true;
}

bool VXMessagePortSend::sendMessageRunning(bool running, double timeoutSeconds) {
    std::lock_guard lock(mutex_);
    // The region is tested too, because setIsValid(true) after invalidate() restores the flag but
    // not the region.
    if (!valid_ || !region_) {
        driverLog("message port invalidated");
        return false;
    }
    region_->zero();
    // The first argument stays true until a message has passed the port check below.
    const mach::StateMessageBytes message = mach::encodeStateMessage(!regionAnnounced_, running);
    if (portIsDead(remotePort_)) {
        driverLog("invalid recieve port");
        return false;
    }
    regionAnnounced_ = true;
    if (int kr = exchange(message.data(), message.size(), timeoutSeconds); kr != 0) {
        driverLog("failed to send message with kr %i", kr);
        return false;
    }
    return true;
}

// Sends the message and waits for any answer that fits a state message; 0, an errno, or a
// negative errno of our own (-ETIMEDOUT, -EMSGSIZE for an answer too large).
int VXMessagePortSend::exchange(const void* message, std::size_t size, double timeoutSeconds) {
    // One deadline covers both waits: with 0.25 s given and 100 ms spent until the port is
    // writable, about 150 ms remain for the answer. Zero or negative timeouts expire at once.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    const int fd = remotePort_.fd();
    std::uint8_t answer[mach::kStateMessageSize];
    // Answers that came after an earlier timeout must not stand in for this one.
    for (;;) {
        // Reads without waiting until an error ends the loop, which includes finding nothing
        // queued.
        mach::ReceivedMessage stale = mach::receiveMessage(fd, answer, sizeof answer, 0);
        if (stale.error != 0) break;
    }
    int writable = mach::waitFor(fd, POLLOUT, remainingMs(deadline));
    if (writable == 0) return -ETIMEDOUT;
    if (writable < 0) return errno;
    const int entry = region_->entry();
    // The send itself must not block past the deadline, so a buffer that is full after all is
    // reported as a timeout. The region's entry goes with every message, not just the first.
    if (int err = mach::sendMessage(fd, message, size, &entry, 1, MSG_DONTWAIT); err != 0)
        return err == EAGAIN ? -ETIMEDOUT : err;
    mach::ReceivedMessage reply = mach::receiveMessage(fd, answer, sizeof answer, remainingMs(deadline));
    if (reply.error == ETIMEDOUT) return -ETIMEDOUT;
    if (reply.error != 0) return reply.error;
    // Only the answer's size is judged here; its content is not looked at.
    if (reply.truncated) return -EMSGSIZE;
    return 0;
}

void VXMessagePortSend::invalidate() {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    remotePort_.reset();
    region_.reset();
}

bool VXMessagePortSend::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void VXMessagePortSend::setIsValid(bool valid) {
    std::lock_guard lock(mutex_);
    valid_ = valid;
}

std::string VXMessagePortSend::description() const {
    std::lock_guard lock(mutex_);
    return "<VXMessagePortSend port " + std::to_string(remotePort_.fd()) + (valid_ ? ">" : " invalid>");
}
