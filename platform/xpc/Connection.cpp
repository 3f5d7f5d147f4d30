/*
 * Gives callers a thin handle on a shared ConnectionCore, which does the sending, receiving and
 * launching. The constructor chosen fixes the kind of peer: none, a named service or an adopted
 * socket. Proxies hold the core themselves, so they may outlive the handle, but destroying the
 * handle invalidates the core and later calls through them are dropped or fail.
 */
#include "platform/xpc/Connection.h"

#include <utility>

#include "platform/xpc/ConnectionCore.h"

namespace xpc {

namespace {

using detail::ConnectionCore;

// getProcessPresetWithPreset waits for its reply; the other two calls queue as usual.
class SynchronousProxy final : public ProtocolApplicationEngine {
public:
    SynchronousProxy(std::shared_ptr<ConnectionCore> core, ErrorHandler onError)
        : core_(std::move(core)), onError_(std::move(onError)) {}
    void sendDataWithData(fnd::Data data) override { core_->send(wire::Kind::sendData, std::move(data)); }
    void setProcessPresetWithPreset(fnd::Data preset) override { core_->send(wire::Kind::setPreset, std::move(preset)); }
    void getProcessPresetWithPreset(PresetReply reply) override { core_->fetchSynchronously(std::move(reply), onError_); }

private:
    // Shared ownership keeps the core alive through a blocking call, even if the handle is
    // destroyed meanwhile.
    std::shared_ptr<ConnectionCore> core_;
    ErrorHandler onError_;
};

}  // namespace

std::string_view describe(ConnectionError error) {
    switch (error) {
    case ConnectionError::noReply:
        return "no reply";
    case ConnectionError::interrupted:
        return "connection interrupted";
    case ConnectionError::unavailable:
        return "service unavailable";
    case ConnectionError::invalidated:
        return "connection invalid";
    }
    // Reached just by a value outside the enum; with no default case, compilers can warn when an
    // enumerator is added but not handled.
    return "unknown error";
}

Connection::Connection()
    : core_(std::make_shared<ConnectionCore>("nothing", ConnectionOptions{}, ConnectionCore::Peer::nothing)) {}

Connection::Connection(std::string serviceName, ConnectionOptions options)
    : core_(std::make_shared<ConnectionCore>(std::move(serviceName), std::move(options), ConnectionCore::Peer::service)) {}

Connection::Connection(int connectedSocket, ConnectionOptions options)
    : core_(std::make_shared<ConnectionCore>("peer", std::move(options), ConnectionCore::Peer::socket, connectedSocket)) {}

// Releasing core_ alone would not stop it while a proxy still holds a reference.
Connection::~Connection() { core_->invalidate(); }

void Connection::setExportedObject(std::shared_ptr<ProtocolApplicationEngine> object) {
    core_->setExportedObject(std::move(object));
}

void Connection::setInterruptionHandler(std::function<void()> handler) { core_->setInterruptionHandler(std::move(handler)); }

void Connection::resume() { core_->resume(); }

void Connection::invalidate() { core_->invalidate(); }

std::shared_ptr<ProtocolApplicationEngine> Connection::remoteObjectProxy() const {
    if (core_->reachesNothing()) return nullptr;
    // The aliasing constructor counts references on the core but points at the proxy the core
    // owns, so holding the proxy keeps both alive.
    return std::shared_ptr<ProtocolApplicationEngine>(core_, &core_->asynchronousProxy());
}

std::shared_ptr<ProtocolApplicationEngine> Connection::synchronousRemoteObjectProxyWithErrorHandler(ErrorHandler onError) const {
    if (core_->reachesNothing()) return nullptr;
    // Each call makes a new proxy, because the error handler belongs to the proxy and not to the
    // connection.
    return std::make_shared<SynchronousProxy>(core_, std::move(onError));
}

const std::string& Connection::serviceName() const { return core_->name(); }

pid_t Connection::processIdentifier() const { return core_->processIdentifier(); }

fnd::DispatchQueue& Connection::queue() const { return core_->queue(); }

}  // namespace xpc
