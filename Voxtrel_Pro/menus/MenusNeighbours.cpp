#include "menus/MenusNeighbours.h"

#include "buttons/CustomButtonNeighbours.h"
#include "menus/AudioDeviceMenu.h"
#include "menus/PresetPopup.h"

MenusNeighbours& menusNeighbours() {
    static auto* neighbours = new MenusNeighbours;  // lives for the run
    return *neighbours;
}

void connectMenus() {
    // A preset row opens its context menu, which is built above it.
    customButtonNeighbours().makePresetPopup = [](const std::string& name, const std::shared_ptr<CustomButton>& row) {
        return std::shared_ptr<appkit::Menu>(PresetPopup::initWithPresetName(name, row));
    };
    // The device rows open the device menu of their place.
    customButtonNeighbours().makeAudioDeviceMenu = [](const std::shared_ptr<CustomButton>& row, AudioMenuType type) {
        return std::shared_ptr<appkit::Menu>(makeAudioDeviceMenu(row, type));
    };
}
