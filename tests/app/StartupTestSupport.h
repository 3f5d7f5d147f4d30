// One launch of the application for the start-up tests: a home folder of its own (its path holds
// a blank, quotes, "$" and a backtick), the built bundle as the main bundle, a simulated audio
// server, an in-memory MIDI system, in-process engine stand-ins, launch modifiers set by the
// test, the real main window (its making noted as it is built), a catalogue update queue that
// holds its scans until the test runs them, and recording fakes for the notifications and what
// the driver check's success does. Several launches may follow one another in one test; each
// starts from the application's launch state, without a main window.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/Alerts.h"
#include "devices/DevicesNeighbours.h"
#include "devices/AudioDeviceList.h"
#include "devices/Debounce.h"
#include "devices/DeviceLookups.h"
#include "devices/NotificationManager.h"
#include "devices/OutputChoice.h"
#include "devices/PresetQueries.h"
#include "devices/VXDriverManager.h"
#include "model/AppValues.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/PresetFunctions.h"
#include "model/PresetMigrator.h"
#include "model/SettingsLoading.h"
#include "model/SettingsNeighbours.h"
#include "model/SettingsVariables.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "platform/shortcuts/ShortcutValidator.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shell/ShellNeighbours.h"
#include "shell/vxModelController.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "delegate/AppDelegate.h"
#include "shortcuts/MIDIListener.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/integration/IntegrationSupport.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScopedHome.h"
#include "themes/Globals.h"
#include "themes/ThemeServices.h"
#include "window/MainMenuWindow.h"
#include "window/WindowNeighbours.h"

namespace startuptest {

namespace fs = std::filesystem;
using namespace enginetest;

inline constexpr appkit::EventModifierFlags kShift = appkit::kEventModifierFlagShift;
inline constexpr appkit::EventModifierFlags kOption = appkit::kEventModifierFlagOption;
inline constexpr appkit::EventModifierFlags kCommand = appkit::kEventModifierFlagCommand;

// The virtual device, which keeps a volume curve written to it.
inline ca::DeviceDescription virtualDevice() {
    auto engine = devicetest::device(std::string(kEngineDeviceUID), {2}, {2});
    engine.customProperties = {{ca::kVoxtrelDevicePropertyVolumeCurve, fnd::Value(fnd::Array{})}};
    engine.output.volumes = {{0, 0.5f}};
    return engine;
}

// The built-in output (the default output) and the virtual device.
inline ca::HardwareConfiguration standardMachine() {
    ca::HardwareConfiguration machine;
    machine.devices = {devicetest::builtInSpeaker(), virtualDevice()};
    return machine;
}

// Posts are recorded as "<title> / <text> / <action> (<seconds> s)".
class RecordingNotifications final : public NotificationManager {
public:
    std::vector<std::string> shown;
    void post(const std::string& title, const std::optional<std::string>& text,
              const std::optional<std::string>& actionTitle, double seconds, std::function<void()>) override {
        shown.push_back(title + " / " + text.value_or("none") + " / " + actionTitle.value_or("none") + " (" +
                        std::to_string(static_cast<int>(seconds)) + " s)");
    }
};

// The catalogue's update queue as start-up uses it: a block put on it (a scan) waits until the
// test runs it; `queued` is called as each comes.
class HeldQueue final : public fnd::DispatchQueue {
public:
    HeldQueue() : fnd::DispatchQueue(kAudioUnitUpdateQueueLabel) {}
    void async(fnd::Block block) override {
        ++count;
        if (queued) queued();
        waiting_.push_back(std::move(block));
    }
    bool isCurrent() const override { return running_; }
    // Runs every block that waits, here, in order.
    void run() {
        running_ = true;
        while (!waiting_.empty()) {
            auto block = std::move(waiting_.front());
            waiting_.erase(waiting_.begin());
            block();
        }
        running_ = false;
    }

    std::function<void()> queued;
    int count = 0;  // blocks put on the queue

private:
    std::vector<fnd::Block> waiting_;
    bool running_ = false;
};

// The names of the units, in order, or "none".
inline std::string unitNames(const std::vector<CustomAVComponent>& units) {
    std::string names;
    for (const auto& unit : units) names += (names.empty() ? "" : ", ") + unit.name;
    return names.empty() ? "none" : names;
}

// What start-up switches on outside the application's state (ScopedAppState): the shortcut
// validator, debug logging and the data folder's paths, as at launch.
inline void resetUnheldLaunchServices() {
    shortcuts::ShortcutValidator::shared().allowAnyShortcutWithOptionModifier = false;
    setDebugLogEnabled(false);
    resetDataFolderValuesForTesting();
}

// The same and the services start-up installs through setters, as at launch: where a launch
// begins, before its own ScopedAppState notes the state to give back.
inline void resetLaunchServices() {
    resetUnheldLaunchServices();
    appkit::setModifierFlagsSource({});
    devicesNeighbours() = DevicesNeighbours{};
    setNotificationManager(nullptr);
    setStatusItemManager(nullptr);
    statusItem() = std::make_shared<appkit::NullStatusBarItem>();
}

class Launch {
public:
    // A later launch can share an earlier one's home folder.
    explicit Launch(const ca::HardwareConfiguration& hardware = standardMachine(),
                    ca::ScopedSimulatedAudioServer::PlugIns plugIns = ca::ScopedSimulatedAudioServer::PlugIns::None,
                    std::shared_ptr<vxtest::ScopedHome> sharedHome = std::make_shared<vxtest::ScopedHome>())
        : home(std::move(sharedHome)),
          previousBundle_(fnd::Bundle::main().bundlePath()), audio(prepare(hardware, plugIns), plugIns) {
        tray->available = true;
        statusItem() = tray;
        midi = std::make_shared<coremidi::InMemoryMidiSystem>();
        installMidiListener(midi);
        installPresetDeviceServices();
        installThemeServices();
        setNotificationManager(notifications);
        appkit::setModifierFlagsSource([this] { return modifiers; });
        // The main window asks for its effects menu while it is being built.
        windowNeighbours().attachEffectsAddMenu = [this](EffectViewContainer&) {
            calls.push_back(defaultsLoaded() ? "window after loadDefaults" : "window");
        };
        // What the driver check's success finds: MIDI started and the engine never contacted.
        devicesNeighbours().driverReady = [this] {
            calls.push_back("driver ready; MIDI ports " + std::to_string(midiListener().namedPorts.size()) +
                            "; engines " + std::to_string(services.launches()));
            if (connectWhenReady) delegate->driverReady();
        };
        delegate = std::make_shared<AppDelegate>();
        delegate->engineServiceLauncher = services.launcher();
        // The scan is queued right after the stored catalogue was read.
        audioUnitUpdates->queued = [this] {
            calls.push_back("stored audio units: " + unitNames(installedAudioUnits()));
            if (onScanQueued) onScanQueued();
        };
        delegate->audioUnitUpdateQueue = audioUnitUpdates;
    }
    ~Launch() {
        delegate->engineConnection->invalidate();
        audio.server().flushNotifications();
        setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
        delegate.reset();
        fnd::Bundle::setMainBundlePath(previousBundle_);
        resetUnheldLaunchServices();
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // The units as the settings store them ("Plugin List"): the catalogue start-up reads first.
    static void storeAudioUnits(const std::vector<CustomAVComponent>& units) {
        fnd::Dictionary list;
        for (const auto& unit : units) {
            const auto& d = unit.audioComponentDescription;
            list[unit.name + "/" + unit.manufacturerName] = fnd::Dictionary{
                {"manufacturer", unit.manufacturerName}, {"name", unit.name},
                {"componentType", d.componentType}, {"componentSubType", d.componentSubType},
                {"componentManufacturer", d.componentManufacturer}, {"componentFlags", d.componentFlags},
                {"componentFlagsMask", d.componentFlagsMask}};
        }
        sharedDefaults().set("Plugin List", fnd::Value(std::move(list)), false);
    }
    // The scans start-up queued; running them publishes what they found on the main queue.
    int scans() const { return audioUnitUpdates->count; }
    void runScans() { audioUnitUpdates->run(); }

    // The first phase, then the second (which runs the third).
    bool init() { return delegate->init(); }
    void finishLaunching() { delegate->applicationDidFinishLaunching(); }
    void run() {
        ASSERT_TRUE(init());
        finishLaunching();
    }

    static fs::path dataFolder() { return libraryURL() / "Voxtrel"; }
    static fs::path presetsFolder() { return libraryURL() / presetsFolderPath(); }
    static fs::path settingsFile() { return dataFolder() / "Settings" / "Voxtrel Defaults.plist"; }
    // Writes a preset file into the presets folder.
    static void storePreset(const std::shared_ptr<PresetStruct>& preset) { storePresetToDisk(preset, presetsFolderPath()); }
    static std::shared_ptr<PresetStruct> presetNamed(const std::string& name) {
        auto preset = PresetStruct::initWithID(md5Hex(name), name);
        preset->associatedOutputUID = "builtin";
        return preset;
    }
    static std::vector<std::string> presetNames() {
        std::vector<std::string> names;
        for (const auto& preset : allPresetStructs()) names.push_back(preset->name);
        return names;
    }

    std::shared_ptr<vxtest::ScopedHome> home;
    appkit::EventModifierFlags modifiers = 0;
    bool connectWhenReady = false;
    std::vector<std::string> calls;
    std::shared_ptr<HeldQueue> audioUnitUpdates = std::make_shared<HeldQueue>();
    // Called when the scan is queued, after its line was written.
    std::function<void()> onScanQueued;
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<coremidi::InMemoryMidiSystem> midi;
    // The status item, in a tray unless the test takes it away.
    std::shared_ptr<appkit::NullStatusBarItem> tray = std::make_shared<appkit::NullStatusBarItem>();

private:
    // Runs before the audio server is made: the launch state, the bundle, and, unless the server
    // loads its plug-ins, the plug-in of the bundle's version recorded as installed (its device
    // is then part of the hardware).
    const ca::HardwareConfiguration& prepare(const ca::HardwareConfiguration& hardware,
                                             ca::ScopedSimulatedAudioServer::PlugIns plugIns) {
        resetLaunchServices();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
        if (plugIns == ca::ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder) return hardware;
        const fs::path info = ca::audioServerPlugInFolder() / "Voxtrel Driver.driver" / "Contents";
        fs::create_directories(info);
        fs::copy_file(bundledDriverPath() / "Contents" / "Info.plist", info / "Info.plist",
                      fs::copy_options::overwrite_existing);
        return hardware;
    }

    integration::ScopedRuntimeFolder runtime_;  // where a loaded plug-in registers its engine link
    fs::path previousBundle_;

public:
    ca::ScopedSimulatedAudioServer audio;
    StandinServices services;  // outlives the delegate's connections
    std::shared_ptr<AppDelegate> delegate;

private:
    // What this launch changes in the application's state goes with it, so the next launch
    // finds the test's state as it was before. Last, so that the window start-up made goes
    // first, while the audio server and the engine stand-ins are still there.
    vxtest::ScopedAppState appState_;
};

}  // namespace startuptest
