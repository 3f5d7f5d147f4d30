#include "platform/xpc/ConnectionCore.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/foundation/Log.h"

namespace xpc::detail {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Writes what the socket takes of the rest of the frame; the count written, or -1 (errno set).
ssize_t sendSome(int socket, const wire::OutgoingFrame& frame, int flags) {
    iovec parts[2];
    int count = 0;
    std::size_t offset = frame.written;
    if (offset < frame.headerSize) {
        parts[count++] = {const_cast<std::uint8_t*>(frame.header.data()) + offset, frame.headerSize - offset};
        offset = 0;
    } else {
        offset -= frame.headerSize;
    }
    if (offset < frame.payload.size()) {
        parts[count++] = {const_cast<std::uint8_t*>(frame.payload.data()) + offset, frame.payload.size() - offset};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    return ::sendmsg(socket, &message, flags | MSG_NOSIGNAL);
}

bool sendAll(int socket, wire::OutgoingFrame& frame) {
    while (frame.written < frame.size()) {
        const ssize_t n = sendSome(socket, frame, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        frame.written += static_cast<std::size_t>(n);
    }
    return true;
}

// Collects a child's exit status without making anyone wait for it.
void reap(pid_t pid) {
    if (pid <= 0) return;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::thread([pid] {
        int s = 0;
        while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The length field has 32 bits, and a frame needs room for at least a request id; a wait
// bound of days would overflow the clock's arithmetic.
ConnectionOptions withSaneLimits(ConnectionOptions options) {
    options.maxFrameBytes = std::clamp<std::size_t>(options.maxFrameBytes, wire::kMaxHeaderBytes, 0xffffffffu);
    options.synchronousTimeout = std::clamp(options.synchronousTimeout, 0.0, 86400.0);
    return options;
}

class AsynchronousProxy final : public ProtocolApplicationEngine {
public:
    explicit AsynchronousProxy(ConnectionCore& core) : core_(core) {}
    void sendDataWithData(fnd::Data data) override { core_.send(wire::Kind::sendData, std::move(data)); }
    void setProcessPresetWithPreset(fnd::Data preset) override { core_.send(wire::Kind::setPreset, std::move(preset)); }
    void getProcessPresetWithPreset(PresetReply reply) override { core_.fetch(std::move(reply)); }

private:
    ConnectionCore& core_;
};

}  // namespace

// Closes the socket once both its channel and its reader have let go of it.
struct ConnectionCore::SocketOwner {
    int socket;
    ~SocketOwner() { ::close(socket); }
};

struct ConnectionCore::Channel {
    int socket;
    pid_t pid;
    std::uint64_t generation;
    std::thread reader;
    std::shared_ptr<SocketOwner> owner{new SocketOwner{socket}};

    ~Channel() {
        ::shutdown(socket, SHUT_RDWR);
        if (reader.joinable()) {
            // A handler run on the reader's own thread tore the channel down: the reader
            // ends by itself at its next read, and lets go of the socket then.
            if (reader.get_id() == std::this_thread::get_id()) {
                reader.detach();
            } else {
                reader.join();
            }
        }
        reap(pid);
    }
};

// A synchronous call's meeting point: the reply runs on the queue while the caller waits, or
// not at all once the caller has given up.
struct ConnectionCore::SyncWait {
    enum class State { waiting, replying, replied, abandoned };
    std::mutex m;
    std::condition_variable cv;
    State state = State::waiting;
    std::optional<ConnectionError> error;
};

ConnectionCore::ConnectionCore(std::string name, ConnectionOptions options, Peer peer, std::optional<int> socket)
    : name_(std::move(name)),
      options_(withSaneLimits(std::move(options))),
      peer_(peer),
      queue_(fnd::DispatchQueue::serial("xpc." + name_)),
      proxy_(std::make_unique<AsynchronousProxy>(*this)),
      adoptedSocket_(socket) {}

ConnectionCore::~ConnectionCore() {
    invalidate();
    if (queue_->isCurrent()) {
        // The last reference went on our own queue, whose thread cannot join itself.
        fnd::DispatchQueue::global().async([queue = std::move(queue_)] {});
    }
}

void ConnectionCore::setExportedObject(std::shared_ptr<ProtocolApplicationEngine> object) {
    std::lock_guard lock(m_);
    if (!invalidated_) exported_ = std::move(object);
}

void ConnectionCore::setInterruptionHandler(std::function<void()> handler) {
    std::lock_guard lock(m_);
    if (!invalidated_) interruptionHandler_ = std::move(handler);
}

void ConnectionCore::resume() {
    {
        std::lock_guard lock(m_);
        if (peer_ == Peer::nothing || resumed_ || invalidated_) return;
        resumed_ = true;
        if (adoptedSocket_) {
            startChannel(LaunchedService{*adoptedSocket_, -1});
            adoptedSocket_.reset();
        }
        writer_ = std::thread([this] { writerLoop(); });
    }
    writerWake_.notify_one();
}

// Only the first call tears down; a later one returns at once.
void ConnectionCore::invalidate() {
    std::vector<std::unique_ptr<Channel>> channels;
    std::map<std::uint64_t, Pending> pending;
    std::optional<int> adopted;
    {
        std::lock_guard lock(m_);
        if (invalidated_) return;
        invalidated_ = true;
        if (channel_) channels.push_back(std::move(channel_));
        for (auto& c : retired_) channels.push_back(std::move(c));
        retired_.clear();
        pending.swap(pending_);
        outgoing_.clear();
        adopted = std::exchange(adoptedSocket_, std::nullopt);
    }
    writerWake_.notify_all();
    for (auto& c : channels) ::shutdown(c->socket, SHUT_RDWR);  // wakes a writer blocked on it
    if (writer_.joinable()) writer_.join();
    channels.clear();
    if (adopted) ::close(*adopted);
    for (auto& [id, p] : pending) fail(p, ConnectionError::invalidated);
    // A handler already running finishes before we return; the ones after it see the flag.
    if (!queue_->isCurrent()) queue_->sync([] {});
    std::shared_ptr<ProtocolApplicationEngine> exported;
    std::function<void()> handler;
    {
        std::lock_guard lock(m_);
        exported = std::move(exported_);  // the exported object often holds our proxy: break the cycle
        handler = std::move(interruptionHandler_);
    }
}

pid_t ConnectionCore::processIdentifier() const {
    std::lock_guard lock(m_);
    return channel_ ? channel_->pid : -1;
}

// MARK: sending

void ConnectionCore::send(wire::Kind kind, fnd::Data payload) { enqueue(wire::makeFrame(kind, 0, std::move(payload))); }

std::optional<std::uint64_t> ConnectionCore::addPending(Pending pending) {
    std::lock_guard lock(m_);
    if (invalidated_) return std::nullopt;
    const std::uint64_t id = ++lastRequestId_;
    pending_.emplace(id, std::move(pending));
    return id;
}

void ConnectionCore::fetch(PresetReply reply) {
    if (auto id = addPending(Pending{0, std::move(reply), nullptr})) enqueue(wire::makeFrame(wire::Kind::getPreset, *id, {}));
}

void ConnectionCore::fetchSynchronously(PresetReply reply, const ErrorHandler& onError) {
    auto report = [&](ConnectionError error) {
        if (onError) onError(error);
    };
    if (queue_->isCurrent()) {
        // The reply would have to run on this very queue: it could never arrive.
        log("refused a synchronous call on the connection's own queue");
        return report(ConnectionError::noReply);
    }
    auto wait = std::make_shared<SyncWait>();
    const auto id = addPending(Pending{0, std::move(reply), wait});
    if (!id) return report(ConnectionError::invalidated);
    enqueue(wire::makeFrame(wire::Kind::getPreset, *id, {}));

    using State = SyncWait::State;
    std::unique_lock lock(wait->m);
    const bool settled = wait->cv.wait_for(lock, std::chrono::duration<double>(options_.synchronousTimeout),
                                           [&] { return wait->state == State::replied || wait->error; });
    if (!settled) {
        if (wait->state == State::replying) {
            wait->cv.wait(lock, [&] { return wait->state == State::replied; });
        } else {
            wait->state = State::abandoned;
        }
    }
    const State state = wait->state;
    const auto error = wait->error;
    lock.unlock();
    if (state == State::abandoned) {
        std::lock_guard guard(m_);
        pending_.erase(*id);
        report(ConnectionError::noReply);
    } else if (error) {
        report(*error);
    }
}

void ConnectionCore::enqueue(wire::OutgoingFrame frame) {
    if (frame.bodySize() > options_.maxFrameBytes) {
        log("dropped an outgoing call of " + std::to_string(frame.bodySize()) + " bytes, over the limit of " +
            std::to_string(options_.maxFrameBytes));
        return;
    }
    std::unique_lock lock(m_);
    if (invalidated_) return;
    // Nothing waits before this frame: write it from here, unless the socket would block.
    if (resumed_ && channel_ && outgoing_.empty() && !writerBusy_ &&
        (frame.channel == 0 || frame.channel == channel_->generation)) {
        const ssize_t n = sendSome(channel_->socket, frame, MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            assignRequest(frame, channel_->generation);
            ::shutdown(channel_->socket, SHUT_RDWR);  // the reader reports the peer gone
            return;
        }
        if (n > 0) {
            assignRequest(frame, channel_->generation);
            frame.written = static_cast<std::size_t>(n);
            if (frame.written == frame.size()) return;
            frame.channel = channel_->generation;  // its rest must follow on the same socket
        }
    }
    outgoing_.push_back(std::move(frame));
    lock.unlock();
    writerWake_.notify_one();
}

void ConnectionCore::assignRequest(const wire::OutgoingFrame& frame, std::uint64_t channel) {
    if (frame.requestId == 0) return;
    if (auto it = pending_.find(frame.requestId); it != pending_.end()) it->second.channel = channel;
}

void ConnectionCore::writerLoop() {
    std::unique_lock lock(m_);
    for (;;) {
        writerWake_.wait(lock, [this] { return invalidated_ || !outgoing_.empty(); });
        if (invalidated_) return;
        wire::OutgoingFrame frame = std::move(outgoing_.front());
        outgoing_.pop_front();
        writerBusy_ = true;
        if (!channel_ && frame.channel == 0 && !openChannel(lock)) {
            if (invalidated_) return;
            dropQueuedFrames(frame);
        } else if (channel_ && (frame.channel == 0 || frame.channel == channel_->generation)) {
            assignRequest(frame, channel_->generation);
            const int socket = channel_->socket;  // stays open: only this thread and invalidate close channels
            lock.unlock();
            if (!sendAll(socket, frame)) ::shutdown(socket, SHUT_RDWR);  // the reader reports the peer gone
            lock.lock();
        }
        // Otherwise the frame belonged to a peer that has gone: dropped.
        writerBusy_ = false;
    }
}

bool ConnectionCore::openChannel(std::unique_lock<std::mutex>& lock) {
    auto retired = std::move(retired_);
    retired_.clear();
    lock.unlock();
    retired.clear();
    std::optional<LaunchedService> peer;
    if (options_.launcher) {
        peer = options_.launcher();
    } else if (peer_ == Peer::service) {
        peer = launchService(name_);
    }
    lock.lock();
    if (!peer) return false;
    if (invalidated_) {
        std::unique_ptr<Channel> unused(new Channel{peer->socket, peer->pid, 0, {}});
        return false;
    }
    startChannel(*peer);
    return true;
}

void ConnectionCore::startChannel(const LaunchedService& peer) {
    channel_.reset(new Channel{peer.socket, peer.pid, ++lastChannel_, {}});
    channel_->reader = std::thread([weak = weak_from_this(), owner = channel_->owner, generation = lastChannel_]() mutable {
        readerLoop(std::move(weak), std::move(owner), generation);
    });
}

// The service could not be launched: what was queued for it is lost, as with a dead peer.
void ConnectionCore::dropQueuedFrames(wire::OutgoingFrame& current) {
    std::vector<std::uint64_t> requests{current.requestId};
    for (auto& f : outgoing_) requests.push_back(f.requestId);
    outgoing_.clear();
    for (auto id : requests) {
        auto it = id == 0 ? pending_.end() : pending_.find(id);
        if (it == pending_.end()) continue;
        fail(it->second, ConnectionError::unavailable);
        pending_.erase(it);
    }
}

// MARK: receiving

// Frames are handled on this thread when the queue is idle, so a reply wakes nobody else on
// its way to its callable. A handler may release the core meanwhile: it is reached only
// through `weak`, and the socket stays open until this loop lets go of `owner`.
void ConnectionCore::readerLoop(std::weak_ptr<ConnectionCore> weak, std::shared_ptr<SocketOwner> owner, std::uint64_t channel) {
    std::size_t maxFrameBytes = 0;
    if (auto self = weak.lock()) maxFrameBytes = self->options_.maxFrameBytes;
    wire::FrameParser parser(
        maxFrameBytes,
        [&weak, channel](wire::IncomingFrame frame) {
            if (auto self = weak.lock()) {
                self->postFrame([frame = std::move(frame), channel](ConnectionCore& core) mutable { core.handle(std::move(frame), channel); });
            }
        },
        [&weak](const std::string& reason) {
            if (auto self = weak.lock()) self->log("dropped " + reason);
        });
    std::vector<std::uint8_t> buffer(kReadChunk);
    for (;;) {
        const ssize_t n = ::read(owner->socket, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        parser.consume(buffer.data(), static_cast<std::size_t>(n));
    }
    if (auto self = weak.lock()) self->channelDied(channel);
}

void ConnectionCore::channelDied(std::uint64_t channel) {
    std::vector<Pending> lost;
    {
        std::lock_guard lock(m_);
        if (invalidated_ || !channel_ || channel_->generation != channel) return;
        ::shutdown(channel_->socket, SHUT_RDWR);
        retired_.push_back(std::move(channel_));
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.channel == channel) {
                lost.push_back(std::move(it->second));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : lost) fail(p, ConnectionError::interrupted);
    post([](ConnectionCore& core) {
        std::function<void()> handler;
        {
            std::lock_guard lock(core.m_);
            handler = core.interruptionHandler_;
        }
        if (handler) handler();
    });
}

void ConnectionCore::post(std::function<void(ConnectionCore&)> block) {
    queue_->async(guarded(std::move(block)));
}

// Only a frame read from the peer may run on the reader's thread: that is the path a reply
// takes to the side waiting for it.
void ConnectionCore::postFrame(std::function<void(ConnectionCore&)> block) {
    queue_->asyncOrRunHereIfIdle(guarded(std::move(block)));
}

fnd::Block ConnectionCore::guarded(std::function<void(ConnectionCore&)> block) {
    return [weak = weak_from_this(), block = std::move(block)] {
        auto self = weak.lock();
        if (self && !self->invalidated_) block(*self);
    };
}

void ConnectionCore::handle(wire::IncomingFrame frame, std::uint64_t channel) {
    if (frame.kind == wire::Kind::getPresetReply) return complete(frame.requestId, std::move(frame.payload));
    std::shared_ptr<ProtocolApplicationEngine> object;
    {
        std::lock_guard lock(m_);
        object = exported_;
    }
    if (!object) return;
    switch (frame.kind) {
    case wire::Kind::sendData:
        object->sendDataWithData(std::move(frame.payload));
        break;
    case wire::Kind::setPreset:
        object->setProcessPresetWithPreset(std::move(frame.payload));
        break;
    case wire::Kind::getPreset:
        object->getProcessPresetWithPreset(replyTo(frame.requestId, channel));
        break;
    case wire::Kind::getPresetReply:
        break;
    }
}

// The answer goes back once, and only to the peer that asked.
PresetReply ConnectionCore::replyTo(std::uint64_t requestId, std::uint64_t channel) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [weak = weak_from_this(), requestId, channel, answered](fnd::Data preset) {
        if (answered->exchange(true)) return;
        if (auto self = weak.lock()) {
            auto frame = wire::makeFrame(wire::Kind::getPresetReply, requestId, std::move(preset));
            frame.channel = channel;
            self->enqueue(std::move(frame));
        }
    };
}

void ConnectionCore::complete(std::uint64_t requestId, fnd::Data preset) {
    Pending pending;
    {
        std::lock_guard lock(m_);
        auto it = pending_.find(requestId);
        if (it == pending_.end()) return;  // timed out, or never ours
        pending = std::move(it->second);
        pending_.erase(it);
    }
    if (!pending.wait) {
        if (pending.reply) pending.reply(std::move(preset));
        return;
    }
    using State = SyncWait::State;
    {
        std::lock_guard lock(pending.wait->m);
        if (pending.wait->state != State::waiting || pending.wait->error) return;
        pending.wait->state = State::replying;
    }
    if (pending.reply) pending.reply(std::move(preset));
    {
        std::lock_guard lock(pending.wait->m);
        pending.wait->state = State::replied;
    }
    pending.wait->cv.notify_all();
}

void ConnectionCore::fail(Pending& pending, ConnectionError error) {
    if (!pending.wait) return;  // an asynchronous reply that will never come: it simply never runs
    {
        std::lock_guard lock(pending.wait->m);
        if (pending.wait->state != SyncWait::State::waiting || pending.wait->error) return;
        pending.wait->error = error;
    }
    pending.wait->cv.notify_all();
}

void ConnectionCore::log(const std::string& text) const { fnd::systemLog("XPC connection " + name_ + ": " + text); }

}  // namespace xpc::detail
