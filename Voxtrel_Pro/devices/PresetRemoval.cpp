#include "devices/PresetRemoval.h"

#include <algorithm>
#include <any>

#include "devices/Alerts.h"
#include "devices/PresetSwitching.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/MSGraph.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/foundation/Localized.h"

namespace {

const std::string kFallbackPresetID(kDefaultPresetName);

// Removes the first stage with the id from the storage's list; true when there was one.
bool removeFirstStage(PluginStorage& storage, const std::string& stageID) {
    auto& stages = storage.plugins;
    const auto found =
        std::find_if(stages.begin(), stages.end(), [&](const auto& stage) { return stage && stage->id == stageID; });
    if (found == stages.end()) return false;
    stages.erase(found);
    return true;
}

// Each preset's position becomes the index of the first presets-container button titled with
// its name; a preset without one sorts last. Nothing without a main window.
void takePositionsFromButtons() {
    const auto* window = mainWindowPort();
    const auto table = window ? window->presetsTableView() : nullptr;
    if (!table) return;
    const auto* buttons = &table->containerButtons;
    for (const auto& preset : presetManager().allPresets()) {
        const auto found = std::find_if(buttons->begin(), buttons->end(),
                                        [&](const auto& button) { return button && sameText(button->_title, preset->name); });
        preset->position = found == buttons->end() ? kNSNotFound : static_cast<std::int64_t>(found - buttons->begin());
    }
}

std::shared_ptr<PresetStruct> successorPreset() {
    for (const auto& preset : presetManager().allPresets()) {
        if (!sameText(preset->id, kFallbackPresetID)) return preset;
    }
    return presetManager().presetForID(kFallbackPresetID);
}

}  // namespace

void removePresetAndButton(const std::string& name) {
    // The file goes first: a preset whose file stays would be back at the next launch, so it
    // keeps its row, and the user learns which file and why.
    if (const auto failure = deletePresetFile(name)) {
        showAlert(fnd::localized("The preset could not be deleted", "Delete Preset: Failure"),
                  fnd::localized("The file", "Delete Preset: **File Path Follows**") + " \u201c" + failure->path +
                      "\u201d " + fnd::localized("could not be removed:", "Delete Preset: **Reason Follows**") + " " +
                      failure->reason + ".",
                  false, fnd::localized("OK", "OK Button"), "");
        return;
    }
    auto& presets = globalPresets();
    const auto found =
        std::find_if(presets.begin(), presets.end(), [&](const auto& preset) { return preset && sameText(preset->name, name); });
    if (found != presets.end()) {
        const auto& wrapper = (*found)->shortcuts;
        shortcutManager().removeShortcut(wrapper ? std::optional<std::string>(wrapper->mainButtonID) : std::nullopt);
        presets.erase(found);
    }
    takePositionsFromButtons();
    presetManager().reloadPresetButtons();
    engineNeighbours().refresh(true);

    if (!sameText(currentPreset()->name, name)) return;
    const auto successor = successorPreset();
    const auto connection = sharedEngineConnection();
    if (!connection->presetLoaded) {
        // The engine still works on the deleted preset: it starts afresh with the successor.
        currentPreset() = successor;
        currentPresetID() = successor->id;
        connection->sendEngineQuit([](std::any) {});
    }
    switchPresetTo(successor, true, true);
}

void closeBranchTableOfStage(const std::string& stageID) {
    for (const auto& button : buttonsOfTables(mainWindowTables())) {
        if (button && button->isSplitterButton() && button->associatedPluginID == stageID) {
            button->closeSubGraphTable();
        }
    }
}

void removePlugin(const std::shared_ptr<PresetStruct>& preset, const std::string& stageID) {
    if (!preset) return;
    const auto& neighbours = engineNeighbours();
    // The branch table of a splitter that goes away must not outlive it.
    closeBranchTableOfStage(stageID);

    removeFirstStage(*preset, stageID);
    for (const auto& splitter : preset->splitterPlugins()) {
        if (splitter->subGraph && removeFirstStage(*splitter->subGraph, stageID)) break;
    }
    for (const auto& wrapper : preset->midSidePlugins()) {
        if (wrapper->msGraph && removeFirstStage(*wrapper->msGraph, stageID)) break;
    }

    const auto effects = mainWindowEffectsTable();
    neighbours.rebuildTableFromPreset(preset, effects);
    neighbours.refresh(false);
    sharedEngineConnection()->sendPresetToEngine(currentPreset());
    if (!effects) return;
    for (const auto& button : effects->tableButtons()) {
        if (!button) continue;
        button->_isHighlighted = false;
        button->sendHighlightFeedback();
    }
}
