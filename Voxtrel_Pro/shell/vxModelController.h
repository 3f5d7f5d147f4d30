// The one cache of what the main window last drew. Rebuilding the window is costly and many
// operations ask for it, so every refresh of the main window goes through modelController,
// which rebuilds only when the drawn model changed, the theme editor is open, or the caller
// forces it. Main queue only; never reset.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"

class PresetStruct;

class vxModelController {
public:
    // The keyed archive of currentPreset at the last rebuild, as its presetTrace (what the
    // archive is made of: equal traces, equal archives).
    std::optional<fnd::PiecedTrace> lastModel;
    // The width of mainMenuWindow's frame at the last rebuild, in points.
    std::optional<double> lastWidth;
    // The theme's name at the last rebuild.
    std::string lastTheme;
    // The global bypass state at the last rebuild.
    std::optional<bool> lastGlobalBypass;

    // Rebuilds the main window (reloadMainMenu, then windowDidMove) unless the current preset
    // archives to what lastModel stands for byte for byte, the window width, the theme and the global bypass are
    // those last drawn, the theme editor is hidden and `force` is false. Without a main window
    // it does nothing and records nothing, so the first refresh after the window is built
    // rebuilds.
    void refresh(bool force);
};

// What refresh compares to tell whether the preset changed: the trace of its keyed archive
// (secure coding required), a long chain's stages traced in runs on several threads and kept
// as the runs' digests; equal traces mean equal archives. Nothing for no preset or one that
// cannot be archived. Refreshes the preset's shortcut records from the registry first, as
// archiving does. Main queue.
std::optional<fnd::PiecedTrace> presetTrace(const std::shared_ptr<PresetStruct>& preset);

// The global controller, made on first use.
vxModelController& modelController();
