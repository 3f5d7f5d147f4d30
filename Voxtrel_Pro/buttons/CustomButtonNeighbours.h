// What the chain rows ask of the layers built above them: the stage menu of the plug-in
// catalogue, the preset context menu, and the main window's floating drag window and pending
// copy. Start-up installs each real operation once its owner exists; until then a menu is an
// empty one, there is no drag window and nothing is pending. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/Geometry.h"

class CustomButton;
class PluginSettings;
namespace appkit {
class Menu;
}

struct CustomButtonNeighbours {
    // PluginPopupMenu.initWithStorageID: a new stage menu for the chain with that storage id.
    std::function<std::shared_ptr<appkit::Menu>(const std::string& storageID)> makePluginPopupMenu;
    // PresetPopup.initWithPresetName: the preset context menu for the preset of that name,
    // linked to the row.
    std::function<std::shared_ptr<appkit::Menu>(const std::string& presetName, const std::shared_ptr<CustomButton>& row)>
        makePresetPopup;

    // audioUnitDisplayName of the stage's component description; empty until installed.
    std::function<std::string(const PluginSettings& stage)> audioUnitDisplayName = [](const PluginSettings&) {
        return std::string();
    };

    // mainMenuWindow.draggableFloatingWindow: whether it exists and is visible, and the row it
    // carries (p_associatedButton); none without a window.
    std::function<bool()> floatingWindowIsVisible = [] { return false; };
    std::function<std::shared_ptr<CustomButton>()> floatingWindowButton = [] { return std::shared_ptr<CustomButton>(); };
    // Ends the drag the floating window shows: the window's animator alpha 0, its order-out
    // (which finishes a pending drop) and its row and container references cleared.
    std::function<void()> orderOutFloatingWindow = [] {};
    // Drops the chain tables' pendingCopyJob.
    std::function<void()> clearPendingCopyJob = [] {};

    CustomButtonNeighbours();
};

// The one set of neighbours the rows call; tests put a fresh one in its place.
CustomButtonNeighbours& customButtonNeighbours();

// The mouse location on the screen at the last press of a row; (0, 0) at start.
appkit::Point& mouseDownLocation();
// Set by the chain tables after a drop rebuilt them; a press and a click of a row clear it.
bool& dropHandled();
