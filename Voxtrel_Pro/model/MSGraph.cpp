/*
 * Makes, archives and restores a mid/side sub-chain; the table link is not archived, so a decoded
 * graph has none until it is set again.
 */
#include "model/MSGraph.h"

#include "model/Identifiers.h"
#include "model/PluginSettings.h"
#include "platform/foundation/Localized.h"

MSGraph::MSGraph() : PluginStorage(newIdentifier()) {}

void MSGraph::encodeWithCoder(fnd::KeyedArchiver& coder) {
    const PluginList stages = archivedStagesOfStorage(*this);
    coder.encodeObject(fnd::Object::Array(stages.begin(), stages.end()), "pluginsStore");
    // A missing name is written as a null object, so the key is there either way.
    coder.encodeObject(msGraphName ? fnd::Object(*msGraphName) : fnd::Object(fnd::NullObject{}), "msGraphName");
    coder.encodeObject(storageID, "storageID");
}

std::shared_ptr<fnd::Codable> MSGraph::decode(fnd::KeyedUnarchiver& coder) {
    auto graph = std::make_shared<MSGraph>();
    graph->plugins = decodeStageList(coder, "pluginsStore").value_or(PluginList{});
    graph->msGraphName = coder.decodeString("msGraphName").value_or(fnd::localized("M/S Wrapper", "Plugin Menu Strings"));
    // The constructor already gave a new id, which stays when none is stored.
    if (auto id = coder.decodeString("storageID")) graph->storageID = std::move(*id);
    return graph;
}
