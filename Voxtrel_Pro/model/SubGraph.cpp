/*
 * Makes, archives and restores the branch that a splitter stage owns. A new and a decoded branch
 * both start from the one constructor and then get their owner ids. The link to the open sub-chain
 * table is not archived: it is looked up again by the owner stage's id after creation, after
 * decoding and whenever the owner changes. Encoding and decoding must agree on the key strings.
 */
#include "model/SubGraph.h"

#include "model/CustomTableView.h"
#include "model/Identifiers.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/RecordCoding.h"
#include "platform/foundation/Localized.h"

// Both defaults matter: a new branch keeps them, while decode replaces the layout and, if one was
// archived, the id.
SubGraph::SubGraph(Made)
    : PluginStorage(newIdentifier()), subGraphOutputLayout(ChannelRouting::initWithRouting(ChannelRouting::Routing{})) {}

std::shared_ptr<SubGraph> SubGraph::initWithPluginID(std::optional<std::string> name, std::string pluginID,
                                                     std::string presetID) {
    auto graph = std::make_shared<SubGraph>(Made{});
    graph->_associatedPluginID = std::move(pluginID);
    graph->_associatedPresetID = std::move(presetID);
    // Only an absent name gets the default; an empty string is kept. The count comes from the
    // current preset, whatever presetID says: with two splitter stages there, the name is the
    // localized "Split" followed by " 2".
    if (!name) {
        const auto& current = currentPreset();
        const std::size_t count = current->id == placeholderPreset()->id ? 0 : current->splitterPlugins().size();
        name = fnd::localized("Split", "Splitter Button Default Title") + " " + std::to_string(count);
    }
    graph->subGraphName = std::move(name);
    graph->linkTable();
    return graph;
}

void SubGraph::linkTable() {
    // Cleared first, so that a branch whose owner has no table open does not keep the previous
    // owner's.
    subGraphTable.reset();
    for (const auto& [ownerID, table] : subGraphTables()) {
        if (ownerID == _associatedPluginID) {
            subGraphTable = table;
            return;
        }
    }
}

void SubGraph::setAssociatedPluginID(std::string pluginID) {
    _associatedPluginID = std::move(pluginID);
    // The table is found by owner id, so writing the field without this call would leave the old
    // link in place.
    linkTable();
}

void SubGraph::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(associatedOutputName, "associatedOutputName");
    coder.encodeBool(outputMuted, "outputMuted");
    coder.encodeBool(compensateLatency, "compensateLatency");
    const PluginList stages = archivedStagesOfStorage(*this);
    coder.encodeObject(fnd::Object::Array(stages.begin(), stages.end()), "subGraphPlugins");
    coder.encodeObject(subGraphName ? fnd::Object(*subGraphName) : fnd::Object(fnd::NullObject{}), "subGraphName");
    coder.encodeObject(subGraphOutputUID, "subGraphOutputUID");
    coder.encodeObject(subGraphOutputLayout, "subGraphOutputLayout");
    coder.encodeObject(_associatedPresetID, "associatedPresetID");
    coder.encodeObject(_associatedPluginID, "associatedPluginID");
    coder.encodeObject(storageID, "storageID");
    coder.encodePropertyList(fnd::Value(latency), "latency");
}

std::shared_ptr<fnd::Codable> SubGraph::decode(fnd::KeyedUnarchiver& coder) {
    auto graph = std::make_shared<SubGraph>(Made{});
    // Everything that can refuse the branch is read before its stages, whose decoding
    // registers their shortcuts.
    auto outputName = coder.decodeString("associatedOutputName");
    auto outputUID = coder.decodeString("subGraphOutputUID");
    auto layout = coder.decodeObjectOfClass<ChannelRouting>("subGraphOutputLayout");
    auto presetID = coder.decodeString("associatedPresetID");
    auto pluginID = coder.decodeString("associatedPluginID");
    auto latency = records::uint32Bits(coder.decodeObjectOfClasses({}, "latency"));
    // This tests presence, not content: an empty output name or a latency of 0 passes.
    if (!outputName || !outputUID || !layout || !presetID || !pluginID || !latency) return nullptr;
    graph->associatedOutputName = std::move(*outputName);
    graph->outputMuted = coder.decodeBool("outputMuted");
    graph->compensateLatency = coder.decodeBool("compensateLatency");
    graph->subGraphName = coder.decodeString("subGraphName");
    graph->subGraphOutputUID = std::move(*outputUID);
    graph->subGraphOutputLayout = std::move(layout);
    graph->_associatedPresetID = std::move(*presetID);
    graph->_associatedPluginID = std::move(*pluginID);
    graph->latency = *latency;

    auto stages = decodeStageList(coder, "subGraphPlugins");
    if (!stages) return nullptr;
    graph->plugins = std::move(*stages);

    // The table list belongs to the main queue; a branch decoded elsewhere links there.
    records::onMainQueue([weak = std::weak_ptr<SubGraph>(graph)] {
        // The weak pointer lets a branch dropped before this runs go unlinked instead of being
        // kept alive; the owner id is read only at that point.
        if (auto g = weak.lock()) g->linkTable();
    });
    // Without an archived id, the one from the constructor stays.
    if (auto id = coder.decodeString("storageID")) graph->storageID = std::move(*id);
    return graph;
}
