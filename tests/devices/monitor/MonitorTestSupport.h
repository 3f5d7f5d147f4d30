// Shared set-up of the device-monitor and removal suites: the engine fixture's globals and
// recording neighbours, a fresh data folder, a simulated audio server, a recorder in place of
// switchTo and a recording notification manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceMonitor.h"
#include "devices/NotificationManager.h"
#include "devices/PresetSwitching.h"
#include "model/PresetManager.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

namespace monitortest {

struct Switch {
    std::string presetID;
    bool showNotice;
    bool keepEngineCopy;
    bool operator==(const Switch&) const = default;
};

class RecordingNotificationManager final : public NotificationManager {
public:
    struct Offer {
        UserNotification notification;
        std::string deviceUID;
    };
    void offerDeviceSwitch(const UserNotification& notification, const std::string& deviceUID) override {
        offers.push_back({notification, deviceUID});
    }
    std::vector<Offer> offers;
};

inline ca::DeviceDescription output(const std::string& uid, std::optional<ca::UInt32> dataSource = std::nullopt) {
    auto d = devicetest::device(uid, {}, {2});
    d.output.dataSource = dataSource;
    return d;
}

class MonitorTest : public enginetest::EngineTest {
protected:
    explicit MonitorTest(ca::HardwareConfiguration hardware = {})
        : audio(std::move(hardware)), notifications(std::make_shared<RecordingNotificationManager>()) {
        switchToAction() = [this](const std::shared_ptr<PresetStruct>& preset, bool showNotice, bool keepEngineCopy) {
            switches.push_back({preset->id, showNotice, keepEngineCopy});
            if (onSwitch) onSwitch(preset);
        };
        setNotificationManager(notifications);
        knownOutputDevices().refreshDevices(true);
        sharedEngineConnection()->setNumberOfRecorders(0);
    }
    ~MonitorTest() override {
        audio.server().flushNotifications();
        main.pump();
        sharedEngineConnection()->setNumberOfRecorders(0);
    }

    // A preset in the global list bound to an output.
    std::shared_ptr<PresetStruct> bound(const std::string& id, const std::string& outputUID, bool autoLoad = false) {
        auto preset = listed(id, id);
        preset->associatedOutputUID = outputUID;
        preset->autoLoadWithDevice = autoLoad;
        return preset;
    }

    // Lets every listener call of the changes so far reach the main queue, then runs it.
    void settle() {
        audio.server().flushNotifications();
        main.pump();
    }

    devicetest::ScopedDataFolder data;
    ca::ScopedSimulatedAudioServer audio;
    std::shared_ptr<RecordingNotificationManager> notifications;
    std::vector<Switch> switches;
    std::function<void(const std::shared_ptr<PresetStruct>&)> onSwitch;
};

}  // namespace monitortest
