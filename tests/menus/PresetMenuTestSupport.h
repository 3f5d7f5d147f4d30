// Shared set-up of the preset menu suites: a fresh Library folder, three presets with a fake row
// each in a real presets container, a simulated audio server with an output and the virtual device,
// MIDI sources in memory, the engine on an in-process recorder, scripted menus, alerts and
// panels, and neighbours that drive the fake rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceLookups.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/RegistryUpdate.h"
#include "buttons/ShortcutTableButton.h"
#include "menus/MenusNeighbours.h"
#include "menus/PresetPopup.h"
#include "model/AppValues.h"
#include "model/CustomTableView.h"
#include "model/Defaults.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/QtMainExecutor.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedMenuPresenter.h"
#include "tests/support/ScriptedPanelPresenter.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "platform/foundation/Files.h"
#include "shell/ShellNeighbours.h"
#include "shortcuts/MIDIListener.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScopedHome.h"
#include "platform/foundation/Paths.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "themes/BlankTextField.h"
#include "themes/ElementSizes.h"
#include "tests/support/FakeMainWindow.h"
#include "themes/Globals.h"
#include "window/CustomContainer.h"

namespace presetmenutest {

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

inline constexpr ca::UInt32 kDataSource = 0x6973706b;  // 'ispk'

// A preset button as the menu meets it: the base the model holds, with what the menus read and
// drive of a row recorded.
class FakePresetRow final : public CustomButton {
public:
    class Listener final : public ShortcutListener {
    public:
        explicit Listener(FakePresetRow& row) : row_(row) {}
        std::string shortcutId() const override { return row_.id; }
        void shortcutTriggered() override { ++row_.fired; }

    private:
        FakePresetRow& row_;
    };

    std::string id;  // the shortcut id
    std::shared_ptr<ShortcutNotification> binding;
    std::shared_ptr<MyMidiPacket> packet;
    std::shared_ptr<appkit::Menu> rowMenu;  // installed by the opening, as the button does
    bool canPulse = false;
    int fired = 0;
    int shortcutLabelUpdates = 0;
    int highlightFeedbacks = 0;
    const std::shared_ptr<Listener> listener = std::make_shared<Listener>(*this);
    BlankTextField field;

    BlankTextField* titleTextField() override { return &field; }
    std::string shortcutId() const override { return id; }
    std::shared_ptr<ShortcutListener> shortcutListener() const override { return listener; }
    std::shared_ptr<ShortcutNotification> shortcutBinding() const override { return binding; }
    void setShortcutBinding(std::shared_ptr<ShortcutNotification> b) override { binding = std::move(b); }
    void setMidiPacket(std::shared_ptr<MyMidiPacket> p) override { packet = std::move(p); }
    void startPulse() override { canPulse = true; }
    bool getCanPulse() const override { return canPulse; }
    void setCanPulse(bool pulse) override { canPulse = pulse; }
    void updateShortcutLabel() override { ++shortcutLabelUpdates; }
    void sendHighlightFeedback() override { ++highlightFeedbacks; }
    std::shared_ptr<appkit::Menu> viewMenu() const override { return rowMenu; }
    void setViewMenu(std::shared_ptr<appkit::Menu> menu) override { rowMenu = std::move(menu); }
    void removeMenuTrackingObservers() override { ++menuObservationsEnded; }
    int menuObservationsEnded = 0;
};

inline FakePresetRow* asRow(const std::shared_ptr<CustomButton>& button) { return dynamic_cast<FakePresetRow*>(button.get()); }

// An item of a rendered menu by the titles of its path.
inline const appkit::RenderedItem* find(const std::vector<appkit::RenderedItem>& items, const Titles& path) {
    return appkit::findRenderedItem(items, path);
}

inline Titles ticked(const std::vector<appkit::RenderedItem>& items) {
    Titles on;
    for (const auto& item : items) {
        if (item.state == appkit::ControlStateValue::on) on.push_back(item.title);
    }
    return on;
}

// An output with a data source, and the virtual device at the rate given.
inline ca::HardwareConfiguration hardware(std::optional<double> virtualDeviceRate) {
    ca::DeviceDescription speakers;
    speakers.uid = "speakers";
    speakers.name = "Desk Speakers";
    speakers.output.streams = {2};
    speakers.output.dataSource = kDataSource;
    ca::HardwareConfiguration configuration;
    configuration.devices = {speakers};
    if (virtualDeviceRate) {
        ca::DeviceDescription engine;
        engine.uid = std::string(kEngineDeviceUID);
        engine.name = "Voxtrel";
        engine.input.streams = {2};
        engine.output.streams = {2};
        engine.nominalSampleRate = *virtualDeviceRate;
        configuration.devices.push_back(engine);
    }
    return configuration;
}

class PresetMenuTest : public ::testing::Test {
protected:
    PresetMenuTest() {
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);  // the container's glyphs
        resetDataFolderValuesForTesting();
        sharedDefaults().defaults["Interface Width"] = 200;
        presetsContainer = std::make_unique<CustomContainer>(appkit::Rect{0, 0, 200, 300});
        mainWindow.presets = presetsContainer->tableView;
        mainWindow.present = true;
        installPresetDeviceServices();
        installShortcutRegistryUpdate();
        installMidiListener(midi);
        for (const char* name : {"Alpha", "Beta", "Gamma"}) addPreset(name);
        currentPreset() = globalPresets().front();
        currentPresetID() = currentPreset()->id;
        installNeighbours();
    }
    ~PresetMenuTest() override {
        presetsContainer.reset();
        resetDataFolderValuesForTesting();
        fnd::Bundle::setMainBundlePath(previousBundle_);
    }

    // A preset on the speakers, stored, with a row in the presets container.
    std::shared_ptr<PresetStruct> addPreset(const std::string& name) {
        auto preset = PresetStruct::initWithID(name + "-id", name);
        preset->associatedOutputUID = "speakers";
        preset->position = static_cast<std::int64_t>(globalPresets().size());
        globalPresets().push_back(preset);
        storePresetToDisk(preset, presetsFolderPath());
        auto row = std::make_shared<FakePresetRow>();
        row->associatedPresetID = preset->id;
        row->_title = name;
        row->id = preset->shortcuts->mainButtonID;
        rows().push_back(row);
        return preset;
    }
    std::shared_ptr<PresetStruct> preset(const std::string& name) {
        for (const auto& p : globalPresets())
            if (p->name == name) return p;
        return nullptr;
    }
    FakePresetRow& row(const std::string& name) {
        for (const auto& r : rows())
            if (r && r->_title == name) return *asRow(r);
        throw std::runtime_error("no row " + name);
    }
    std::shared_ptr<CustomButton> rowPointer(const std::string& name) {
        for (const auto& r : rows())
            if (r && r->_title == name) return r;
        return nullptr;
    }

    void installNeighbours() {
        auto& presetRows = presetButtonNeighbours();
        presetRows.makePresetButton = [] { return std::make_shared<FakePresetRow>(); };
    }

    // The recorder row that stands in a row's place in a table of the window; none when none does.
    static std::shared_ptr<ShortcutTableButton> recorder() {
        for (const auto& button : buttonsOfTables(mainWindowTables())) {
            if (auto row = std::dynamic_pointer_cast<ShortcutTableButton>(button)) return row;
        }
        return nullptr;
    }
    // The recorder takes a key combination (none: the user cleared it), as a key press makes it.
    static void record(const std::optional<shortcuts::KeyCombination>& value) {
        auto* view = recorder()->recorder();
        ASSERT_NE(view, nullptr);
        view->setShortcutValue(value);
        if (auto change = view->shortcutValueChange) change(*view);
    }

    // A new menu for the preset's row, installed as the row's menu as the button does.
    std::shared_ptr<PresetPopup> menuFor(const std::string& name) {
        auto button = rowPointer(name);
        auto menu = presetPopupForButton(button, 180);
        if (auto* r = asRow(button)) r->rowMenu = menu;
        return menu;
    }
    // Opens the preset's menu and dismisses it; the menu as it showed.
    appkit::RenderedMenu open(const std::string& name) {
        presenter->dismiss();
        menuFor(name)->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        return presenter->shown().back().rendered;
    }
    // Opens the preset's menu and chooses the item at the path; the menu chosen from.
    std::shared_ptr<PresetPopup> choose(const std::string& name, Titles path) {
        presenter->choose(std::move(path));
        auto menu = menuFor(name);
        menu->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        mainQueue.pump();
        return menu;
    }

    // The engine messages sent since the last look, by type; "preset" for a whole preset.
    Titles engineCalls() {
        Titles seen;
        for (const auto& message : engine.newlySent()) seen.push_back(message->type);
        return seen;
    }

    fs::path presetFile(const std::string& name) { return fs::path(libraryPath()) / presetsFolderPath() / (name + ".plist"); }
    fnd::Dictionary options(const fs::path& file) {
        const auto value = fnd::readPropertyListFile(file);
        const auto* root = value ? value->dictionary() : nullptr;
        const auto found = root ? root->find("Options") : fnd::Dictionary::const_iterator();
        if (!root || found == root->end() || !found->second.dictionary()) return {};
        return *found->second.dictionary();
    }

    vxtest::ScopedHome home;  // first: every folder lives in it
    appkit::ScopedQtTestMainQueue mainQueue;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    ca::ScopedSimulatedAudioServer audio{hardware(48000)};
    std::shared_ptr<coremidi::InMemoryMidiSystem> midi = std::make_shared<coremidi::InMemoryMidiSystem>();
    enginetest::FakeEngineLink engine{{}, 5.0, true};
    std::shared_ptr<appkit::ScriptedMenuPresenter> presenter = std::make_shared<appkit::ScriptedMenuPresenter>();
    appkit::ScopedMenuPresenter presenterScope{presenter};
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<appkit::ScriptedPanelPresenter> panels = std::make_shared<appkit::ScriptedPanelPresenter>();
    appkit::ScopedPanelPresenter panelScope{panels};

    // The main window's presets container; its table's rows are the presets' rows.
    std::unique_ptr<CustomContainer> presetsContainer;
    int windowReloads = 0;
    // The main window, showing presetsContainer's table (and the tables a test adds); the model
    // controller rebuilds it through reloadMainMenu: a forced refresh always does.
    class Window final : public FakeMainWindow {
    public:
        explicit Window(int& reloads) : reloads_(reloads) {}
        void reloadMainMenu() override { ++reloads_; }
        // As the window does: every row takes its binding anew.
        void relinkButtons() override {
            if (!presets) return;
            for (const auto& button : presets->containerButtons) {
                if (auto* r = asRow(button)) r->binding = shortcutManager().attachListener(r->listener, r->id);
            }
        }

    private:
        int& reloads_;
    };
    Window mainWindow{windowReloads};
    std::vector<std::shared_ptr<CustomButton>>& rows() { return presetsContainer->tableView->containerButtons; }

private:
    fs::path previousBundle_;
};

}  // namespace presetmenutest
