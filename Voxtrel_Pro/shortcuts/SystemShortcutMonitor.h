// The registry's way to the system: key shortcuts go to the shared global-shortcut monitor,
// each firing the registry's bindings of its id; MIDI feedback goes to the MIDI listener.
// Main thread only.
#pragma once

#include "model/ShortcutManager.h"
#include "platform/shortcuts/KeyCombination.h"

class SystemShortcutMonitor final : public ShortcutMonitor {
public:
    // A combination that cannot be registered (a key outside the key table, no modifier that
    // counts, or one another program holds) leaves one debug line; the others go on.
    void registerShortcut(const std::string& shortcutID, const std::shared_ptr<KeyShortcut>& shortcut) override;
    void unregisterShortcut(const KeyShortcut& shortcut) override;
    void unregisterAllShortcuts() override;
    void sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) override;
};

// The framework's combination of a stored key shortcut.
shortcuts::KeyCombination keyCombination(const KeyShortcut& shortcut);

// Makes the registry use the system: the shared monitor and MIDI feedback. Start-up calls it.
void installSystemShortcutMonitor();
