// Shared set-up of the device menu suites: a fresh home, a simulated audio server with a few
// hardware devices and the virtual device, the engine on an in-process recorder, a scripted menu
// and alert presenter, a main window of fake tables whose rows are fake chain rows, and a current
// preset with an audio-in stage, an audio-out stage and a splitter whose branch holds another
// audio-out stage.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceLookups.h"
#include "engine/EngineIPC.h"
#include "menus/AudioDeviceMenu.h"
#include "menus/MenusNeighbours.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/SubGraph.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtMainExecutor.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedMenuPresenter.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScopedHome.h"
#include "themes/BlankTextField.h"

namespace devmenutest {

// A chain row as the device menu meets it: a CustomButton with a title field, which keeps the
// menu its opening installs and counts its openings.
class FakeRow final : public QWidget, public CustomButton {
public:
    explicit FakeRow(const std::string& title, std::string pluginID = {}) {
        _title = title;
        associatedPluginID = std::move(pluginID);
        associatedPluginStorageID = "chain-" + associatedPluginID;
        resize(200, 24);
        field = new BlankTextField(QRect(0, 0, 200, 24), this);
        field->setStringValue(title);
    }
    BlankTextField* titleTextField() override { return field; }
    std::shared_ptr<appkit::Menu> viewMenu() const override { return menu; }
    void setViewMenu(std::shared_ptr<appkit::Menu> shown) override { menu = std::move(shown); }
    // The row's own menu, under the row.
    void openMenu(appkit::Button*) override {
        ++openings;
        menu->popUpMenuPositioningItem(menu->itemAtIndex(0), {0, 24}, this);
    }

    BlankTextField* field;
    std::shared_ptr<appkit::Menu> menu;
    int openings = 0;
};

inline ca::DeviceDescription device(std::string uid, std::string name, ca::UInt32 in, ca::UInt32 out) {
    ca::DeviceDescription d;
    d.uid = std::move(uid);
    d.manufacturer = "Maker";
    d.name = std::move(name);
    if (in > 0) d.input.streams = {in};
    if (out > 0) d.output.streams = {out};
    return d;
}

inline constexpr const char* kLongName = "Twenty-Four Char Monitor";  // 24 characters
inline constexpr const char* kSixteen = "Sixteen Chars Ok";            // exactly 16
// 18 characters, 12 of them flags of two code points each: cut on characters, never inside one.
inline const std::string kFlags = std::string("Mixer ") +
                                  "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA"
                                  "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA"
                                  "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA";

// The machine: outputs of 2, 6, 3 and 1 channels, names of 24 and 16 characters and one of
// flags, an interface with inputs, a microphone, the virtual device with `virtualChannels`
// each way and one of the application's aggregate devices.
inline ca::HardwareConfiguration hardware(ca::UInt32 virtualChannels = 2) {
    ca::HardwareConfiguration configuration;
    configuration.devices = {
        device("builtin", "Built-in Output", 0, 2),
        device("monitors", "Studio Monitors", 0, 6),
        device("odd", "Odd Box", 3, 3),
        device("mono", "Mono Speaker", 0, 1),
        device("long", kLongName, 0, 2),
        device("sixteen", kSixteen, 0, 2),
        device("flags", kFlags, 0, 2),
        device("mic", "Desk Mic", 2, 0),
        device(std::string(kEngineDeviceUID), "Voxtrel", virtualChannels, virtualChannels),
        device(std::string(kAggregateDeviceUIDPrefix) + ".1", "Voxtrel Aggregate", 2, 2),
    };
    configuration.defaultOutputUID = "builtin";
    return configuration;
}

// The item of the menu at the titles of its path.
inline std::shared_ptr<appkit::MenuItem> itemAt(const std::shared_ptr<appkit::Menu>& menu,
                                                const std::vector<std::string>& path) {
    std::shared_ptr<appkit::Menu> level = menu;
    std::shared_ptr<appkit::MenuItem> found;
    for (const auto& title : path) {
        found = level ? level->itemWithTitle(title) : nullptr;
        if (!found) return nullptr;
        level = found->submenu();
    }
    return found;
}

class DeviceMenuTest : public ::testing::Test {
protected:
    explicit DeviceMenuTest(ca::UInt32 virtualChannels = 2) : audio(hardware(virtualChannels)) {
        neighbours.window = true;
        makePreset();
    }
    ~DeviceMenuTest() override { mainQueue.pump(); }

    static std::shared_ptr<PluginSettings> stage(const std::string& id, subButtonType kind, int position) {
        auto s = PluginSettings::initWithEnabled(true, std::nullopt);
        s->id = id;
        s->subType = kind;
        s->pluginPosition = position;
        return s;
    }

    void makePreset() {
        preset = PresetStruct::initWithID("p1", "Preset One");
        preset->associatedOutputUID = "builtin";
        preset->associatedOutputName = "Built-in Output";
        preset->associatedChannelLayout = ChannelRouting::initWithRouting(std::nullopt);
        audioIn = stage("in1", subButtonType::audioInPlugin, 0);
        splitter = stage("split1", subButtonType::splitter, 1);
        audioOut = stage("out1", subButtonType::audioOut, 2);
        branchOut = stage("out2", subButtonType::audioOut, 0);
        splitter->subGraph->plugins = {branchOut};
        preset->plugins = {audioIn, splitter, audioOut};
        globalPresets() = {preset};
        currentPreset() = preset;
        currentPresetID() = "p1";
    }

    // A row in the effects table.
    std::shared_ptr<FakeRow> row(const std::string& title, const std::string& pluginID = {}) {
        auto r = std::make_shared<FakeRow>(title, pluginID);
        neighbours.effects->buttons.push_back(r);
        return r;
    }

    // A filled menu of that place, as a row makes it.
    static std::shared_ptr<AudioDeviceMenu> filled(AudioMenuType type, bool isInput, const std::string& pluginID = {}) {
        auto menu = AudioDeviceMenu::initWithPluginID(isInput, pluginID);
        menu->menuType = type;
        menu->menuWillOpen(*menu);
        return menu;
    }

    // What reached the engine since the last look: message types, and "preset" for a whole preset.
    // The acknowledgements of answered callbacks are left out.
    std::vector<std::string> engineCalls() {
        engine.newlySent();
        std::vector<std::string> seen;
        for (const auto& event : engine.service().events()) {
            if (auto message = enginetest::sentMessage(event)) {
                if (message->type.rfind("marker", 0) != 0 && message->type != "GUI.Callback") {
                    seen.push_back(message->type);
                }
            } else if (event.rfind("set ", 0) == 0) {
                seen.push_back("preset");
            }
        }
        std::vector<std::string> fresh(seen.begin() + static_cast<std::ptrdiff_t>(engineSeen_), seen.end());
        engineSeen_ = seen.size();
        return fresh;
    }

    // The engine answers the last "Preset.Load" it was sent.
    void answerPresetLoad() {
        std::optional<std::string> id;
        for (const auto& event : engine.service().events()) {
            if (auto message = enginetest::sentMessage(event); message && message->type == "Preset.Load") {
                id = message->callbackID;
            }
        }
        ASSERT_TRUE(id.has_value());
        engine.engine->receiveEngineData(enginetest::archivedMessage("Engine.Callback", id));
        mainQueue.pump();
    }

    vxtest::ScopedHome home;
    appkit::ScopedQtTestMainQueue mainQueue;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    ca::ScopedSimulatedAudioServer audio;
    enginetest::FakeEngineLink engine{{}, 5.0, true};
    enginetest::RecordingNeighbours neighbours;
    std::shared_ptr<appkit::ScriptedMenuPresenter> presenter = std::make_shared<appkit::ScriptedMenuPresenter>();
    appkit::ScopedMenuPresenter presenterScope{presenter};
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alertScope{alerts};

    std::shared_ptr<PresetStruct> preset;
    std::shared_ptr<PluginSettings> audioIn, splitter, audioOut, branchOut;

private:
    std::size_t engineSeen_ = 0;
};

}  // namespace devmenutest
