// The system-wide key shortcuts of the application: one shared monitor that makes a key
// combination run an action wherever it is pressed. One action per combination: registering a
// combination again replaces its action. Actions run on the main queue. Main thread only.
//
// On X11 the shared monitor grabs the keys on the root window; elsewhere (offscreen, Wayland)
// it sees only the presses that reach our own windows.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/shortcuts/KeyCombination.h"

namespace shortcuts {

class GlobalShortcutMonitor {
public:
    using Action = std::function<void()>;

    // The monitor for the platform Qt runs on, made on first use.
    static GlobalShortcutMonitor& shared();
    // Puts a monitor of the caller's in place of the shared one (tests); none: made anew on next use.
    static void setShared(std::shared_ptr<GlobalShortcutMonitor> monitor);

    virtual ~GlobalShortcutMonitor() = default;

    // False, with nothing registered, when the combination cannot be taken: a key outside the
    // key-code table, no modifier that counts, or a combination another program holds.
    bool registerShortcut(const KeyCombination& combination, Action action);
    void unregisterShortcut(const KeyCombination& combination);
    void unregisterAllShortcuts();
    bool isShortcutRegistered(const KeyCombination& combination) const;

    // While any recorder records, nothing fires and the keys reach our windows as typed, so a
    // combination in use can be recorded again. Counted: each suspend is ended by one resume.
    void suspend();
    void resume();
    bool isSuspended() const { return suspensions_ > 0; }

protected:
    struct Registration {
        KeyCombination combination;
        std::shared_ptr<const Action> action;
    };

    // Takes the combination from the system; false when it cannot.
    virtual bool grab(const KeyCombination& combination) = 0;
    virtual void ungrab(const KeyCombination& combination) = 0;
    // Called when suspension begins or ends; the registrations stay as they are.
    virtual void suspendedChanged(bool /*suspended*/) {}

    // A combination was pressed: the action registered for it runs on the main queue. Nothing
    // for a combination without one, or while suspended.
    void pressed(const KeyCombination& combination);
    const std::vector<Registration>& registrations() const { return registrations_; }

private:
    std::vector<Registration> registrations_;
    int suspensions_ = 0;
};

}  // namespace shortcuts
