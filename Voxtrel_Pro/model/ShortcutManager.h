// The shortcut registry: the live bindings of key shortcuts and MIDI messages to the shortcut
// ids of buttons, made from the records' ShortcutWrappers and written back into them when a
// preset or stage is archived. It lives in the model because the records call it while they
// are coded and it walks the presets in turn. Main queue only.
//
// The registry reaches the system through a ShortcutMonitor (global key shortcuts and MIDI
// feedback) and the layers above the model through ShortcutNeighbours; until those are
// installed, the in-memory monitor records what it is asked to do and the neighbours do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Hook.h"
#include "model/KeyShortcut.h"
#include "model/MyMidiPacket.h"
#include "model/ShortcutWrapper.h"

// The role of an element a binding can fire.
class ShortcutListener {
public:
    virtual ~ShortcutListener() = default;
    virtual std::string shortcutId() const = 0;
    // What a binding of the listener's id does when its key or MIDI message comes; by itself,
    // nothing.
    virtual void shortcutTriggered();
};

// One binding of a key shortcut, a MIDI message or both to a button's shortcut id.
class ShortcutNotification {
public:
    // A binding for the id, without listener or preset; none without key shortcut and packet.
    static std::shared_ptr<ShortcutNotification> initWithID(std::string shortcutID, std::shared_ptr<KeyShortcut> shortcut,
                                                            std::shared_ptr<MyMidiPacket> midiPacket);
    // A binding for the listener's shortcut id; none without a listener, or without key
    // shortcut and packet.
    static std::shared_ptr<ShortcutNotification> initWithListener(const std::shared_ptr<ShortcutListener>& listener,
                                                                  std::shared_ptr<KeyShortcut> shortcut,
                                                                  std::shared_ptr<MyMidiPacket> midiPacket);

    std::string uuid;                         // the binding's own identity, fresh at creation
    std::weak_ptr<ShortcutListener> listener;  // the element to fire; a gone element is skipped
    std::shared_ptr<KeyShortcut> shortcut;
    std::optional<std::string> shorcutID;  // (sic) the shortcut id of the button it fires
    std::shared_ptr<MyMidiPacket> midiPacket;
    std::optional<std::string> presetID;  // the preset the binding was made for

    // Same uuid, and key shortcuts both absent or equal; nothing else counts.
    friend bool operator==(const ShortcutNotification& a, const ShortcutNotification& b);

private:
    ShortcutNotification() = default;
};

// Global key shortcuts and MIDI feedback, as the registry uses them.
class ShortcutMonitor {
public:
    virtual ~ShortcutMonitor() = default;
    // Makes the key shortcut fire the bindings of the id while it is registered.
    virtual void registerShortcut(const std::string& shortcutID, const std::shared_ptr<KeyShortcut>& shortcut) = 0;
    virtual void unregisterShortcut(const KeyShortcut& shortcut) = 0;
    virtual void unregisterAllShortcuts() = 0;
    // Sends the packet's status and first data byte with the given second data byte back to
    // the packet's source, when that source is connected; a packet of fewer than two bytes
    // has nothing to send.
    virtual void sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) = 0;
};

// Keeps the registered key shortcuts in a list and records the MIDI feedback it would send.
class InMemoryShortcutMonitor final : public ShortcutMonitor {
public:
    struct Registration {
        std::string shortcutID;
        std::shared_ptr<KeyShortcut> shortcut;
    };
    struct Feedback {
        std::string endpoint;
        std::vector<std::uint8_t> message;
    };

    std::vector<Registration> registered;
    std::vector<Feedback> feedback;

    void registerShortcut(const std::string& shortcutID, const std::shared_ptr<KeyShortcut>& shortcut) override;
    void unregisterShortcut(const KeyShortcut& shortcut) override;
    void unregisterAllShortcuts() override;
    void sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) override;
};

// What the registry asks of the layers above the model. Each layer installs its own; an entry
// left as it is does nothing.
struct ShortcutNeighbours {
    // IPCEngineConnection.sendPresetGUIUpdate with the current preset; installed by the engine link.
    Hook<void()> sendPresetGUIUpdate{"sendPresetGUIUpdate"};

    std::vector<HookState> listHooks() const { return hookStates(*this, sendPresetGUIUpdate); }
};

// The one set of neighbours; tests put a fresh one in its place.
ShortcutNeighbours& shortcutNeighbours();

// True while a key-shortcut recorder is open: no binding fires then.
bool& shortcutRecordingActive();

class ShortcutManager {
public:
    using MidiLearnHandler = std::function<void(const std::shared_ptr<MyMidiPacket>&)>;
    using LearnCompletion = std::function<void(const std::shared_ptr<ShortcutNotification>&)>;

    // Every binding, in insertion order; the first binding with an id is the one that counts.
    std::vector<std::shared_ptr<ShortcutNotification>> notifications;
    // Ids of the preset-level buttons with a key shortcut, as registerShortcuts last found them.
    std::vector<std::string> presetShortcutIDs;
    // The pending MIDI learn; empty when none is under way.
    MidiLearnHandler registrationHandler;

    // Makes a binding for the listener and appends it (an existing binding with the same id
    // stays: callers that replace one remove it first). Nothing without a listener or without
    // key shortcut and packet.
    std::shared_ptr<ShortcutNotification> registerShortcutNotification(const std::shared_ptr<ShortcutListener>& listener,
                                                                       std::shared_ptr<KeyShortcut> shortcut,
                                                                       std::shared_ptr<MyMidiPacket> midiPacket,
                                                                       std::optional<std::string> presetID);
    // Replaces the bindings of the wrapper's two ids by one binding per side that has a key
    // shortcut (key code and modifier both present) or a MIDI packet, firing the element the
    // replaced binding fired. Registers nothing with the monitor; that waits for
    // registerShortcuts.
    void addShortcuts(const ShortcutWrapper& wrapper, std::optional<std::string> presetID);
    // Removes the first binding with the id: unregisters its key shortcut and switches off the
    // feedback of its MIDI message first. Nothing happens for an absent or unknown id.
    void removeShortcut(const std::optional<std::string>& shortcutID);
    // Removes the first binding equal to the given one; touches neither monitor nor feedback.
    void removeShortcutNotification(const ShortcutNotification& binding);
    // Registers anew every key shortcut that may fire now: those of the current preset's
    // stages, of every preset's own button and main output, and of the global bypass button;
    // then relinks the buttons.
    void registerShortcuts();

    // Fires every binding of the id, in order, unless a recorder is open.
    void handleShortcut(const std::string& shortcutID);
    // Fires the bindings whose message has the packet's status and first data byte and comes
    // from the same source (both at least three bytes), unless a recorder is open; then hands
    // the packet to a pending learn, recorder or not.
    void handleMidiPacket(const std::shared_ptr<MyMidiPacket>& packet);
    // One learn step: the listener's old binding goes (with its key shortcut and the off
    // feedback of its message), the packet becomes its only binding, the completion gets it,
    // the learn ends and the engine gets the current preset. A listener that is gone binds
    // nothing and only ends the learn.
    void learnMidiShortcut(const std::shared_ptr<MyMidiPacket>& packet, const std::weak_ptr<ShortcutListener>& listener,
                           const LearnCompletion& completion);
    // The registrationHandler that runs learnMidiShortcut for the listener, held weakly.
    static MidiLearnHandler midiLearn(std::weak_ptr<ShortcutListener> listener, LearnCompletion completion);
    // The first binding with the id, now firing the listener and belonging to the current
    // preset; nothing when no binding has the id.
    std::shared_ptr<ShortcutNotification> attachListener(const std::shared_ptr<ShortcutListener>& listener,
                                                         const std::string& shortcutID);
    // Reconnects the main window's buttons to their bindings; nothing without a window.
    void relinkButtons();

    // The first binding with the id, or nullptr.
    std::shared_ptr<ShortcutNotification> firstBinding(std::string_view shortcutID) const;

    ShortcutMonitor& monitor() const { return *monitor_; }
    void setMonitor(std::shared_ptr<ShortcutMonitor> monitor) { monitor_ = std::move(monitor); }

private:
    std::shared_ptr<ShortcutMonitor> monitor_ = std::make_shared<InMemoryShortcutMonitor>();
};

// The one registry, made on first use with no bindings.
ShortcutManager& shortcutManager();

// The shortcut id of the global bypass button.
inline constexpr std::string_view kGlobalBypassShortcutID = "globalBypassButton";
