#include "model/ShortcutManager.h"

#include <algorithm>

#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/SubGraph.h"

// ---- in-memory monitor ----------------------------------------------------------------------

void InMemoryShortcutMonitor::registerShortcut(const std::string& shortcutID, const std::shared_ptr<KeyShortcut>& shortcut) {
    if (shortcut) registered.push_back({shortcutID, shortcut});
}

void InMemoryShortcutMonitor::unregisterShortcut(const KeyShortcut& shortcut) {
    std::erase_if(registered, [&](const Registration& r) { return *r.shortcut == shortcut; });
}

void InMemoryShortcutMonitor::unregisterAllShortcuts() { registered.clear(); }

void InMemoryShortcutMonitor::sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) {
    // A packet without status and first data byte has nothing to answer.
    if (packet.packet.size() < 2) return;
    feedback.push_back({packet.endpoint, {packet.packet[0], packet.packet[1], value}});
}

// ---- registry -------------------------------------------------------------------------------

namespace {

void eraseFirst(std::vector<std::shared_ptr<ShortcutNotification>>& list, std::string_view id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& n) { return n->shorcutID == id; });
    if (it != list.end()) list.erase(it);
}

std::shared_ptr<ShortcutNotification> makeBinding(const std::string& id, const std::optional<std::uint64_t>& keyCode,
                                                  const std::optional<std::uint64_t>& modifier,
                                                  const std::shared_ptr<MyMidiPacket>& packet,
                                                  const std::optional<std::string>& presetID) {
    std::shared_ptr<KeyShortcut> shortcut;
    if (keyCode && modifier) shortcut = std::make_shared<KeyShortcut>(*keyCode, *modifier);
    if (!shortcut && !packet) return nullptr;
    return std::make_shared<ShortcutNotification>(ShortcutNotification{id, shortcut, packet, presetID});
}

// Every stage of a preset at every depth: its own chain, then the branches and sub-chains.
void collectStages(const std::vector<std::shared_ptr<PluginSettings>>& chain,
                   std::vector<std::shared_ptr<PluginSettings>>& out) {
    for (const auto& stage : chain) {
        if (!stage) continue;
        out.push_back(stage);
        if (stage->msGraph) collectStages(stage->msGraph->plugins, out);
        if (stage->subGraph) collectStages(stage->subGraph->plugins, out);
    }
}

void appendIDs(ShortcutWrapper& wrapper, std::vector<std::string>& ids) {
    for (auto& [id, shortcut] : wrapper.shortcutObjects()) ids.push_back(id);
}

}  // namespace

void ShortcutManager::addShortcuts(const ShortcutWrapper& wrapper, std::optional<std::string> presetID) {
    eraseFirst(notifications, wrapper.mainButtonID);
    eraseFirst(notifications, wrapper.secondaryButtonID);
    if (auto main = makeBinding(wrapper.mainButtonID, wrapper.mainButtonKeyCode, wrapper.mainButtonModifier,
                                wrapper.mainButtonMidiPacket, presetID))
        notifications.push_back(std::move(main));
    if (auto secondary = makeBinding(wrapper.secondaryButtonID, wrapper.secondaryButtonKeyCode,
                                     wrapper.secondaryButtonModifier, wrapper.secondaryButtonMidiPacket, presetID))
        notifications.push_back(std::move(secondary));
}

void ShortcutManager::removeShortcut(const std::optional<std::string>& shortcutID) {
    if (!shortcutID) return;
    auto it = std::find_if(notifications.begin(), notifications.end(),
                           [&](const auto& n) { return n->shorcutID == *shortcutID; });
    if (it == notifications.end()) return;
    const auto binding = *it;
    if (binding->shortcut) monitor_->unregisterShortcut(*binding->shortcut);
    if (binding->midiPacket) monitor_->sendMidiFeedback(*binding->midiPacket, 0);
    std::erase(notifications, binding);
}

void ShortcutManager::registerShortcuts() {
    monitor_->unregisterAllShortcuts();

    const auto presets = allPresetStructs();
    presetShortcutIDs.clear();
    for (const auto& preset : presets)
        if (preset && preset->shortcuts) appendIDs(*preset->shortcuts, presetShortcutIDs);
    for (const auto& preset : presets)
        if (preset && preset->mainOutputShortcut) appendIDs(*preset->mainOutputShortcut, presetShortcutIDs);

    std::vector<std::string> currentIDs;
    std::vector<std::shared_ptr<PluginSettings>> stages;
    collectStages(currentPreset()->plugins, stages);
    for (const auto& stage : stages)
        if (stage->shortcuts) appendIDs(*stage->shortcuts, currentIDs);

    auto among = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (const auto& binding : notifications) {
        // A key shortcut without a key code or without modifiers is kept but never goes live.
        if (!binding->shorcutID || !binding->shortcut) continue;
        if (binding->shortcut->keyCode == 0 || binding->shortcut->modifierFlags == 0) continue;
        const std::string& id = *binding->shorcutID;
        if (among(currentIDs, id) || among(presetShortcutIDs, id) || id == kGlobalBypassShortcutID)
            monitor_->registerShortcut(id, binding->shortcut);
    }
}

std::shared_ptr<ShortcutNotification> ShortcutManager::firstBinding(std::string_view shortcutID) const {
    for (const auto& n : notifications)
        if (n->shorcutID == shortcutID) return n;
    return nullptr;
}

ShortcutManager& shortcutManager() {
    static auto* manager = new ShortcutManager;
    return *manager;
}
