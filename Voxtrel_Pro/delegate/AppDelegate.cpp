#include "delegate/AppDelegate.h"

#include <utility>

#include "devices/DeviceLookups.h"
#include "devices/DeviceMonitor.h"
#include "devices/SpawnedEngines.h"
#include "engine/EngineIPC.h"
#include "engine/PresetLoader.h"
#include "model/GuiLog.h"
#include "model/PresetGlobals.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/foundation/Dispatch.h"
#include "platform/xpc/ServiceLauncher.h"

namespace {

constexpr ca::AudioObjectPropertyAddress kDeviceListAddress{
    ca::kAudioHardwarePropertyDevices, ca::kAudioObjectPropertyScopeGlobal, ca::kAudioObjectPropertyElementMain};
constexpr double kSecondsBetweenDeviceLooks = 1.0;

bool engineDevicePresent() { return engineDevice().id != ca::kAudioObjectUnknown; }

}  // namespace

AppDelegate::AppDelegate()
    : audioUnitUpdateQueue(fnd::DispatchQueue::serial(kAudioUnitUpdateQueueLabel)),
      processObserver(std::make_unique<ProcessActivityObserver>(kEngineServiceName)) {
    // Made here, once the launcher and the bound it reads are in place.
    engineConnection = makeEngineConnection();
    processObserver->start();
}

// The delegate lives for the run; tests make and drop many, which must not leave their monitors.
AppDelegate::~AppDelegate() {
    if (localMouseEvent) appkit::removeMonitor(*localMouseEvent);
    if (spaceObserver_) appkit::Workspace::shared().removeObserver(*spaceObserver_);
}

AppDelegate& appDelegate() {
    static auto* delegate = new std::shared_ptr<AppDelegate>(std::make_shared<AppDelegate>());  // lives for the run
    return **delegate;
}

// MARK: the engine connection

std::shared_ptr<xpc::Connection> AppDelegate::makeEngineConnection() const {
    xpc::ConnectionOptions options;
    options.synchronousTimeout = engineAnswerBound;
    options.launcher = [launch = engineServiceLauncher]() -> std::optional<xpc::LaunchedService> {
        auto launched = launch ? launch() : xpc::launchService(kEngineServiceName);
        if (launched) recordSpawnedEngine(launched->pid);
        return launched;
    };
    return std::make_shared<xpc::Connection>(kEngineServiceName, std::move(options));
}

void AppDelegate::driverReady() {
    connectToEngine();
    guiLog("startOutputDeviceMonitor");
    // The snapshot changes are compared with, taken before the first one: made on first use
    // instead, it would already hold the device that changed.
    knownOutputDevices();
    ca::AudioObjectAddPropertyListener(ca::kAudioObjectSystemObject, kDeviceListAddress, outputDeviceMonitorCallback,
                                       nullptr);
    auto watchdog = ca::makePropertyListenerBlock([weak = weak_from_this()](ca::UInt32, const ca::AudioObjectPropertyAddress*) {
        if (auto self = weak.lock()) self->watchEngineDevice();
    });
    ca::AudioObjectAddPropertyListenerBlock(ca::kAudioObjectSystemObject, kDeviceListAddress, nullptr, std::move(watchdog));
}

void AppDelegate::connectToEngine() {
    auto connection = makeEngineConnection();
    // The replaced connection would otherwise go on delivering its engine's events beside the new one.
    if (auto previous = std::exchange(engineConnection, connection)) previous->invalidate();
    connection->setExportedObject(shared_from_this());
    connection->setInterruptionHandler([] { engineConnectionInterrupted(); });
    setSharedEngineConnection(IPCEngineConnection::make(connection));
    connection->resume();
    recoveringFromDeviceLoss_ = false;
    PresetLoader::load(currentPreset(), true);
}

// MARK: the virtual-device watchdog

void AppDelegate::watchEngineDevice() {
    if (engineDevicePresent()) return;
    fnd::DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startDeviceLossRecovery();
    });
}

void AppDelegate::startDeviceLossRecovery() {
    if (recoveringFromDeviceLoss_) return;
    recoveringFromDeviceLoss_ = true;
    // Whichever comes first, the handled fetch or the bound, goes on; the other does nothing. An
    // engine that the audio server took down with it never answers.
    auto next = [weak = weak_from_this(), done = std::make_shared<bool>(false)] {
        if (*done) return;
        *done = true;
        if (auto self = weak.lock()) self->reconnectAfterEngineDeviceLoss();
    };
    sharedEngineConnection()->fetchEnginePreset(false, next);
    fnd::DispatchQueue::main().asyncAfter(engineAnswerBound, next);
}

void AppDelegate::reconnectAfterEngineDeviceLoss() {
    engineConnection->invalidate();
    fnd::DispatchQueue::global().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->waitForVirtualDevice();
    });
}

// The look runs here; its answer goes to the main queue, which connects or times the next look,
// so the looks never overlap and no thread sleeps between them.
void AppDelegate::waitForVirtualDevice() {
    const bool found = engineDevicePresent();
    fnd::DispatchQueue::main().async([weak = weak_from_this(), found] {
        auto self = weak.lock();
        if (!self) return;
        if (found) {
            self->connectToEngine();
            return;
        }
        guiLog("Waiting for coraudio to relaunch");
        fnd::DispatchQueue::global().asyncAfter(kSecondsBetweenDeviceLooks, [weak] {
            if (auto again = weak.lock()) again->waitForVirtualDevice();
        });
    });
}

// MARK: ProtocolApplicationEngine

void AppDelegate::sendDataWithData(fnd::Data data) { sharedEngineConnection()->receiveEngineData(data); }

void AppDelegate::setProcessPresetWithPreset(fnd::Data) {}

void AppDelegate::getProcessPresetWithPreset(xpc::PresetReply) {}
