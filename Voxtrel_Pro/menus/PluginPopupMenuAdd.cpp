// The stage menu's adding action: a new stage for the chosen entry, in place of the menu's stage
// or at the end of the menu's chain, then the table, the engine and the new plug-in's window.
#include <algorithm>

#include "buttons/PluginButton.h"
#include "devices/PresetRemoval.h"
#include "devices/Alerts.h"
#include "engine/EngineIPC.h"
#include "model/ChannelRouting.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "model/SubGraph.h"
#include "menus/PluginPopupMenu.h"
#include "platform/foundation/Localized.h"
#include "plugins/AudioUnitCatalogue.h"
#include "shell/vxModelController.h"
#include "window/ChainRebuild.h"

using appkit::MenuItem;

namespace {

bool describesNothing(const atb::AudioComponentDescription& d) {
    return d.componentType == 0 && d.componentSubType == 0 && d.componentManufacturer == 0;
}

// A stage added from a menu routes six channel pairs straight through, not the usual two.
std::shared_ptr<ChannelRouting> sixChannelRouting() {
    std::vector<std::vector<int>> pairs;
    for (int channel = 0; channel < 6; ++channel) pairs.push_back({channel, channel});
    return ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", pairs}, {"output", pairs}});
}

std::shared_ptr<PluginSettings> newStage(const PluginPopUpMenuItem& item, std::int64_t position,
                                         const PresetStruct& preset) {
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    stage->id = newIdentifier();
    stage->associatedPresetID = preset.id;
    // The branch every stage carries belongs to the stage under its final ids.
    if (stage->subGraph) {
        stage->subGraph->_associatedPluginID = stage->id;
        stage->subGraph->_associatedPresetID = preset.id;
    }
    stage->pluginPosition = position;
    stage->shortcuts->mainButtonID = newIdentifier();
    stage->shortcuts->secondaryButtonID = newIdentifier();
    stage->pluginName = audioUnitDisplayName(item.componentDescription);
    stage->componentDescription = item.componentDescription;
    stage->buttonType = item.buttonType;
    stage->subType = item.subType;
    stage->pluginBypassed = globalBypassOn();
    if (const auto* window = mainWindowPort()) {
        const auto frame = window->frame();
        stage->topLeftCorner = fnd::Point{frame.x, frame.y};
    }
    stage->userInit = false;
    stage->routing = sixChannelRouting();
    stage->flagForDefault = true;
    return stage;
}

// The first chain row of any table of the main window that shows the stage.
std::shared_ptr<CustomButton> rowOfStage(const std::string& stageID) {
    for (const auto& button : PluginPopupMenu::chainButtonsOfTables(mainWindowTables())) {
        if (button && button->associatedPluginID == stageID) return button;
    }
    return nullptr;
}

// Opens the new plug-in's window beside its row, when the window and the row are on screen.
void openWindowOfNewStage(const std::weak_ptr<CustomButton>& weakRow) {
    const auto row = weakRow.lock();
    auto* plugin = dynamic_cast<PluginButton*>(row.get());
    if (!plugin || !mainWindowIsVisible() || plugin->visibleRegion().isEmpty()) return;
    plugin->openPluginPopOver();
}

}  // namespace

void PluginPopupMenu::addPlugin(const std::shared_ptr<MenuItem>& sender) {
    const auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(sender);
    if (!item || describesNothing(item->componentDescription)) return;
    if (isRecordingActive()) {
        showAlert(fnd::localized("You can't add a plugin during an active recording session!",
                                 "Add plugin during recording session warning dialog"),
                  std::nullopt, false, fnd::localized("Cancel", "Cancel Button"), {});
        return;
    }

    const auto preset = currentPreset();
    const auto chain = preset ? preset->pluginsForStorageID(item->associatedPluginStorageID) : nullptr;
    if (!chain) {
        guiLog("addPlugin index == nil");
        return;
    }
    const auto replaced = std::find_if(chain->begin(), chain->end(), [&](const auto& stage) {
        return stage && stage->id == item->associatedPluginID;
    });
    const auto index = replaced - chain->begin();
    const bool replacing = replaced != chain->end();

    const auto stage = newStage(*item, index, *preset);
    guiLog("addPlugin insertPlugin");
    if (replacing) {
        // The replaced stage leaves as a removed one does, before its row goes with the rebuild.
        releaseStageRow(item->associatedPluginID);
        closeBranchTableOfStage(item->associatedPluginID);
        chain->erase(chain->begin() + index);
    }
    chain->insert(chain->begin() + index, stage);

    const auto connection = sharedEngineConnection();
    connection->sendMessage(std::make_shared<MessageDataClass>(std::string(rawValue(EngineReadsTypes::pluginWindowCloseAll))));
    guiLog("addPlugin reloading table våiews");
    rebuildTableFromPreset(currentPreset(), mainWindowEffectsTable());
    modelController().refresh(false);

    const auto row = rowOfStage(stage->id);
    if (row) row->startLoadingSpinner();
    connection->sendPresetToEngine(currentPreset());
    connection->fetchEnginePreset(false, [weakRow = std::weak_ptr<CustomButton>(row)] { openWindowOfNewStage(weakRow); });
}
