// What saving the settings reads from the subsystems above the model: the status item, the
// software updater, the themes, the main window and the device layer. Each installs its real
// source here when it exists; until then every entry gives the value the application starts
// with. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/MyMidiPacket.h"
#include "model/PresetStruct.h"

// The interface width's element selector for elementSize.
inline constexpr int kInterfaceWidthElement = 13;

// The main window as saving reads it.
struct MainMenuWindowSettings {
    // The raw containerType ("Effects", "Settings" or "Presets") of each container of
    // mainTableView.containerArray, in display order; none for a container without a type.
    std::vector<std::optional<std::string>> containerTypes;
    // The shortcutId and myMidiPacket of effectsContainer.globalBypassButton.
    std::string globalBypassShortcutId;
    std::shared_ptr<MyMidiPacket> globalBypassMidiPacket;
};

struct SettingsNeighbours {
    // statusItemManager.statusBarAnimationRate.
    std::function<double()> statusBarAnimationRate = [] { return 4.0; };
    // appUpdater.automaticallyChecksForUpdates.
    std::function<bool()> automaticallyChecksForUpdates = [] { return false; };
    // The size of an interface element in points; for kInterfaceWidthElement the interface
    // width rounded half away from zero. Until the themes exist, the stored "Interface Width"
    // (200 when missing) and 0 for every other element.
    std::function<double(int selector)> elementSize;
    // Writes the current theme into the "Themes" folder; nothing until the themes exist.
    std::function<void()> storeCurrentTheme = [] {};
    // The UID of getCurrentSystemDevice; empty until the device layer installs it
    // (installPresetDeviceServices).
    std::function<std::string()> getCurrentSystemDevice = [] { return std::string(); };
    // The UID of the preset's outputDevice; until the device layer installs its look-up
    // (installPresetDeviceServices), the preset's own associatedOutputUID.
    std::function<std::string(const PresetStruct&)> presetOutputDeviceUID = [](const PresetStruct& preset) {
        return preset.associatedOutputUID;
    };

    SettingsNeighbours();
};

// The one set of sources saving reads; tests put a fresh SettingsNeighbours in its place.
SettingsNeighbours& settingsNeighbours();
