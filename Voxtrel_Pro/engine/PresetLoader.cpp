/*
 * Carries whole presets between the application's preset list and the engine. A switch refuses an
 * unreadable preset or a running recording, prepares shortcuts and buttons, and then asks the
 * engine for the preset it runs. adoptLoadedPreset continues once the answer is there: it may put
 * the engine's copy into the list, makes the preset to load current and sends it. Between those
 * two steps currentPreset is still the outgoing preset, and the code in between depends on that.
 * List entries and the current preset are shared pointers matched by id, so a stage changed in
 * place changes the preset that is sent.
 */
#include "engine/PresetLoader.h"

#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "model/AppValues.h"
#include "model/MSGraph.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SettingsVariables.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"

namespace {


// Returns the preset's own stage, not a copy, which is what lets toggleElementEnabled change the
// preset through it. currentPreset must not be null here.
std::shared_ptr<PluginSettings> stageOfCurrentPreset(const std::string& stageID) {
    for (const auto& stage : allPlugins(*currentPreset())) {
        if (stage->id == stageID) return stage;
    }
    return nullptr;
}

void refuseWhileRecording() {
    appkit::Alert alert;
    alert.messageText = kRecordingRefusalText;
    alert.style = appkit::AlertStyle::Critical;
    alert.buttons = {fnd::localized("Cancel", "Cancel Button")};
    alert.iconName = "AppIcon";
    appkit::alertPresenter()->runModal(alert);
}

// A preset whose file could not be read has no chain to play: the user is told, and the
// current preset stays.
void refuseUnloadable(const PresetStruct& preset) {
    fnd::systemLog("The preset \"" + preset.name + "\" was not loaded: its file cannot be read (" +
                   preset.loadProblem.value_or("") + ").");
    appkit::Alert alert;
    alert.messageText = fnd::localized("This preset cannot be loaded:", "Unreadable preset dialog") + " " + preset.name;
    alert.informativeText = fnd::localized("Its file cannot be read", "Unreadable preset dialog") + " (" +
                            preset.loadProblem.value_or("") + "). " +
                            fnd::localized("The file is kept as it is.", "Unreadable preset dialog");
    alert.style = appkit::AlertStyle::Warning;
    alert.buttons = {fnd::localized("OK", "OK Button")};
    alert.iconName = "AppIcon";
    appkit::alertPresenter()->runModal(alert);
}

// Sets the pointer and the id together, so that code reading one agrees with code reading the
// other. The preset must not be null.
void makeCurrent(const std::shared_ptr<PresetStruct>& preset) {
    currentPreset() = preset;
    currentPresetID() = preset->id;
}

}  // namespace

void PresetLoader::load(const std::shared_ptr<PresetStruct>& preset, bool keepEngineCopy) {
    if (!preset) return;
    auto& recent = recentPresetIDs();
    // Added before the trim, so the new id counts towards the limit: with ten ids kept, this makes
    // eleven and the oldest goes.
    recent.push_back(preset->id);
    trimRecentPresetIDs(recent);
    sharedEngineConnection()->fetchEnginePresetForLoad(false, keepEngineCopy, preset);
}

void PresetLoader::adoptLoadedPreset(bool keepEngineCopy, const std::shared_ptr<PresetStruct>& enginePreset,
                                     const std::shared_ptr<PresetStruct>& requested) {
    if (!requested) return;
    auto toLoad = requested;
    if (keepEngineCopy && enginePreset) {
        for (auto& entry : globalPresets()) {
            if (entry && entry->id == enginePreset->id) {
                // Has to run before the assignment below, while the list's old preset can still be
                // reached through entry.
                keepFileOnlyParts(*entry, *enginePreset);
                entry = enginePreset;
                // If the engine runs A and A is requested, the engine's copy of A is loaded. If B
                // is requested, A's list entry is replaced and B is loaded as it came.
                if (requested->id == enginePreset->id) toLoad = enginePreset;
                break;
            }
        }
    }
    // Comes before the hand-off, so that whatever reads currentPreset during it finds the new
    // preset.
    makeCurrent(toLoad);
    sendPresetToEngine(toLoad);
    // The engine's copy of a long chain, its archive and the table's rebuild pass through memory
    // many times the chain's size (at a launch this load comes after the set-up's own give-back).
    fnd::giveFreedMemoryBackSoon();
}

void PresetLoader::sendPresetToEngine(const std::shared_ptr<PresetStruct>& preset) {
    const auto connection = sharedEngineConnection();
    const auto& neighbours = engineNeighbours();
    // Cleared before the send; clearing it afterwards could overwrite what an answer had set.
    connection->presetLoaded = false;
    presetManager().reloadPresetButtons();
    connection->sendPresetToEngine(preset);
    neighbours.rebuildTableFromPreset(preset, mainWindowEffectsTable());
    neighbours.refresh(false);
}

void adoptEnginePreset(const std::shared_ptr<PresetStruct>& enginePreset) {
    if (!enginePreset) return;
    // Picks the preset whose open branches count: the current one if the ids match, otherwise the
    // list entry found below. With neither, the engine's own open states stay.
    std::shared_ptr<PresetStruct> shown = currentPreset() && currentPreset()->id == enginePreset->id ? currentPreset() : nullptr;
    for (auto& entry : globalPresets()) {
        if (entry && entry->id == enginePreset->id) {
            // Taken before the entry is overwritten; this pointer keeps the old preset alive for
            // the loop that copies its open states.
            if (!shown) shown = entry;
            keepFileOnlyParts(*entry, *enginePreset);
            entry = enginePreset;
            break;
        }
    }
    // Whether a branch is open is the window's to say: the engine never changes it, and a branch
    // closed with Escape is not sent. The branches stay as the window shows them.
    if (shown) {
        // Splitters are paired by id. One that exists only in the engine's copy keeps the state it
        // arrived with.
        for (const auto& splitter : enginePreset->splitterPlugins()) {
            for (const auto& local : shown->splitterPlugins()) {
                if (local->id != splitter->id) continue;
                splitter->tableShowing = local->tableShowing;
                break;
            }
        }
    }
    makeCurrent(enginePreset);
}

void switchTo(const std::shared_ptr<PresetStruct>& preset, bool showNotice, bool keepEngineCopy) {
    if (!preset) return;
    // Both refusals come before any change, so a refused switch leaves shortcuts, buttons and the
    // current preset as they were.
    if (preset->loadProblem) return refuseUnloadable(*preset);
    if (sharedEngineConnection()->numberOfRecorders() >= 1) return refuseWhileRecording();
    const auto& neighbours = engineNeighbours();
    if (showNotice) neighbours.showPresetLoadingNotice(preset->name);
    shortcutManager().monitor().unregisterAllShortcuts();

    if (*currentPreset() != *placeholderPreset()) {
        for (const auto& button : mainWindowPresetsButtons()) {
            if (button) button->stopLoadingSpinner();
        }
        // Reloading the current preset skips this block, so its open branches are not closed here.
        if (*currentPreset() != *preset) {
            for (const auto& button : mainWindowEffectsButtons()) {
                if (!button || !button->isSplitterButton()) continue;
                button->closeSubGraphTable();
                button->_isHighlighted = false;
                button->sendHighlightFeedback();
            }
            neighbours.rebuildTableFromPreset(preset, mainWindowEffectsTable());
        }
    }

    // Still the outgoing preset's stages, unless the preset is reloaded itself.
    const auto outgoing = currentPreset();
    for (const auto& stage : allPlugins(*outgoing)) {
        if (stage->shortcuts) shortcutManager().addShortcuts(*stage->shortcuts, outgoing->id);
        if (globalBypassOn()) stage->pluginBypassed = true;
    }
    // Pairs with unregisterAllShortcuts above: the set is registered again once the loop has added
    // the stages' shortcuts.
    shortcutManager().registerShortcuts();

    // Has to follow the loop that stops the spinners, or the new spinner would be stopped at once.
    for (const auto& button : mainWindowPresetsButtons()) {
        if (button && button->associatedPresetID == preset->id) button->startLoadingSpinner();
    }
    PresetLoader::load(preset, keepEngineCopy);
    neighbours.rebuildTableFromPreset(preset, mainWindowEffectsTable());

    // The engine answers later: currentPreset is still the outgoing preset here.
    const auto shownStages = allPlugins(*currentPreset());
    for (const auto& button : buttonsOfTables(mainWindowTables())) {
        if (!button) continue;
        // The rebuilt rows are matched by id with the current preset's stages. On a reload the
        // branches marked as showing open again; a row whose id is not among those stages is just
        // redrawn.
        if (button->isSplitterButton() && !button->associatedPluginID.empty()) {
            for (const auto& stage : shownStages) {
                if (stage->id != button->associatedPluginID) continue;
                if (stage->tableShowing) button->openSubGraphTable();
                break;
            }
        }
        button->setNeedsDisplay();
    }
    neighbours.refresh(false);
}

void toggleElementEnabled(const std::string& stageID) {
    if (stageID.empty()) return;
    const auto stage = stageOfCurrentPreset(stageID);
    if (!stage) return;
    // Changed in place, so the preset sent at the end already carries the new value.
    stage->enabled = !stage->enabled;
    const auto& neighbours = engineNeighbours();
    const std::string name = currentPreset()->name;
    for (const auto& button : mainWindowPresetsButtons()) {
        if (button && button->_title == name) {
            button->startLoadingSpinner();
            break;
        }
    }
    neighbours.refresh(false);
    // Goes straight to the connection, not through PresetLoader::sendPresetToEngine, so
    // presetLoaded is not cleared and the effects table is not rebuilt here.
    sharedEngineConnection()->sendPresetToEngine(currentPreset());
}
