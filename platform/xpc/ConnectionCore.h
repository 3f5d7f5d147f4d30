// The machinery behind a Connection, shared with the threads, queued blocks and reply
// callables that may outlive the Connection object itself.
//
// Threads: callers enqueue frames (written at once when nothing waits before them, else by
// the writer thread, which also launches the service); one reader thread per channel parses
// frames and runs them as the serial receive queue: on the reader itself when the queue is
// idle, else queued behind what runs. A channel is one launched peer; when it
// dies the next frame opens a new one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/xpc/Connection.h"
#include "platform/xpc/Frame.h"

namespace xpc::detail {

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    enum class Peer {
        nothing,  // no peer at all
        service,  // the named service, launched on demand
        socket,   // an already connected socket, given once
    };
    ConnectionCore(std::string name, ConnectionOptions options, Peer peer, std::optional<int> socket = std::nullopt);
    ~ConnectionCore();
    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

    void setExportedObject(std::shared_ptr<ProtocolApplicationEngine> object);
    void setInterruptionHandler(std::function<void()> handler);
    void resume();
    void invalidate();

    bool reachesNothing() const { return peer_ == Peer::nothing; }
    ProtocolApplicationEngine& asynchronousProxy() { return *proxy_; }
    void send(wire::Kind kind, fnd::Data payload);
    void fetch(PresetReply reply);
    void fetchSynchronously(PresetReply reply, const ErrorHandler& onError);

    const std::string& name() const { return name_; }
    pid_t processIdentifier() const;
    fnd::DispatchQueue& queue() const { return *queue_; }

private:
    struct Channel;
    struct SocketOwner;
    struct SyncWait;
    struct Pending {
        std::uint64_t channel = 0;  // the channel the request went out on; 0 while queued
        PresetReply reply;
        std::shared_ptr<SyncWait> wait;  // set for a synchronous call
    };

    std::optional<std::uint64_t> addPending(Pending pending);
    void enqueue(wire::OutgoingFrame frame);
    void writerLoop();
    bool openChannel(std::unique_lock<std::mutex>& lock);
    void startChannel(const LaunchedService& peer);
    void dropQueuedFrames(wire::OutgoingFrame& current);
    void assignRequest(const wire::OutgoingFrame& frame, std::uint64_t channel);
    static void readerLoop(std::weak_ptr<ConnectionCore> weak, std::shared_ptr<SocketOwner> owner, std::uint64_t channel);
    void channelDied(std::uint64_t channel);
    void post(std::function<void(ConnectionCore&)> block);
    void postFrame(std::function<void(ConnectionCore&)> block);
    fnd::Block guarded(std::function<void(ConnectionCore&)> block);
    void handle(wire::IncomingFrame frame, std::uint64_t channel);
    PresetReply replyTo(std::uint64_t requestId, std::uint64_t channel);
    void complete(std::uint64_t requestId, fnd::Data preset);
    static void fail(Pending& pending, ConnectionError error);
    void log(const std::string& text) const;

    const std::string name_;
    const ConnectionOptions options_;
    const Peer peer_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
    std::unique_ptr<ProtocolApplicationEngine> proxy_;
    std::atomic<bool> invalidated_{false};

    mutable std::mutex m_;  // guards everything below
    std::condition_variable writerWake_;
    std::optional<int> adoptedSocket_;  // until resume() opens it
    bool resumed_ = false;
    bool writerBusy_ = false;  // the writer holds a frame that must go out before the queued ones
    std::deque<wire::OutgoingFrame> outgoing_;
    std::unique_ptr<Channel> channel_;
    std::vector<std::unique_ptr<Channel>> retired_;  // dead channels whose reader may still be ending
    std::uint64_t lastChannel_ = 0;
    std::uint64_t lastRequestId_ = 0;
    std::map<std::uint64_t, Pending> pending_;
    std::shared_ptr<ProtocolApplicationEngine> exported_;
    std::function<void()> interruptionHandler_;
    std::thread writer_;
};

}  // namespace xpc::detail
