// What the chain rows ask of the layers built above them: the stage menu of the plug-in
// catalogue, the preset context menu, the device menu of the device rows, the recorder's
// settings menu and the nested chain tables of the splitter and mid/side rows. Start-up installs
// each real operation once its owner exists; until then a menu is an empty one and there is no
// nested table. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/ButtonTypes.h"
#include "model/Hook.h"
#include "model/PluginMenuFlags.h"
#include "platform/appkit/Geometry.h"

class CustomButton;
class CustomTableView;
class PluginSettings;
namespace appkit {
class Menu;
}

// When a new stage menu builds its items: at once, or when it first opens.
enum class StageMenuItems { builtNow, builtOnOpening };

struct CustomButtonNeighbours {
    // PluginPopupMenu.initWithStorageID: a new stage menu for the chain with that storage id, for
    // the stage with that id (empty: no stage), showing the flags (none: an empty menu), with its
    // items built now or only when it first opens (it rebuilds them at every opening anyway).
    // An empty menu until the menus install it.
    Hook<std::shared_ptr<appkit::Menu>(const std::string& storageID, const std::string& stageID,
                                       const std::optional<PluginMenuFlagList>& flags, StageMenuItems items)>
        makePluginPopupMenu{"makePluginPopupMenu",
                            [](const std::string&, const std::string&, const std::optional<PluginMenuFlagList>&, StageMenuItems) {
                                return std::make_shared<appkit::Menu>();
                            }};
    // PresetPopup.initWithPresetName: the preset context menu for the preset of that name,
    // linked to the row; an empty menu with the name until the menus install it.
    Hook<std::shared_ptr<appkit::Menu>(const std::string& presetName, const std::shared_ptr<CustomButton>& row)>
        makePresetPopup{"makePresetPopup", [](const std::string& name, const std::shared_ptr<CustomButton>&) {
                            return std::make_shared<appkit::Menu>(name);
                        }};

    // AudioDeviceMenu.initWithPluginID for the row's place, filled, with the "Routing" and
    // "Rename" items on top (addRoutingMenuItems); the row makes it its menu and opens it. None
    // until the menus install it.
    Hook<std::shared_ptr<appkit::Menu>(const std::shared_ptr<CustomButton>& row, AudioMenuType type)>
        makeAudioDeviceMenu{"makeAudioDeviceMenu"};

    // A new nested chain table (initWithFrame: with a zero frame), the widget the window shows a
    // splitter branch or a mid/side sub-chain in; none until the window installs it.
    Hook<std::shared_ptr<CustomTableView>()> makeSubGraphTable{"makeSubGraphTable"};
    // RecorderMenu.initWithPluginID for the recorder stage with that id in the chain with that
    // storage id, refreshed with update: the recorder row's menu. An empty menu until the menus
    // install it.
    Hook<std::shared_ptr<appkit::Menu>(const std::string& stageID, const std::string& storageID)> makeRecorderMenu{
        "makeRecorderMenu", [](const std::string&, const std::string&) { return std::make_shared<appkit::Menu>(); }};

    // audioUnitDisplayName of the stage's component description; empty until installed.
    Hook<std::string(const PluginSettings& stage)> audioUnitDisplayName{"audioUnitDisplayName"};

    std::vector<HookState> listHooks() const {
        return hookStates(*this, makePluginPopupMenu, makePresetPopup, makeAudioDeviceMenu, makeSubGraphTable,
                          makeRecorderMenu, audioUnitDisplayName);
    }
};

// The one set of neighbours the rows call; tests put a fresh one in its place.
CustomButtonNeighbours& customButtonNeighbours();

// The mouse location on the screen at the last press of a row; (0, 0) at start.
appkit::Point& mouseDownLocation();
// Set by the floating drag window's drop; a press and a click of a row clear it. The release
// that ended the drag finds it set and is no click.
bool& dropHandled();
