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

#include "model/Hook.h"
#include "model/MyMidiPacket.h"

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
    Hook<double()> statusBarAnimationRate{"statusBarAnimationRate", [] { return 4.0; }};
    // appUpdater.automaticallyChecksForUpdates.
    Hook<bool()> automaticallyChecksForUpdates{"automaticallyChecksForUpdates"};
    // The size of an interface element in points; for kInterfaceWidthElement the interface
    // width rounded half away from zero. Until the themes exist, the stored "Interface Width"
    // (200 when missing) and 0 for every other element.
    Hook<double(int selector)> elementSize{"elementSize", storedElementSize};
    // Writes the current theme into the "Themes" folder; nothing until the themes exist.
    Hook<void()> storeTheme{"storeTheme"};
    // The UID of getCurrentSystemDevice; empty until the device layer installs it
    // (installPresetDeviceServices).
    Hook<std::string()> getCurrentSystemDevice{"getCurrentSystemDevice"};
    // Sends the settings to the engine ("DefaultSettings.Update") when they are synchronised;
    // the model cannot reach the engine itself, so nothing is sent until the engine installs it.
    Hook<void()> syncDefaultsWithEngine{"syncDefaultsWithEngine"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, statusBarAnimationRate, automaticallyChecksForUpdates, elementSize, storeTheme,
                          getCurrentSystemDevice, syncDefaultsWithEngine);
    }

private:
    static double storedElementSize(int selector);
};

// The one set of sources saving reads; tests put a fresh SettingsNeighbours in its place.
SettingsNeighbours& settingsNeighbours();
