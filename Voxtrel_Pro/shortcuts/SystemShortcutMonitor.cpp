/*
 * Turns stored key shortcuts into registrations with the shared global monitor, whose key presses
 * come back to the registry by id. Registering and unregistering build their combination with the
 * same conversion, so both name the same key. The class keeps no state of its own.
 */
#include "shortcuts/SystemShortcutMonitor.h"

#include "model/GuiLog.h"
#include "platform/shortcuts/GlobalShortcutMonitor.h"
#include "platform/shortcuts/InProcessShortcutMonitor.h"
#include "shortcuts/MIDIListener.h"

shortcuts::KeyCombination keyCombination(const KeyShortcut& shortcut) {
    return {shortcut.keyCode, shortcut.modifierFlags};
}

void SystemShortcutMonitor::registerShortcut(const std::string& shortcutID, const std::shared_ptr<KeyShortcut>& shortcut) {
    if (!shortcut) return;
    const auto combination = keyCombination(*shortcut);
    // The closure holds a copy of the id, not a binding, so the registry is asked at the moment
    // the key fires.
    const bool registered = shortcuts::GlobalShortcutMonitor::shared().registerShortcut(
        combination, [shortcutID] { shortcutManager().handleShortcut(shortcutID); });
    if (registered) return;
    guiLog(std::string("registerShortcut: ") + combination.description() +
           (combination.isRegistrable() ? " is held by another program" : " cannot be a global shortcut"));
}

void SystemShortcutMonitor::unregisterShortcut(const KeyShortcut& shortcut) {
    shortcuts::GlobalShortcutMonitor::shared().unregisterShortcut(keyCombination(shortcut));
}

void SystemShortcutMonitor::unregisterAllShortcuts() { shortcuts::GlobalShortcutMonitor::shared().unregisterAllShortcuts(); }

// The leading :: selects the free function; without it the name would find this member, which
// would call itself without end.
void SystemShortcutMonitor::sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) {
    ::sendMidiFeedback(packet, value);
}

void installSystemShortcutMonitor() {
    // The pointer form of dynamic_cast gives null for another kind of monitor, so the line below
    // is logged for the in-process one alone.
    shortcutManager().setMonitor(std::make_shared<SystemShortcutMonitor>());
    // Without an X11 session nothing can take a key from other programs.
    if (dynamic_cast<shortcuts::InProcessShortcutMonitor*>(&shortcuts::GlobalShortcutMonitor::shared()))
        guiLog("Global shortcuts work only while a window of this application has the focus");
}
