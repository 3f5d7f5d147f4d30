/*
 * Holds the live bindings in one list and turns an incoming shortcut id or MIDI packet into calls
 * on the elements bound to it. Wrappers and learns put bindings into the list. Key shortcuts also
 * need registerShortcuts to hand them to the monitor, so it has to run after the list, the presets
 * or the current preset change. MIDI bindings need no such step, because handleMidiPacket compares
 * the packet with the list itself. Listeners are held weakly, so a binding can outlive its button
 * and wait for attachListener or a fresh wrapper to give it an element again.
 */
#include "model/ShortcutManager.h"

#include <algorithm>

#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/SubGraph.h"

// ---- in-memory monitor ----------------------------------------------------------------------

void InMemoryShortcutMonitor::registerShortcut(const std::string& shortcutID, const std::shared_ptr<KeyShortcut>& shortcut) {
    // Null shortcuts are kept out here because unregisterShortcut dereferences every stored
    // pointer.
    if (shortcut) registered.push_back({shortcutID, shortcut});
}

void InMemoryShortcutMonitor::unregisterShortcut(const KeyShortcut& shortcut) {
    // Compares the shortcuts by value, not by pointer, so an equal KeyShortcut made elsewhere
    // matches, and all ids registered with that key go at once.
    std::erase_if(registered, [&](const Registration& r) { return *r.shortcut == shortcut; });
}

// The recorded feedback is left as it is.
void InMemoryShortcutMonitor::unregisterAllShortcuts() { registered.clear(); }

void InMemoryShortcutMonitor::sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) {
    // A packet without status and first data byte has nothing to answer.
    if (packet.packet.size() < 2) return;
    // The packet's own value byte is replaced: {0xB0, 0x07, 0x40} with value 0 is recorded as
    // {0xB0, 0x07, 0x00}.
    feedback.push_back({packet.endpoint, {packet.packet[0], packet.packet[1], value}});
}

// ---- bindings -------------------------------------------------------------------------------

void ShortcutListener::shortcutTriggered() {}

std::shared_ptr<ShortcutNotification> ShortcutNotification::initWithID(std::string shortcutID,
                                                                       std::shared_ptr<KeyShortcut> shortcut,
                                                                       std::shared_ptr<MyMidiPacket> midiPacket) {
    if (!shortcut && !midiPacket) return nullptr;
    std::shared_ptr<ShortcutNotification> binding(new ShortcutNotification);
    binding->uuid = newIdentifier();
    binding->shortcut = std::move(shortcut);
    binding->shorcutID = std::move(shortcutID);
    binding->midiPacket = std::move(midiPacket);
    return binding;
}

std::shared_ptr<ShortcutNotification> ShortcutNotification::initWithListener(
    const std::shared_ptr<ShortcutListener>& listener, std::shared_ptr<KeyShortcut> shortcut,
    std::shared_ptr<MyMidiPacket> midiPacket) {
    if (!listener) return nullptr;
    auto binding = initWithID(listener->shortcutId(), std::move(shortcut), std::move(midiPacket));
    // The binding is null here when neither a key shortcut nor a packet was given, even though the
    // listener exists.
    if (binding) binding->listener = listener;
    return binding;
}

bool operator==(const ShortcutNotification& a, const ShortcutNotification& b) {
    if (a.uuid != b.uuid) return false;
    // Once either side lacks a shortcut, the result is true only if both do; this also guards the
    // dereferences below.
    if (!a.shortcut || !b.shortcut) return !a.shortcut && !b.shortcut;
    return *a.shortcut == *b.shortcut;
}

ShortcutNeighbours& shortcutNeighbours() {
    // Allocated once and never deleted, so the reference stays valid even while other static
    // objects are destroyed at exit.
    static auto* neighbours = new ShortcutNeighbours;
    return *neighbours;
}

bool& shortcutRecordingActive() {
    static bool active = false;
    return active;
}

// ---- registry -------------------------------------------------------------------------------

namespace {

// Erases the first binding with the id; the element it fired, if any.
std::weak_ptr<ShortcutListener> eraseFirst(std::vector<std::shared_ptr<ShortcutNotification>>& list, std::string_view id) {
    // A binding whose id is absent compares unequal to any text, so it is never picked.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& n) { return n->shorcutID == id; });
    if (it == list.end()) return {};
    // Copied out before the erase, which may destroy the binding.
    auto listener = (*it)->listener;
    list.erase(it);
    return listener;
}

std::shared_ptr<ShortcutNotification> makeBinding(const std::string& id, const std::optional<std::uint64_t>& keyCode,
                                                  const std::optional<std::uint64_t>& modifier,
                                                  const std::shared_ptr<MyMidiPacket>& packet,
                                                  const std::optional<std::string>& presetID) {
    std::shared_ptr<KeyShortcut> shortcut;
    // Tests presence, not value: a key code of 0 still makes a shortcut here, and
    // registerShortcuts is what later keeps it from going live.
    if (keyCode && modifier) shortcut = std::make_shared<KeyShortcut>(*keyCode, *modifier);
    auto binding = ShortcutNotification::initWithID(id, std::move(shortcut), packet);
    if (binding) binding->presetID = presetID;
    return binding;
}

// Every stage of a preset at every depth: its own chain, then the branches and sub-chains.
void collectStages(const std::vector<std::shared_ptr<PluginSettings>>& chain,
                   std::vector<std::shared_ptr<PluginSettings>>& out) {
    // The stage goes in before its nested ones, and every level appends to the same output, so the
    // result is one flat list in depth-first order.
    for (const auto& stage : chain) {
        if (!stage) continue;
        out.push_back(stage);
        if (stage->msGraph) collectStages(stage->msGraph->plugins, out);
        if (stage->subGraph) collectStages(stage->subGraph->plugins, out);
    }
}

// Yields an id for a side with both key code and modifier; a side with just a MIDI packet adds
// none. The call to shortcutObjects also rebuilds the wrapper's two stored KeyShortcut objects,
// which is why the wrapper is not const.
void appendIDs(ShortcutWrapper& wrapper, std::vector<std::string>& ids) {
    for (auto& [id, shortcut] : wrapper.shortcutObjects()) ids.push_back(id);
}

// A message that can be matched: status, first data byte and value at least.
bool isFullMessage(const std::shared_ptr<MyMidiPacket>& packet) { return packet && packet->packet.size() >= 3; }

}  // namespace

std::shared_ptr<ShortcutNotification> ShortcutManager::registerShortcutNotification(
    const std::shared_ptr<ShortcutListener>& listener, std::shared_ptr<KeyShortcut> shortcut,
    std::shared_ptr<MyMidiPacket> midiPacket, std::optional<std::string> presetID) {
    auto binding = ShortcutNotification::initWithListener(listener, std::move(shortcut), std::move(midiPacket));
    if (!binding) return nullptr;
    binding->presetID = std::move(presetID);
    // The monitor is not told, so a key shortcut added here fires after the next
    // registerShortcuts, while a MIDI message can match at once.
    notifications.push_back(binding);
    return binding;
}

void ShortcutManager::addShortcuts(const ShortcutWrapper& wrapper, std::optional<std::string> presetID) {
    // A wrapper read again (a preset fetched back from the engine, say) keeps firing the element
    // its id fired: nothing relinks the buttons while the window stays closed.
    auto mainListener = eraseFirst(notifications, wrapper.mainButtonID);
    // Both old bindings leave before either new one is added; were the two ids equal, a later
    // lookup would erase the new main binding instead.
    auto secondaryListener = eraseFirst(notifications, wrapper.secondaryButtonID);
    // A side that now has neither shortcut nor packet gets no binding, so its old one is simply
    // gone, along with the link to its element.
    if (auto main = makeBinding(wrapper.mainButtonID, wrapper.mainButtonKeyCode, wrapper.mainButtonModifier,
                                wrapper.mainButtonMidiPacket, presetID)) {
        main->listener = std::move(mainListener);
        notifications.push_back(std::move(main));
    }
    if (auto secondary = makeBinding(wrapper.secondaryButtonID, wrapper.secondaryButtonKeyCode,
                                     wrapper.secondaryButtonModifier, wrapper.secondaryButtonMidiPacket, presetID)) {
        secondary->listener = std::move(secondaryListener);
        notifications.push_back(std::move(secondary));
    }
}

void ShortcutManager::removeShortcut(const std::optional<std::string>& shortcutID) {
    if (!shortcutID) return;
    auto it = std::find_if(notifications.begin(), notifications.end(),
                           [&](const auto& n) { return n->shorcutID == *shortcutID; });
    if (it == notifications.end()) return;
    // A copy of the pointer, not a reference into the list: it keeps the binding alive through the
    // monitor calls and gives std::erase a value that does not move while the list is compacted.
    const auto binding = *it;
    if (binding->shortcut) monitor_->unregisterShortcut(*binding->shortcut);
    if (binding->midiPacket) monitor_->sendMidiFeedback(*binding->midiPacket, 0);
    std::erase(notifications, binding);
}

void ShortcutManager::registerShortcuts() {
    // Starting from nothing keeps repeated calls from stacking registrations and drops keys whose
    // preset is no longer current.
    monitor_->unregisterAllShortcuts();

    const auto presets = allPresetStructs();
    presetShortcutIDs.clear();
    for (const auto& preset : presets)
        if (preset && preset->shortcuts) appendIDs(*preset->shortcuts, presetShortcutIDs);
    for (const auto& preset : presets)
        if (preset && preset->mainOutputShortcut) appendIDs(*preset->mainOutputShortcut, presetShortcutIDs);

    std::vector<std::string> currentIDs;
    std::vector<std::shared_ptr<PluginSettings>> stages;
    // Needs a current preset, since the result is dereferenced directly.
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
        // Bindings of other presets' stages stay in the list without being registered. With preset
        // A current, a stage button of B waits until B is current and this runs again, while B's
        // own preset button is live already.
        if (among(currentIDs, id) || among(presetShortcutIDs, id) || id == kGlobalBypassShortcutID)
            monitor_->registerShortcut(id, binding->shortcut);
    }
    relinkButtons();
}

void ShortcutManager::removeShortcutNotification(const ShortcutNotification& binding) {
    // Equality rests on the uuid and the key shortcut, so a copy of a binding finds its original,
    // and another binding with the same shortcut id is left alone.
    auto it = std::find_if(notifications.begin(), notifications.end(), [&](const auto& n) { return *n == binding; });
    if (it != notifications.end()) notifications.erase(it);
}

void ShortcutManager::handleShortcut(const std::string& shortcutID) {
    if (shortcutRecordingActive()) return;
    std::vector<std::shared_ptr<ShortcutNotification>> matches;
    for (const auto& n : notifications)
        if (n->shorcutID == shortcutID) matches.push_back(n);
    // A listener may change the bindings while it fires; the matches were taken before.
    for (const auto& binding : matches) {
        // Checked again for each match, because a listener that has just fired may have opened a
        // recorder; the remaining matches are then skipped.
        if (shortcutRecordingActive()) continue;
        // The locked pointer keeps the element alive until its call returns.
        if (auto listener = binding->listener.lock()) listener->shortcutTriggered();
    }
}

void ShortcutManager::handleMidiPacket(const std::shared_ptr<MyMidiPacket>& packet) {
    if (!packet) return;
    std::vector<std::shared_ptr<ShortcutNotification>> matches;
    // A shorter packet matches nothing but still reaches the pending learn at the end.
    if (isFullMessage(packet)) {
        for (const auto& n : notifications) {
            if (!isFullMessage(n->midiPacket)) continue;
            const auto& bound = *n->midiPacket;
            // The value byte is not compared: a binding learnt from {0xB0, 0x07, 0x40} also fires
            // for {0xB0, 0x07, 0x7F} and for a value of 0, provided the endpoint is the same.
            if (bound.packet[0] == packet->packet[0] && bound.packet[1] == packet->packet[1] &&
                bound.endpoint == packet->endpoint)
                matches.push_back(n);
        }
    }
    // Firing comes before the learn, on matches already collected, so the message being learnt
    // does not trigger its own new binding; that starts with the next one.
    for (const auto& binding : matches) {
        if (shortcutRecordingActive()) continue;
        if (auto listener = binding->listener.lock()) listener->shortcutTriggered();
    }
    // The learn clears the handler while it runs, so it runs from a copy.
    if (auto handler = registrationHandler) handler(packet);
}

void ShortcutManager::learnMidiShortcut(const std::shared_ptr<MyMidiPacket>& packet,
                                        const std::weak_ptr<ShortcutListener>& listener,
                                        const LearnCompletion& completion) {
    const auto element = listener.lock();
    if (!element) {
        registrationHandler = nullptr;
        return;
    }
    // Has to come before the registration, which appends: firstBinding would otherwise go on
    // returning the old binding for this id.
    removeShortcut(element->shortcutId());
    const auto binding = registerShortcutNotification(element, nullptr, packet, currentPreset()->id);
    if (binding && completion) completion(binding);
    // Cleared after the completion has run, so a handler that the completion installs is dropped
    // too; the next learn has to be started later.
    registrationHandler = nullptr;
    shortcutNeighbours().sendPresetGUIUpdate();
}

ShortcutManager::MidiLearnHandler ShortcutManager::midiLearn(std::weak_ptr<ShortcutListener> listener,
                                                             LearnCompletion completion) {
    // Builds the handler without installing it; a caller puts it into registrationHandler. When
    // run, it acts on the shared registry, whichever instance holds it.
    return [listener = std::move(listener), completion = std::move(completion)](const std::shared_ptr<MyMidiPacket>& packet) {
        shortcutManager().learnMidiShortcut(packet, listener, completion);
    };
}

std::shared_ptr<ShortcutNotification> ShortcutManager::attachListener(const std::shared_ptr<ShortcutListener>& listener,
                                                                      const std::string& shortcutID) {
    auto binding = firstBinding(shortcutID);
    if (!binding) return nullptr;
    // A null listener empties the link: the binding stays in the list and fires nothing.
    binding->listener = listener;
    binding->presetID = currentPreset()->id;
    return binding;
}

void ShortcutManager::relinkButtons() {
    if (auto* window = mainWindowPort()) window->relinkButtons();
}

// The result is the list's own object, not a copy, so changes made through it, as in
// attachListener, take effect in the registry.
std::shared_ptr<ShortcutNotification> ShortcutManager::firstBinding(std::string_view shortcutID) const {
    for (const auto& n : notifications)
        if (n->shorcutID == shortcutID) return n;
    return nullptr;
}

ShortcutManager& shortcutManager() {
    // Like the neighbours, never deleted, so it can still be used during exit.
    static auto* manager = new ShortcutManager;
    return *manager;
}
