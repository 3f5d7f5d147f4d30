// Shared set-up of the preferences menu suites: a fresh home and Library folder, a small
// application bundle of its own (two shipped themes, the relaunch program), an empty settings
// store with a real preset current, MIDI sources in memory, a simulated audio server with the
// virtual device, the engine on an in-process recorder, a scripted menu presenter and alert
// presenter, a status item whose highlight is recorded, and neighbours that record what the
// menu asks of them.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/DeviceLookups.h"
#include "engine/EngineIPC.h"
#include "menus/MenusNeighbours.h"
#include "menus/PreferencesPopUp.h"
#include "model/Defaults.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/SettingsVariables.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/appkit/Window.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedMenuPresenter.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "shell/SoftwareUpdate.h"
#include "shell/ShellNeighbours.h"
#include "shortcuts/MIDIListener.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScopedHome.h"
#include "tests/support/TestStatusItem.h"
#include "themes/Globals.h"
#include "themes/VolumeCurveView.h"
#include "window/WindowNeighbours.h"

namespace prefstest {

namespace fs = std::filesystem;

inline void writePlist(const fs::path& path, const fnd::Value& value) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(fnd::writeFileAtomically(path, *fnd::writeXMLPropertyList(value)), std::nullopt);
}

// A bundle as the build makes one, with only what the menu reads: its Info dictionary, an
// executable, the shipped themes "Modern" and "Classic" (and a hidden file) and "relaunch".
inline fs::path makeBundle(const fs::path& folder) {
    const fs::path bundle = folder / "Voxtrel.app";
    writePlist(bundle / "Contents" / "Info.plist",
               fnd::Dictionary{{"CFBundleName", "Voxtrel"},
                               {"CFBundleIdentifier", "com.quillmere.voxtrelV2"},
                               {"CFBundleExecutable", "Voxtrel"}});
    fs::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "MacOS" / "Voxtrel") << "#!/bin/sh\n";
    const fs::path resources = bundle / "Contents" / "Resources";
    for (const char* theme : {"Modern.plist", "Classic.plist", ".Hidden.plist"}) {
        writePlist(resources / "Themes" / theme, fnd::Dictionary{});
    }
    std::ofstream(resources / "relaunch") << "#!/bin/sh\n";
    // The images the volume-curve editor draws with, from the built bundle.
    for (const auto& entry : fs::directory_iterator(fs::path(VX_BUNDLE_DIR) / "Contents" / "Resources")) {
        if (entry.path().extension() == ".png") fs::copy_file(entry.path(), resources / entry.path().filename());
    }
    return bundle;
}

// An item of a rendered menu by the titles of its path.
inline const appkit::RenderedItem* find(const std::vector<appkit::RenderedItem>& items,
                                        const std::vector<std::string>& path) {
    return appkit::findRenderedItem(items, path);
}

// The volume-curve editor among the widget's descendants (it is no QObject class of its own, so
// findChild would take any widget for it).
inline VolumeCurveView* curveIn(const QWidget& widget) {
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        if (auto* curve = dynamic_cast<VolumeCurveView*>(child)) return curve;
    }
    return nullptr;
}

inline std::vector<std::string> titles(const std::vector<appkit::RenderedItem>& items) {
    return appkit::RenderedMenu{"", 0, items}.titles();
}

// The titles of the ticked items.
inline std::vector<std::string> ticked(const std::vector<appkit::RenderedItem>& items) {
    std::vector<std::string> on;
    for (const auto& item : items) {
        if (item.state == appkit::ControlStateValue::on) on.push_back(item.title);
    }
    return on;
}

class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest() {
        fnd::Bundle::setMainBundlePath(makeBundle(home.path()));
        resetDataFolderValuesForTesting();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(name)) savedEnvironment_[name] = value;
            unsetenv(name);
        }
        settingsNeighbours().syncDefaultsWithEngine = [this] { ++syncs; };
        currentPreset() = PresetStruct::initWithID("p1", "Preset One");  // settings reach the engine only then
        currentPresetID() = "p1";
        globalPresets().push_back(currentPreset());
        installMidiListener(midi);
        installNeighbours();
        for (const char* selector : {"quitApp:", "createNewTheme", "openThemModificationPanel", "deleteTheme"}) {
            appkit::setApplicationAction(selector, [this, selector](const auto&) { calls.push_back(selector); });
        }
    }
    ~PreferencesTest() override {
        for (const char* selector : {"quitApp:", "createNewTheme", "openThemModificationPanel", "deleteTheme"}) {
            appkit::setApplicationAction(selector, nullptr);
        }
        for (const auto& [name, value] : savedEnvironment_) setenv(name.c_str(), value.c_str(), 1);
        resetDataFolderValuesForTesting();
    }

    // Every call made to the neighbours and the main window, and the status item's highlight.
    void installNeighbours() {
        auto& n = menusNeighbours();
        window.log = &calls;
        window.present = true;
        status.item->highlightChanged = [this](bool on) { calls.push_back(on ? "highlight" : "unhighlight"); };
        windowNeighbours().closeThemeEditor = [this] { calls.push_back("closeThemeEditor"); };
        n.setupUpdater = [this] { calls.push_back("setupUpdater"); };
    }

    // Opens a new status menu and closes it again; the menu as it showed.
    std::vector<appkit::RenderedItem> open() {
        presenter->dismiss();
        popUpPreferencesMenu(kStatusItemMenuTitle, {10, 10});
        return presenter->shown().back().rendered.items;
    }
    // Opens a new status menu and chooses the item at the path.
    void choose(std::vector<std::string> path) {
        presenter->choose(std::move(path));
        popUpPreferencesMenu(kStatusItemMenuTitle, {10, 10});
    }
    const appkit::RenderedItem& item(const std::vector<std::string>& path) {
        rendered_ = open();
        const auto* found = find(rendered_, path);
        if (found == nullptr) throw std::runtime_error("no item " + path.back());
        return *found;
    }
    bool isTicked(const std::vector<std::string>& path) { return item(path).state == appkit::ControlStateValue::on; }

    std::optional<fnd::Value> stored(const std::string& key) { return sharedDefaults().value(key); }
    // "Status Image Text" stored as the raw values, and as the status item reads it.
    static void storeStatusText(const std::vector<std::string>& components) {
        fnd::Array list;
        for (const auto& component : components) list.emplace_back(component);
        sharedDefaults().defaults["Status Image Text"] = fnd::Value(std::move(list));
    }
    static std::vector<std::string> statusText() {
        std::vector<std::string> components;
        for (const auto part : statusItemManager().statusImageText()) components.emplace_back(rawValue(part));
        return components;
    }
    fs::path settingsFile() { return fs::path(supportFolderPath()) / "Settings" / "Voxtrel Defaults.plist"; }

    // Pumps the main queue until the condition holds (another thread delivers); false after a bound.
    template <class Condition>
    bool pumpUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            mainQueue.pump();
            std::this_thread::yield();
        }
        return true;
    }

    vxtest::ScopedHome home;  // first: the bundle and every folder live in it
    appkit::ScopedQtTestMainQueue mainQueue;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    std::shared_ptr<coremidi::InMemoryMidiSystem> midi = std::make_shared<coremidi::InMemoryMidiSystem>();
    std::shared_ptr<appkit::ScriptedMenuPresenter> presenter = std::make_shared<appkit::ScriptedMenuPresenter>();
    appkit::ScopedMenuPresenter presenterScope{presenter};
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alertScope{alerts};

    int syncs = 0;  // settings handed to the engine
    std::vector<std::string> calls;
    FakeMainWindow window;  // closed; its operations go into calls
    vxtest::ScopedStatusItem status;

private:
    std::map<std::string, std::string> savedEnvironment_;
    std::vector<appkit::RenderedItem> rendered_;
};

// The hardware: a built-in output and the virtual device with four channels each way.
inline ca::HardwareConfiguration hardwareWithVirtualDevice(ca::UInt32 channels = 4) {
    ca::DeviceDescription builtIn;
    builtIn.uid = "builtin";
    builtIn.manufacturer = "Apple Inc.";
    builtIn.name = "Built-in Output";
    builtIn.output.streams = {2};
    ca::DeviceDescription engine;
    engine.uid = std::string(kEngineDeviceUID);
    engine.manufacturer = "Quillmere";
    engine.name = "Voxtrel";
    engine.input.streams = {channels};
    engine.output.streams = {channels};
    engine.customProperties = {{ca::kVoxtrelDevicePropertyChannelCount, fnd::Value(channels)}};
    ca::HardwareConfiguration configuration;
    configuration.devices = {builtIn, engine};
    return configuration;
}

}  // namespace prefstest
