#include "shell/vxModelController.h"

#include <algorithm>
#include <utility>

#include "model/AppValues.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "platform/foundation/KeyedArchiver.h"
#include "shell/ShellNeighbours.h"

std::optional<fnd::PiecedTrace> presetTrace(const std::shared_ptr<PresetStruct>& preset) {
    if (!preset) return std::nullopt;
    // The stages of a long chain are traced on helper threads, which leave the shortcut registry
    // alone: every record the archive reaches is refreshed from it here first, as archiving would.
    preset->refreshShortcutRecords();
    return fnd::KeyedArchiver::archiveTraceInRuns(fnd::Object(preset), true, fnd::KeyedArchiver::RunTraces::Digested);
}

void vxModelController::refresh(bool force) {
    auto* window = mainWindowPort();
    if (window == nullptr) return;

    auto model = presetTrace(currentPreset());
    // A preset that cannot be archived never counts as unchanged: the window then always shows
    // what the model holds.
    // A table whose list was rebuilt since it was last shown (the rows on screen are not its rows)
    // is reloaded even when the preset archives the same: the rows it shows are the ones menus,
    // shortcuts and renames look for.
    const auto tables = mainWindowTables();
    const bool tablesShowTheirLists =
        std::all_of(tables.begin(), tables.end(), [](const auto& table) { return !table || table->showsItsList(); });
    const bool unchanged = model && tablesShowTheirLists && lastModel == model && lastWidth == window->frame().width &&
                           !shellNeighbours().themeEditorIsVisible() && lastGlobalBypass == globalBypassOn() &&
                           lastTheme == currentThemeName() && !force;
    if (unchanged) return;

    lastGlobalBypass = globalBypassOn();
    lastTheme = currentThemeName();
    lastWidth = window->frame().width;
    // Moved, not copied: a long chain's trace runs to megabytes.
    lastModel = std::move(model);
    window->reloadMainMenu();
    window->windowDidMove();
}

vxModelController& modelController() {
    static auto* controller = new vxModelController;  // lives as long as the process
    return *controller;
}
