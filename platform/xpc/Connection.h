// A connection between the application and one of its services, both ways over a private
// socket pair. The application side spawns the service from the main bundle on the first
// send and again on the first send after the service died; the service side wraps the socket
// it inherited (see Service.h).
//
// Both sides call each other through ProtocolApplicationEngine: the remote object proxy sends,
// the exported object receives. Sends never block and keep their order. Incoming calls,
// replies and the interruption handler run on the connection's own serial queue, one at a
// time, in arrival order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Dispatch.h"
#include "platform/xpc/ProtocolApplicationEngine.h"
#include "platform/xpc/ServiceLauncher.h"

namespace xpc {

enum class ConnectionError {
    noReply,      // the peer did not answer within the bound
    interrupted,  // the peer went away before it answered
    unavailable,  // the service could not be launched
    invalidated,  // the connection was invalidated
};
std::string_view describe(ConnectionError error);

using ErrorHandler = std::function<void(ConnectionError)>;
// Supplies a connected socket to a peer; nothing when none can be had (logged by the launcher).
using Launcher = std::function<std::optional<LaunchedService>()>;

struct ConnectionOptions {
    // Largest frame either way (what the length field counts). Larger sends are dropped before
    // they leave; larger incoming frames are skipped. Both are logged.
    std::size_t maxFrameBytes = std::size_t{64} << 20;
    // How long a call through the synchronous proxy waits for its reply.
    double synchronousTimeout = 5.0;
    // Test seam: replaces spawning the named service, e.g. by an in-process fake service.
    Launcher launcher;
};

namespace detail {
class ConnectionCore;
}

class Connection {
public:
    // A connection to nothing: it has no proxies, so whatever is sent through it is dropped.
    Connection();
    // A connection to the named service of the main bundle, launched on the first send.
    explicit Connection(std::string serviceName, ConnectionOptions options = {});
    // A connection over a socket already connected to its peer (taken over and closed by the
    // connection). Once the peer has gone, sends are dropped: there is nothing to relaunch.
    explicit Connection(int connectedSocket, ConnectionOptions options = {});
    // Invalidates.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The object whose methods the peer calls; set it before resume().
    void setExportedObject(std::shared_ptr<ProtocolApplicationEngine> object);
    // Called on the connection's queue, once each time the peer goes away.
    void setInterruptionHandler(std::function<void()> handler);
    // Starts the connection; sends made before it wait for it.
    void resume();
    // Stops everything: pending replies never run, waiting synchronous calls fail, the peer's
    // socket is closed, and no handler of this connection runs after this returns (unless
    // called from the connection's own queue, where the running handler finishes).
    void invalidate();

    // The asynchronous proxy: calls queue and return at once; replies run on the connection's
    // queue; a call lost with the peer is lost silently. Null for a connection to nothing.
    std::shared_ptr<ProtocolApplicationEngine> remoteObjectProxy() const;
    // Like remoteObjectProxy, but getProcessPresetWithPreset blocks until its reply has run on
    // the connection's queue or the call failed; on failure onError runs on the calling thread
    // and the reply never runs. Must not be used on the connection's own queue.
    std::shared_ptr<ProtocolApplicationEngine> synchronousRemoteObjectProxyWithErrorHandler(ErrorHandler onError) const;

    const std::string& serviceName() const;
    // The running service's process id; -1 when none runs or the peer is not our child.
    pid_t processIdentifier() const;
    // The serial queue on which incoming calls, replies and the interruption handler run.
    fnd::DispatchQueue& queue() const;

private:
    std::shared_ptr<detail::ConnectionCore> core_;
};

}  // namespace xpc
