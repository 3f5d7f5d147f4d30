// The shortcut registry: the live bindings of key shortcuts and MIDI messages to the shortcut
// ids of buttons, made from the records' ShortcutWrappers and written back into them when a
// preset or stage is archived. It lives in the model because the records call it while they
// are coded and it walks the presets in turn. Main queue only.
//
// The registry reaches the system through a ShortcutMonitor: global key shortcuts and MIDI
// feedback. Until those exist the in-memory monitor records what it is asked to do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/KeyShortcut.h"
#include "model/MyMidiPacket.h"
#include "model/ShortcutWrapper.h"

// One binding of a key shortcut, a MIDI message or both to a button's shortcut id.
struct ShortcutNotification {
    std::optional<std::string> shorcutID;  // (sic) the shortcut id of the button it fires
    std::shared_ptr<KeyShortcut> shortcut;
    std::shared_ptr<MyMidiPacket> midiPacket;
    std::optional<std::string> presetID;  // the preset the binding was made for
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

class ShortcutManager {
public:
    // Every binding, in insertion order; the first binding with an id is the one that counts.
    std::vector<std::shared_ptr<ShortcutNotification>> notifications;
    // Ids of the preset-level buttons with a key shortcut, as registerShortcuts last found them.
    std::vector<std::string> presetShortcutIDs;

    // Replaces the bindings of the wrapper's two ids by one binding per side that has a key
    // shortcut (key code and modifier both present) or a MIDI packet. Registers nothing with
    // the monitor; that waits for registerShortcuts.
    void addShortcuts(const ShortcutWrapper& wrapper, std::optional<std::string> presetID);
    // Removes the first binding with the id: unregisters its key shortcut and switches off the
    // feedback of its MIDI message first. Nothing happens for an absent or unknown id.
    void removeShortcut(const std::optional<std::string>& shortcutID);
    // Registers anew every key shortcut that may fire now: those of the current preset's
    // stages, of every preset's own button and main output, and of the global bypass button.
    void registerShortcuts();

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
