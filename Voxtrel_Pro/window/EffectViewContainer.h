// The effects container: the container of the main window that shows the current preset's
// chain. For now it is the container base with its kind; its header controls come with their
// own work. Main queue only.
#pragma once

#include "window/CustomContainer.h"

class EffectViewContainer : public CustomContainer {
public:
    using CustomContainer::CustomContainer;
};
