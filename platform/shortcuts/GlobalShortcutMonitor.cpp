/*
 * Keeps the list of registered key combinations and runs the matching action when a subclass
 * reports a press. Subclasses supply the taking and releasing of keys, while this class decides
 * when that happens: at registration, or not at all while suspended. The process-wide instance
 * sits in one slot that is filled on first use and can be replaced.
 */
#include "platform/shortcuts/GlobalShortcutMonitor.h"

#include <QGuiApplication>
#include <algorithm>
#include <utility>

#include "platform/foundation/Dispatch.h"
#include "platform/shortcuts/InProcessShortcutMonitor.h"
#include "platform/shortcuts/X11ShortcutMonitor.h"

namespace shortcuts {

namespace {

std::shared_ptr<GlobalShortcutMonitor>& sharedSlot() {
    // Never destroyed: actions may be unregistered while the process ends.
    static auto* slot = new std::shared_ptr<GlobalShortcutMonitor>;
    return *slot;
}

// Falls back to the in-process monitor both on other platforms and when the X11 monitor cannot be
// made.
std::shared_ptr<GlobalShortcutMonitor> makeForPlatform() {
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto monitor = X11ShortcutMonitor::make()) return monitor;
    }
    return std::make_shared<InProcessShortcutMonitor>();
}

}  // namespace

GlobalShortcutMonitor& GlobalShortcutMonitor::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = makeForPlatform();
    return *slot;
}

// Registrations live in the monitor itself, so they do not carry over to the new one.
void GlobalShortcutMonitor::setShared(std::shared_ptr<GlobalShortcutMonitor> monitor) { sharedSlot() = std::move(monitor); }

bool GlobalShortcutMonitor::registerShortcut(const KeyCombination& combination, Action action) {
    if (!combination.isRegistrable()) return false;
    // Shared ownership lets a queued press keep its action alive even if the combination is
    // registered again or removed before the action runs.
    auto shared = std::make_shared<const Action>(std::move(action));
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.combination == combination; });
    if (it != registrations_.end()) {
        // The key is already held, so only the action changes and no second grab is made.
        it->action = std::move(shared);
        return true;
    }
    // A suspended monitor holds no grabs; the grab is taken when it resumes.
    if (!isSuspended() && !grab(combination)) return false;
    registrations_.push_back({combination, std::move(shared)});
    return true;
}

void GlobalShortcutMonitor::unregisterShortcut(const KeyCombination& combination) {
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.combination == combination; });
    if (it == registrations_.end()) return;
    // While suspended there is no grab to give back; dropping the entry is enough to keep it from
    // being taken on resume.
    if (!isSuspended()) ungrab(it->combination);
    registrations_.erase(it);
}

void GlobalShortcutMonitor::unregisterAllShortcuts() {
    if (!isSuspended()) {
        for (const auto& r : registrations_) ungrab(r.combination);
    }
    registrations_.clear();
}

bool GlobalShortcutMonitor::isShortcutRegistered(const KeyCombination& combination) const {
    return std::any_of(registrations_.begin(), registrations_.end(),
                       [&](const Registration& r) { return r.combination == combination; });
}

void GlobalShortcutMonitor::suspend() {
    // Only the first suspend and the last resume are reported: two of each move the count 1, 2, 1,
    // 0 and call suspendedChanged twice. The count is updated first, so isSuspended() already
    // gives the new state inside that call.
    if (suspensions_++ == 0) suspendedChanged(true);
}

void GlobalShortcutMonitor::resume() {
    // A resume without a matching suspend is ignored, so the count cannot go negative.
    if (suspensions_ == 0) return;
    if (--suspensions_ == 0) suspendedChanged(false);
}

void GlobalShortcutMonitor::pressed(const KeyCombination& combination) {
    if (isSuspended()) return;
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.combination == combination; });
    if (it == registrations_.end()) return;
    // Out of the input handling that saw the press: the action may open windows or menus.
    fnd::DispatchQueue::main().async([action = it->action] { (*action)(); });
}

}  // namespace shortcuts
