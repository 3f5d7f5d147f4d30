// How a chain row opens its stage menu: a fresh menu each time, for the row's chain and stage,
// with the entries its kind of stage offers, built and popped up. Main thread only.
#pragma once

#include "buttons/QtCustomButton.h"
#include "model/PluginMenuFlags.h"

// The row sits in a nested table: a splitter branch or a mid/side sub-chain.
bool isInSubTable(const QtCustomButton& row);
// The entries of a plug-in stage's menu: every stage entry, without "Audio Splitter" and "M/S
// Wrapper" in a nested table, which holds no further nesting.
PluginMenuFlagList pluginStageFlags(const QtCustomButton& row);
// A new stage menu with the row's storage id and stage id and the flags, built, becomes the
// row's menu (when the row itself is the sender, or none is) and opens as the base row opens it.
void openStageMenu(QtCustomButton& row, appkit::Button* sender, PluginMenuFlagList flags);
// The menu becomes the row's menu (when the row itself is the sender, or none is) and opens as
// the base row opens it.
void openRowMenu(QtCustomButton& row, appkit::Button* sender, std::shared_ptr<appkit::Menu> menu);
