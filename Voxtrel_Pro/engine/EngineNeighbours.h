// What the engine connection asks of the subsystems above it: the main window with its
// containers, tables and buttons, the status item, the notification manager, the model
// controller, the fonts and the device layer's engine device rate. Each installs its real
// operation here when it exists; until then there is no main window and every entry does
// nothing. Main queue only, but for the engine device's rate (below).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/CustomButton.h"
#include "model/CustomTableView.h"
#include "model/Hook.h"
#include "model/PresetStruct.h"

using ButtonList = std::vector<std::shared_ptr<CustomButton>>;

struct EngineNeighbours {
    // rebuildTableFromPreset; the table may be null.
    Hook<void(const std::shared_ptr<PresetStruct>&, const std::shared_ptr<CustomTableView>&)> rebuildTableFromPreset{
        "rebuildTableFromPreset"};
    // vxModelController.refresh of modelController.
    Hook<void(bool force)> refresh{"refresh"};
    // update of sharedAudioDeviceMenu, when the device list changed.
    Hook<void()> updateSharedAudioDeviceMenu{"updateSharedAudioDeviceMenu"};
    // showPresetLoadingNotice of notificationManager.
    Hook<void(const std::string& presetName)> showPresetLoadingNotice{"showPresetLoadingNotice"};
    // updateStatusSampleRate of the status item.
    Hook<void()> updateStatusSampleRate{"updateStatusSampleRate"};
    // Closes the shared ToolTip popover, if one is open, and forgets it.
    Hook<void()> closeToolTip{"closeToolTip"};

    // Whether the system has a font of that name.
    Hook<bool(const std::string& fontName)> fontIsAvailable{"fontIsAvailable"};
    // The nominal sample rate of the engine's virtual device, which the device layer knows: a
    // new connection object's first rate, read on the thread that makes the object (the first
    // use of the connection may be on any). 44100 until installed.
    Hook<double()> engineDeviceSampleRate{"engineDeviceSampleRate", [] { return 44100.0; }};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, rebuildTableFromPreset, refresh, updateSharedAudioDeviceMenu,
                          showPresetLoadingNotice, updateStatusSampleRate, closeToolTip, fontIsAvailable,
                          engineDeviceSampleRate);
    }
};

// The one set of neighbours the engine connection calls; tests put a fresh one in its place.
EngineNeighbours& engineNeighbours();
