// The base of every chain, preset and plug-in button, as far as the model and the tables read
// and write it. The buttons themselves are the user interface's (widgets that are also this
// base); the model only holds them through it. The operations the tables call have neutral
// defaults here, which the stage buttons override. Main queue only.
#pragma once

#include <string>

#include "model/ButtonTypes.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/PropertyList.h"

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
    std::string _title;  // the stage's name as the chain rebuild gives it
    myButtonType _buttonType = myButtonType::normal;
    bool showDottedBorder = true;  // the empty-chain placeholder row draws one
    bool isBlinking = false;       // blinking before an action, while a drag hovers over it
    fnd::Date mouseExitedView = fnd::Date::now();  // when the mouse last left the button

    // The button's size in its table row.
    virtual fnd::Size preferredSize() const { return {}; }
    // Ends the button's work (animations, shortcut, listeners, menus) before it leaves its table.
    virtual void prepareForRemoval() {}
};
