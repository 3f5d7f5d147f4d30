/*
 * Reads, searches, edits and decodes the stage lists of a preset and of the graphs nested in its
 * stages. Most reading goes through pluginsOfStorage, which treats a list with a null entry as
 * empty, so code behind it uses the stages without checking them. A stage can carry two inner
 * storages, a subGraph and an msGraph, and the listing and search functions look one level into
 * them. Stages are matched by id, not by object.
 */
#include "model/PluginStorage.h"

#include <algorithm>
#include <limits>

#include "model/CustomTableView.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/SubGraph.h"

namespace {

// A list that holds an empty entry cannot be read as stages: it counts as empty.
bool holdsOnlyStages(const PluginStorage& storage) {
    // A list of a stage, a null and another stage therefore reads as no stages, not as two. An
    // empty list passes.
    return std::all_of(storage.plugins.begin(), storage.plugins.end(), [](const auto& s) { return s != nullptr; });
}

}  // namespace

PluginList pluginsOfStorage(const PluginStorage& storage) { return holdsOnlyStages(storage) ? storage.plugins : PluginList{}; }

PluginList archivedStagesOfStorage(const PluginStorage& storage) {
    PluginList stages = pluginsOfStorage(storage);
    // The entries need no null check, because pluginsOfStorage returns either stages only or
    // nothing.
    std::erase_if(stages, [](const auto& stage) { return stage->unreadableEntry != nullptr; });
    return stages;
}

// Appends only: pluginPosition stays as the caller set it. The stage must not be null, or the
// whole list would read as empty.
void addPluginToStorage(std::shared_ptr<PluginSettings> stage, PluginStorage& storage) {
    storage.plugins.push_back(std::move(stage));
}

std::vector<std::shared_ptr<PluginStorage>> nestedStorages(const std::shared_ptr<PluginStorage>& storage) {
    // The storage itself comes first, then all subGraphs, then all msGraphs. The argument must not
    // be null.
    std::vector<std::shared_ptr<PluginStorage>> out{storage};
    const PluginList stages = pluginsOfStorage(*storage);
    for (const auto& stage : stages)
        if (stage->subGraph) out.push_back(stage->subGraph);
    for (const auto& stage : stages)
        if (stage->msGraph) out.push_back(stage->msGraph);
    return out;
}

void removePluginFromStorage(const PluginSettings& stage, const std::shared_ptr<PluginStorage>& storage) {
    // The stage may be released by its removal; keep what is needed of it.
    const std::string id = stage.id;
    auto holds = [&](const PluginStorage& s) {
        return std::any_of(s.plugins.begin(), s.plugins.end(), [&](const auto& p) { return p && p->id == id; });
    };
    // Computed once, before anything is removed; the list keeps every storage in it alive.
    const auto nested = nestedStorages(storage);
    for (const auto& inner : nested) {
        // The list starts with the storage itself; the comparison of storage ids keeps the
        // function from calling itself on that one without end.
        if (holds(*inner) && inner->storageID != storage->storageID) removePluginFromStorage(stage, inner);
        std::erase_if(storage->plugins, [&](const auto& p) { return p && p->id == id; });
    }
}

PluginList subGraphPlugins(const PluginList& stages) {
    PluginList out;
    for (const auto& stage : stages) {
        if (!stage || !stage->subGraph) continue;
        const PluginList branch = pluginsOfStorage(*stage->subGraph);
        out.insert(out.end(), branch.begin(), branch.end());
    }
    return out;
}

std::vector<std::shared_ptr<CustomButton>> buttonsOfTables(const std::vector<std::shared_ptr<CustomTableView>>& tables) {
    std::vector<std::shared_ptr<CustomButton>> out;
    for (const auto& table : tables) {
        if (!table) continue;
        // Fetched once, so that begin and end belong to the same list.
        const auto buttons = table->tableButtons();
        out.insert(out.end(), buttons.begin(), buttons.end());
    }
    return out;
}

PluginList sortedByPluginPosition(PluginList stages) {
    auto position = [](const std::shared_ptr<PluginSettings>& s) {
        // Null entries get the largest position and so sort last. The sort is stable: positions 2,
        // 0, null, 0 become 0, 0, 2, null, with the two zeros in their earlier order.
        return s ? s->pluginPosition : std::numeric_limits<std::int64_t>::max();
    };
    std::stable_sort(stages.begin(), stages.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
    return stages;
}

std::optional<PluginList> decodeStageList(fnd::KeyedUnarchiver& coder, std::string_view key) {
    const auto list = coder.decodeObjectOfClasses({fnd::classes::NSArray, PluginSettings::kArchiveIdentity}, key);
    // Nothing means the entry is no array or holds something other than a stage; an empty array
    // gives an empty list. Callers can tell the two apart.
    if (!list.array()) return std::nullopt;
    PluginList stages;
    for (const auto& item : *list.array()) {
        auto stage = item.as<PluginSettings>();
        if (!stage) return std::nullopt;
        stages.push_back(std::move(stage));
    }
    return stages;
}

// Order is the main chain, then the msGraph stages, then the subGraph stages. With a and b in the
// chain, c in the msGraph of b and d in the subGraph of a, the result is a, b, c, d.
PluginList allPlugins(const PluginStorage& preset) {
    const PluginList main = pluginsOfStorage(preset);
    PluginList all = main;
    for (const auto& stage : main) {
        if (!stage->msGraph) continue;
        const PluginList inner = pluginsOfStorage(*stage->msGraph);
        all.insert(all.end(), inner.begin(), inner.end());
    }
    const PluginList branches = subGraphPlugins(main);
    all.insert(all.end(), branches.begin(), branches.end());
    return all;
}

std::shared_ptr<PluginSettings> pluginInAllPlugins(const PluginStorage& storage, std::string_view id) {
    // The same lists in the same order as allPlugins, each read as pluginsOfStorage reads it.
    // A long chain is searched once for each of its rows as the engine reports on them: the
    // last character of an id (a digest in hex) rules out most stages before a whole comparison.
    const char last = id.empty() ? '\0' : id.back();
    auto find = [&](const PluginStorage& s) -> std::shared_ptr<PluginSettings> {
        if (!holdsOnlyStages(s)) return nullptr;
        for (const auto& stage : s.plugins) {
            const std::string& candidate = stage->id;
            // Equal sizes are checked first, so back() is not called on an empty candidate. An
            // empty id matches the first stage whose id is empty.
            if (candidate.size() == id.size() && (id.empty() || candidate.back() == last) && candidate == id) return stage;
        }
        return nullptr;
    };
    // A null from find could also mean no match, so the main list is checked here before the loops
    // below dereference its stages.
    if (!holdsOnlyStages(storage)) return nullptr;
    if (auto found = find(storage)) return found;
    for (const auto& stage : storage.plugins) {
        if (!stage->msGraph) continue;
        if (auto found = find(*stage->msGraph)) return found;
    }
    for (const auto& stage : storage.plugins) {
        if (!stage->subGraph) continue;
        if (auto found = find(*stage->subGraph)) return found;
    }
    return nullptr;
}
