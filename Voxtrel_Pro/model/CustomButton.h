// The base of every chain, preset and plug-in button, as far as the model reads and writes it.
// The buttons themselves are the user interface's; the model only holds them through this base.
// Main queue only.
#pragma once

#include <string>

class CustomButton {
public:
    virtual ~CustomButton() = default;

    std::string associatedPluginID;         // the stage the button shows; empty without one
    std::string associatedPresetID;         // on a preset button, its preset
    std::string associatedPluginStorageID;  // the chain that holds the stage
    bool associatedWindowOpen = false;      // the stage's plug-in window is open
    bool _isHighlighted = false;
    bool enabled = true;
    std::string preSpinnerTitle;  // shown again when the loading spinner stops
    std::string title;
};
