// Shared set-up of the notification suites: the engine fixture's globals and recording
// neighbours, an in-process engine stand-in running the current preset "Live", a simulated
// audio server with the outputs a test offers, a notification manager on a centre of the
// test's own, a status item that counts its flashes, and a main window whose visibility the
// test sets. The status item draws with Qt: the binary runs inside a QGuiApplication.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/NotificationManager.h"
#include "model/PresetFunctions.h"
#include "platform/appkit/UserNotificationCenter.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "shell/ShellNeighbours.h"
#include "shell/ShellNotificationManager.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestStatusItem.h"

namespace notificationtest {

// Outputs named as given, with UIDs "out0", "out1" …
inline ca::HardwareConfiguration outputsNamed(const std::vector<std::string>& names) {
    ca::HardwareConfiguration configuration;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto d = devicetest::device("out" + std::to_string(i), {}, {2});
        d.name = names[i];
        configuration.devices.push_back(d);
    }
    configuration.defaultOutputUID = "out0";
    return configuration;
}

// The device monitor's offer of an output.
inline UserNotification deviceOffer(const std::string& name) {
    UserNotification n;
    n.title = name + " Detected";
    n.informativeText = "New Audio Output " + name + " Detected";
    n.actionButtonTitle = "Switch";
    n.hasActionButton = true;
    n.privateValues.emplace(kShowsButtonsKey, true);
    return n;
}

class NotificationTest : public enginetest::EngineTest {
protected:
    explicit NotificationTest(const std::vector<std::string>& outputNames = {"Desk Speakers"})
        : audio(outputsNamed(outputNames)) {
        status.item->highlightChanged = [this](bool on) { flashes += on ? 1 : 0; };
        mainWindow.present = true;
        manager = ShellNotificationManager::make(center);
        setNotificationManager(manager);
        sharedEngineConnection()->setNumberOfRecorders(0);
    }
    ~NotificationTest() override {
        main.pump();
        sharedEngineConnection()->setNumberOfRecorders(0);
    }

    // Starts the engine stand-in running the current preset "Live" on the built-in output.
    void runLive() {
        link = std::make_unique<enginetest::StandinLink>();
        live = listed("live", "Live");
        live->associatedOutputUID = "builtin";
        live->associatedOutputName = "Built-in Output";
        currentPreset() = live;
        currentPresetID() = live->id;
        sharedEngineConnection()->sendPresetToEngine(live);
        ASSERT_TRUE(enginetest::pumpUntil(main, [] { return sharedEngineConnection()->presetLoaded.load(); }));
        neighbours.calls.clear();
    }
    // The preset the engine runs now.
    std::shared_ptr<PresetStruct> enginePreset() {
        return fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(link->standin().currentPreset());
    }
    // Waits until the engine runs the current preset on the output.
    bool switchedTo(const std::string& uid) {
        return enginetest::pumpUntil(main, [&] {
            const auto running = enginePreset();
            return running && running->associatedOutputUID == uid && currentPreset()->associatedOutputUID == uid &&
                   sharedEngineConnection()->presetLoaded;
        });
    }
    // Lets every fetch of the engine's preset asked for so far come back: the engine answers in
    // order, so once a fetch asked now has come back, the earlier ones have.
    void settleEngine() {
        bool back = false;
        sharedEngineConnection()->fetchEnginePreset(false, [&] { back = true; });
        ASSERT_TRUE(enginetest::pumpUntil(main, [&] { return back; }));
    }
    // Whether switchTo ran with its notice.
    int noticesFor(const std::string& name) const {
        return static_cast<int>(std::count(neighbours.calls.begin(), neighbours.calls.end(), "notice " + name));
    }
    // The offer as the centre delivered it.
    UserNotification offer(const std::string& deviceUID, const std::string& name) {
        manager->offerDeviceSwitch(deviceOffer(name), deviceUID);
        return center.deliveredNotifications().back();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const auto& n : center.deliveredNotifications()) result.push_back(n.title);
        return result;
    }

    devicetest::ScopedDataFolder data;
    ca::ScopedSimulatedAudioServer audio;
    appkit::UserNotificationCenter center;
    std::shared_ptr<ShellNotificationManager> manager;
    std::unique_ptr<enginetest::StandinLink> link;
    std::shared_ptr<PresetStruct> live;
    vxtest::ScopedStatusItem status;
    int flashes = 0;  // the status item's highlight shown
    FakeMainWindow mainWindow;
    bool& windowVisible = mainWindow.visible;
};

}  // namespace notificationtest
