// The item of the stage menus: it carries everything an action needs to know about the chain
// and the stage the menu was opened for, and what a chosen entry adds. The recorder menu and the
// device menus' rename item use it too. Main queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/ButtonTypes.h"
#include "platform/appkit/Menu.h"
#include "platform/audiotoolbox/AudioComponent.h"

class PluginPopUpMenuItem : public appkit::MenuItem {
public:
    // The title, the action's selector (its target is set by the menu that adds the item) and
    // the ids of the stage and of the chain the menu belongs to. The stage kinds are plugin and
    // none, and the description all zero, until the maker of an adding entry sets them.
    PluginPopUpMenuItem(std::string title, std::string selector, std::string associatedPluginID,
                        std::string associatedPluginStorageID);

    std::string associatedPluginStorageID;
    myButtonType buttonType = myButtonType::plugin;
    subButtonType subType = subButtonType::none;
    std::string associatedPluginID;
    std::optional<std::int64_t> indexOfPlugin;
    atb::AudioComponentDescription componentDescription;
};
