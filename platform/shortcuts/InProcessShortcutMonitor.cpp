/*
 * Watches key-down events inside the application and consumes those that match a registered
 * combination, passing the rest on.
 */
#include "platform/shortcuts/InProcessShortcutMonitor.h"

#include <optional>

namespace shortcuts {

InProcessShortcutMonitor::InProcessShortcutMonitor() {
    keyMonitor_ = appkit::addLocalMonitorForEvents(
        appkit::kEventMaskKeyDown, [this](const appkit::Event& event) -> std::optional<appkit::Event> {
            const KeyCombination combination{event.keyCode, event.modifierFlags};
            if (isSuspended() || !isShortcutRegistered(combination)) return event;
            // A repeat is swallowed like the first press, but runs nothing.
            if (!event.isARepeat) pressed(combination);
            return std::nullopt;
        });
}

// The handler captures this, so it must not outlive the monitor.
InProcessShortcutMonitor::~InProcessShortcutMonitor() { appkit::removeMonitor(keyMonitor_); }

}  // namespace shortcuts
