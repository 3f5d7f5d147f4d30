/*
 * Points the shortcut registry's update hook at the shared engine connection.
 */
#include "engine/RegistryUpdate.h"

#include "engine/EngineIPC.h"
#include "model/ShortcutManager.h"

void installShortcutRegistryUpdate() {
    shortcutNeighbours().sendPresetGUIUpdate = [] { sharedEngineConnection()->sendPresetGUIUpdate(); };
}
