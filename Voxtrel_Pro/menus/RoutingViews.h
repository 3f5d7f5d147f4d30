// The views of the device menus' "Routing" submenus: channel-routing matrices between a
// hardware device's channels and the virtual device's, one matrix per group of up to eight
// hardware channels, laid out two to a row. Each cell edits one pair of a routing of the
// current preset directly; a click sends the preset to the engine at once. A new view is made
// each time a device menu gets its routing items. Main queue only.
#pragma once

#include <memory>

#include "menus/AudioDeviceMenu.h"
#include "model/CustomButton.h"

class QWidget;

// The most hardware channels one matrix shows.
inline constexpr int kRoutingGroupChannels = 8;

// makeRoutingView of the audio-in (`input`), audio-out (`audioOutput`) and splitter-output
// (`subGraphOutput`) rows: the stage the button shows, with its device and routing (for a
// splitter, its branch's output device and layout); `mainOutput` gives the main output's view.
std::shared_ptr<QWidget> makeRoutingView(AudioMenuType type, const CustomButton& button);
// The main output's view: the current preset's output device and channel layout.
std::shared_ptr<QWidget> makeMainOutputRoutingView();
