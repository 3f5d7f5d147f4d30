// The presets container: the container of the main window that holds one button per preset.
// For now it is the container base with its kind; its header controls come with their own
// work. Main queue only.
#pragma once

#include "window/CustomContainer.h"

class PresetContainer : public CustomContainer {
public:
    using CustomContainer::CustomContainer;
};
