#include "engine/EngineIPC.h"

#include <utility>

#include "model/GuiLog.h"

namespace {

constexpr double kRateWithoutEngineDevice = 44100;

std::mutex& stateLock() {
    static auto* m = new std::mutex;
    return *m;
}

std::function<double()>& engineDeviceSampleRateSource() {
    static auto* source = new std::function<double()>;
    return *source;
}

double engineDeviceSampleRate() {
    std::function<double()> source;
    {
        std::lock_guard guard(stateLock());
        source = engineDeviceSampleRateSource();
    }
    return source ? source() : kRateWithoutEngineDevice;
}

std::shared_ptr<IPCEngineConnection>& currentConnection() {
    static auto* current = new std::shared_ptr<IPCEngineConnection>;
    return *current;
}

}  // namespace

IPCEngineConnection::IPCEngineConnection(std::shared_ptr<xpc::Connection> connection)
    : sampleRate(engineDeviceSampleRate()), connection(std::move(connection)) {}

std::shared_ptr<IPCEngineConnection> IPCEngineConnection::make(std::shared_ptr<xpc::Connection> connection) {
    registerEngineMessageClasses();
    std::shared_ptr<IPCEngineConnection> object(new IPCEngineConnection(std::move(connection)));
    object->bufferSizeChangeNotification = object->registerFor(EngineWritesTypes::engineBufferSize);
    object->sampleRateChangeNotification = object->registerFor(EngineWritesTypes::engineSampleRateChange);
    object->outputVolumeChangeNotification = object->registerFor(EngineWritesTypes::deviceVolume);
    object->mainLatencyChangeNotification = object->registerFor(EngineWritesTypes::engineMainLatency);
    return object;
}

IPCEngineConnection::~IPCEngineConnection() { removeListeners(); }

std::shared_ptr<IPCNotification> IPCEngineConnection::registerFor(EngineWritesTypes type) {
    auto registration = std::make_shared<IPCNotification>(shared_from_this(), type);
    sharedIPCNotificationManager().addListener(registration);
    return registration;
}

std::string IPCEngineConnection::associatedPluginID() const {
    std::lock_guard guard(idsLock_);
    return associatedPluginID_;
}

void IPCEngineConnection::setAssociatedPluginID(std::string id) {
    std::lock_guard guard(idsLock_);
    associatedPluginID_ = std::move(id);
}

std::string IPCEngineConnection::associatedPresetID() const {
    std::lock_guard guard(idsLock_);
    return associatedPresetID_;
}

void IPCEngineConnection::setAssociatedPresetID(std::string id) {
    std::lock_guard guard(idsLock_);
    associatedPresetID_ = std::move(id);
}

std::any IPCEngineConnection::receiveMessage(const std::shared_ptr<MessageDataClass>&, const std::shared_ptr<IPCNotification>&) {
    return {};
}

void IPCEngineConnection::removeListeners() {
    auto& registry = sharedIPCNotificationManager();
    for (const auto* reference : {&bufferSizeChangeNotification, &sampleRateChangeNotification,
                                  &outputVolumeChangeNotification, &mainLatencyChangeNotification,
                                  &outputChangeNotification}) {
        registry.removeListener(reference->lock());
    }
}

void IPCEngineConnection::setNumberOfRecorders(int count) {
    numberOfRecorders_.store(count);
    guiLog("number of active recorders = " + std::to_string(count));
}

void IPCEngineConnection::sendToEngine(fnd::Data data) const {
    if (auto proxy = connection->remoteObjectProxy()) proxy->sendDataWithData(std::move(data));
}

// Presets cross the link as secure archives: the engine's answer must hold a preset and nothing else.
void IPCEngineConnection::sendPresetToEngine(const std::shared_ptr<PresetStruct>& preset) const {
    auto proxy = connection->remoteObjectProxy();
    if (!proxy || !preset) return;
    if (auto data = fnd::KeyedArchiver::archivedData(fnd::Object(preset), true)) {
        proxy->setProcessPresetWithPreset(std::move(*data));
    }
}

void IPCEngineConnection::getEnginePreset(std::function<void(std::shared_ptr<PresetStruct>)> reply) const {
    auto proxy = connection->remoteObjectProxy();
    if (!proxy) return;
    proxy->getProcessPresetWithPreset([reply = std::move(reply)](fnd::Data data) {
        if (auto preset = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data); preset && reply) reply(preset);
    });
}

std::shared_ptr<PresetStruct> IPCEngineConnection::getEnginePresetSynchronously() const {
    auto proxy = connection->synchronousRemoteObjectProxyWithErrorHandler([](xpc::ConnectionError) {});
    if (!proxy) return nullptr;
    std::shared_ptr<PresetStruct> preset;
    proxy->getProcessPresetWithPreset(
        [&preset](fnd::Data data) { preset = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data); });
    return preset;
}

std::shared_ptr<IPCEngineConnection> sharedEngineConnection() {
    // Made outside the lock, which reading the engine device's rate takes too.
    static std::once_flag placeholder;
    std::call_once(placeholder, [] {
        auto object = IPCEngineConnection::make(std::make_shared<xpc::Connection>());
        std::lock_guard guard(stateLock());
        currentConnection() = std::move(object);
    });
    std::lock_guard guard(stateLock());
    return currentConnection();
}

void setSharedEngineConnection(std::shared_ptr<IPCEngineConnection> connection) {
    sharedEngineConnection();  // the placeholder first, so that a later first use can't bring it back
    std::shared_ptr<IPCEngineConnection> replaced;
    {
        std::lock_guard guard(stateLock());
        replaced = std::exchange(currentConnection(), connection);
    }
    if (replaced && replaced != connection) replaced->removeListeners();
}

void setEngineDeviceSampleRateSource(std::function<double()> source) {
    std::lock_guard guard(stateLock());
    engineDeviceSampleRateSource() = std::move(source);
}
