// The links between the preset rows and their context menu, which are built on opposite sides
// of the library order: the row makes its menu through the rows' neighbours, and the menu reads
// and drives the row (its shortcut, pulse, label and menu) through the menus' neighbours.
// Start-up calls installPresetButtonLinks once. Main queue only.
#pragma once

void installPresetButtonLinks();
