/*
 * Takes the plugin id before the storage id, the reverse of the members' order; both are strings,
 * so swapped arguments would still compile.
 */
#include "plugins/PluginPopUpMenuItem.h"

#include <utility>

PluginPopUpMenuItem::PluginPopUpMenuItem(std::string title, std::string selector, std::string pluginID,
                                         std::string storageID)
    : appkit::MenuItem(std::move(title)),
      associatedPluginStorageID(std::move(storageID)),
      associatedPluginID(std::move(pluginID)) {
    setAction(std::move(selector));
}
