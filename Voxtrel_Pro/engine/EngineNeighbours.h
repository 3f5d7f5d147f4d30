// What the engine connection asks of the subsystems above it: the main window with its
// containers, tables and buttons, the status item, the notification manager, the model
// controller, the fonts and the device layer's unit texts. Each installs its real
// operation here when it exists; until then there is no main window and every entry does
// nothing. Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/CustomButton.h"
#include "model/CustomTableView.h"
#include "model/PresetStruct.h"

using ButtonList = std::vector<std::shared_ptr<CustomButton>>;

struct EngineNeighbours {
    // rebuildTableFromPreset; the table may be null.
    std::function<void(const std::shared_ptr<PresetStruct>&, const std::shared_ptr<CustomTableView>&)> rebuildTableFromPreset =
        [](const std::shared_ptr<PresetStruct>&, const std::shared_ptr<CustomTableView>&) {};
    // vxModelController.refresh of modelController.
    std::function<void(bool force)> refresh = [](bool) {};
    // update of sharedAudioDeviceMenu, when the device list changed.
    std::function<void()> updateSharedAudioDeviceMenu = [] {};
    // showPresetLoadingNotice of notificationManager.
    std::function<void(const std::string& presetName)> showPresetLoadingNotice = [](const std::string&) {};
    // updateStatusSampleRate of the status item.
    std::function<void()> updateStatusSampleRate = [] {};
    // Closes the shared ToolTip popover, if one is open, and forgets it.
    std::function<void()> closeToolTip = [] {};

    // Whether the system has a font of that name.
    std::function<bool(const std::string& fontName)> fontIsAvailable = [](const std::string&) { return false; };
    // The localised unit abbreviations unitDecibels, unitMilliseconds and unitSamples of the
    // device layer, which the engine cannot reach itself; empty until installed.
    std::function<std::string()> unitDecibels = [] { return std::string(); };
    std::function<std::string()> unitMilliseconds = [] { return std::string(); };
    std::function<std::string()> unitSamples = [] { return std::string(); };
};

// The one set of neighbours the engine connection calls; tests put a fresh one in its place.
EngineNeighbours& engineNeighbours();
