/*
 * Moves a stage from one plug-in chain to another, or within one chain. A job names its home and
 * destination chains by storage id; commit looks both up, moves the copied settings and then
 * refreshes the stages' row positions from the main window's tables.
 */
#include "model/CopyJob.h"

#include <algorithm>

#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"

namespace {

std::shared_ptr<PluginStorage> storageWithID(const std::shared_ptr<PresetStruct>& preset, const std::string& id) {
    for (auto& storage : preset->allStorages())
        if (storage && storage->storageID == id) return storage;
    return nullptr;
}

// The row of the first button that shows the stage, in the first table that lists it.
std::optional<int> rowOfStage(const std::vector<std::shared_ptr<CustomTableView>>& tables, const std::string& id) {
    for (const auto& table : tables) {
        if (!table) continue;
        const auto& rows = table->containerButtons;
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const auto& button) { return button && button->associatedPluginID == id; });
        // The index counts null buttons too, so it is the row in the table itself.
        if (found != rows.end()) return static_cast<int>(found - rows.begin());
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<CopyJob> CopyJob::forChain(std::string storageID) {
    auto job = std::make_shared<CopyJob>();
    // Copied before the move below empties storageID. Both ids start equal, so the job stays
    // within its own chain until destSettings is changed.
    job->homeSettings = storageID;
    job->destSettings = std::move(storageID);
    return job;
}

// Returns true only after a move. Outside the window the copy and both chain ids are cleared; a
// failed lookup clears just the copy, and so does success.
bool CopyJob::commit(bool mouseInsideMainWindow) {
    if (!mouseInsideMainWindow) {
        settingsCopy.reset();
        destSettings.reset();
        homeSettings.reset();
        return false;
    }
    if (!settingsCopy) return false;
    const auto preset = currentPreset();
    const auto home = homeSettings && preset ? storageWithID(preset, *homeSettings) : nullptr;
    if (!home || !indexToCopy) {
        settingsCopy.reset();
        return false;
    }
    std::shared_ptr<PluginStorage> destination;
    // Home must be in the current preset, but the destination may be in any preset; the first one
    // holding the id wins.
    for (const auto& candidate : allPresetStructs()) {
        if (!candidate || !destSettings) continue;
        if ((destination = storageWithID(candidate, *destSettings))) break;
    }
    if (!destination) {
        settingsCopy.reset();
        return false;
    }

    // Both chains are resolved by now, so a failed lookup has changed neither.
    removePluginFromStorage(*settingsCopy, home);
    addPluginToStorage(settingsCopy, *destination);
    const auto tables = mainWindowTables();
    for (const auto& storage : {destination, home}) {
        for (const auto& stage : pluginsOfStorage(*storage)) {
            // A stage that no table shows keeps its old position.
            if (const auto row = rowOfStage(tables, stage->id)) stage->pluginPosition = *row;
        }
    }
    settingsCopy.reset();
    return true;
}

std::shared_ptr<CopyJob>& pendingCopyJob() {
    static auto* job = new std::shared_ptr<CopyJob>;
    return *job;
}

bool& presetPreviewShown() {
    static bool shown = false;
    return shown;
}
