#include "menus/MenusNeighbours.h"

#include "buttons/CustomButtonNeighbours.h"
#include "menus/AudioDeviceMenu.h"
#include "menus/PluginPopupMenu.h"
#include "menus/PresetPopup.h"
#include "menus/RecorderMenu.h"
#include "window/EffectViewContainer.h"
#include "window/WindowNeighbours.h"

MenusNeighbours& menusNeighbours() {
    static auto* neighbours = new MenusNeighbours;  // lives for the run
    return *neighbours;
}

void connectMenus() {
    // Every chain row's stage menu, and the menus of the add buttons.
    customButtonNeighbours().makePluginPopupMenu = [](const std::string& storageID, const std::string& stageID,
                                                      const std::optional<PluginMenuFlagList>& flags, StageMenuItems items) {
        auto menu = PluginPopupMenu::initWithStorageID(storageID);
        menu->associatedPluginID = stageID;
        menu->menuFlags = flags;
        if (items == StageMenuItems::builtNow) menu->buildMenu();
        return std::shared_ptr<appkit::Menu>(menu);
    };
    // The effects container's add button: an empty stage menu, which each reload points at the
    // current preset's chain and each click rebuilds.
    windowNeighbours().attachEffectsAddMenu = [](EffectViewContainer& container) {
        auto menu = PluginPopupMenu::initWithStorageID("");
        menu->update();
        container.actionButtonMenu = std::move(menu);
    };
    windowNeighbours().setUpEffectsAddMenu = [](appkit::Menu& menu, const std::string& storageID, bool rebuild) {
        auto* stageMenu = dynamic_cast<PluginPopupMenu*>(&menu);
        if (stageMenu == nullptr) return false;
        stageMenu->menuFlags = addPluginMenuFlags();
        stageMenu->associatedPluginStorageID = storageID;
        stageMenu->associatedPluginID.clear();
        if (rebuild) stageMenu->buildMenu();
        return true;
    };
    // A preset row opens its context menu, which is built above it.
    customButtonNeighbours().makePresetPopup = [](const std::string& name, const std::shared_ptr<CustomButton>& row) {
        return std::shared_ptr<appkit::Menu>(PresetPopup::initWithPresetName(name, row));
    };
    // A recorder row opens the recorder's settings menu, made anew and refreshed each time.
    customButtonNeighbours().makeRecorderMenu = [](const std::string& stageID, const std::string& storageID) {
        auto menu = RecorderMenu::initWithPluginID(stageID, storageID);
        menu->update();
        return std::shared_ptr<appkit::Menu>(menu);
    };
    // The device rows open the device menu of their place.
    customButtonNeighbours().makeAudioDeviceMenu = [](const std::shared_ptr<CustomButton>& row, AudioMenuType type) {
        return std::shared_ptr<appkit::Menu>(makeAudioDeviceMenu(row, type));
    };
}
