// The shortcut monitor where no system-wide grab exists (offscreen, Wayland): a registered
// combination fires when its press reaches one of our own windows, and that press goes no
// further. Key repeats of a held combination fire nothing. press() stands for a press anywhere.
#pragma once

#include "platform/appkit/Events.h"
#include "platform/shortcuts/GlobalShortcutMonitor.h"

namespace shortcuts {

class InProcessShortcutMonitor final : public GlobalShortcutMonitor {
public:
    InProcessShortcutMonitor();
    ~InProcessShortcutMonitor() override;
    InProcessShortcutMonitor(const InProcessShortcutMonitor&) = delete;
    InProcessShortcutMonitor& operator=(const InProcessShortcutMonitor&) = delete;

    // The combination pressed somewhere in the system.
    void press(const KeyCombination& combination) { pressed(combination); }

protected:
    bool grab(const KeyCombination&) override { return true; }
    void ungrab(const KeyCombination&) override {}

private:
    appkit::EventMonitorToken keyMonitor_;
};

}  // namespace shortcuts
