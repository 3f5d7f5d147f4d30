// The role of anything that holds a chain: a storage id and an ordered list of stages. Presets,
// splitter branches (SubGraph) and mid/side sub-chains (MSGraph) play it, and the user
// interface names a chain by its storage id. The operations on storages and chains live here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyedUnarchiver.h"

class CustomButton;
class CustomTableView;
class PluginSettings;

using PluginList = std::vector<std::shared_ptr<PluginSettings>>;

class PluginStorage {
public:
    virtual ~PluginStorage() = default;

    std::string storageID;
    // The chain, in the order stages were put in; users sort it when they need chain order.
    // An empty entry stands for something that is no stage and spoils the whole list.
    PluginList plugins;

protected:
    explicit PluginStorage(std::string id) : storageID(std::move(id)) {}
};

// The storage's stages; an empty list when an entry is no stage.
PluginList pluginsOfStorage(const PluginStorage& storage);
// The storage's stages that go into an archive of it: all but those their preset file held
// unreadable, which stay with the application.
PluginList archivedStagesOfStorage(const PluginStorage& storage);
// Appends the stage; its pluginPosition is left as it is.
void addPluginToStorage(std::shared_ptr<PluginSettings> stage, PluginStorage& storage);
// Removes every entry with the stage's id from the storage, and first from each storage below
// it that holds the stage, so long as every storage on the way down holds it too.
void removePluginFromStorage(const PluginSettings& stage, const std::shared_ptr<PluginStorage>& storage);
// The storage, then the SubGraph of each of its stages, then the MSGraph of each, in list order.
std::vector<std::shared_ptr<PluginStorage>> nestedStorages(const std::shared_ptr<PluginStorage>& storage);
// The stages of each given stage's SubGraph, concatenated in the given order.
PluginList subGraphPlugins(const PluginList& stages);
// The main chain, then the stages of each main stage's mid/side sub-chain, then those of each
// main stage's splitter branch; nothing deeper.
PluginList allPlugins(const PluginStorage& preset);
// The first stage of allPlugins(storage) with this id, found without making that list.
std::shared_ptr<PluginSettings> pluginInAllPlugins(const PluginStorage& storage, std::string_view id);
// The chain buttons of every table, table after table, each in its own row order.
std::vector<std::shared_ptr<CustomButton>> buttonsOfTables(const std::vector<std::shared_ptr<CustomTableView>>& tables);
// The stage list archived under the key: an array of stages only, nothing for anything else.
std::optional<PluginList> decodeStageList(fnd::KeyedUnarchiver& coder, std::string_view key);
// Chain order: ascending pluginPosition, stages with equal positions kept in list order.
PluginList sortedByPluginPosition(PluginList stages);
