// Shared set-up of the delegate suites: the engine fixture's globals and recording neighbours,
// a fresh data folder, a simulated audio server with the virtual device, in-process engine
// stand-ins whose preset requests are counted, and a delegate that launches them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "devices/DeviceLookups.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "delegate/AppDelegate.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

namespace delegatetest {

using namespace enginetest;

inline ca::DeviceDescription engineDeviceDescription() {
    return devicetest::device(std::string(kEngineDeviceUID), {2}, {2});
}

inline ca::HardwareConfiguration machineWithEngineDevice() {
    ca::HardwareConfiguration machine;
    machine.devices = {devicetest::builtInSpeaker(), engineDeviceDescription()};
    return machine;
}

// An engine stand-in whose preset requests are counted.
class CountingEngine final : public xpc::ProtocolApplicationEngine {
public:
    CountingEngine(std::shared_ptr<engine::StandinEngine> engine, std::atomic<int>& requests)
        : engine_(std::move(engine)), requests_(requests) {}
    void sendDataWithData(fnd::Data data) override { engine_->sendDataWithData(std::move(data)); }
    void setProcessPresetWithPreset(fnd::Data preset) override { engine_->setProcessPresetWithPreset(std::move(preset)); }
    void getProcessPresetWithPreset(xpc::PresetReply reply) override {
        ++requests_;
        engine_->getProcessPresetWithPreset(std::move(reply));
    }

private:
    std::shared_ptr<engine::StandinEngine> engine_;
    std::atomic<int>& requests_;
};

// Counts the engine messages of one name that reach it, on the connection's queue.
class CountingListener final : public IPCNotificationListener {
public:
    std::atomic<int> received{0};
    std::string associatedPluginID() const override { return {}; }
    void setAssociatedPluginID(std::string) override {}
    std::string associatedPresetID() const override { return {}; }
    void setAssociatedPresetID(std::string) override {}
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>&, const std::shared_ptr<IPCNotification>&) override {
        ++received;
        return {};
    }
};

class DelegateTest : public EngineTest {
protected:
    DelegateTest() : audio(machineWithEngineDevice()) {
        services.exported = [this](std::shared_ptr<engine::StandinEngine> engine) {
            return std::make_shared<CountingEngine>(std::move(engine), presetRequests);
        };
        delegate->engineServiceLauncher = services.launcher();
    }
    ~DelegateTest() override {
        delegate->engineConnection->invalidate();
        audio.server().flushNotifications();
        main.pump();
        setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
    }

    // The current engine link greeted and told the current preset is loaded.
    static bool linked() { return sharedEngineConnection()->connected && sharedEngineConnection()->presetLoaded; }
    // Lets every listener call of the device changes so far reach the main queue, then runs it.
    void settle() {
        audio.server().flushNotifications();
        main.pump();
    }

    std::atomic<int> presetRequests{0};
    devicetest::ScopedDataFolder data;
    ca::ScopedSimulatedAudioServer audio;
    StandinServices services;  // outlives the delegate's connections
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

}  // namespace delegatetest
