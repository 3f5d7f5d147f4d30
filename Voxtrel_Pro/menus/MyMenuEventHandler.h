// The keyboard monitor of the open stage menu: a key handler on the application's event
// dispatcher target that hands every key-down and key repeat to the menu's block before the
// menu sees it, and takes the plain up and down arrows so that only the menu's own handling
// moves its highlight. One instance, shared by all stage menus. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "platform/appkit/Events.h"
#include "platform/appkit/KeyEventHandlers.h"

class MyMenuEventHandler final {
public:
    // The installed handler, or none.
    std::optional<appkit::KeyEventHandlerRef> m_EventHandler;
    // Sees every key the handler gets; set by the menu after startMonitor.
    std::function<void(const appkit::Event&)> eventCaputured;

    // Installs the handler, replacing an earlier installation. Without a target, or when the
    // installation fails, the system log says so and no key is seen.
    void startMonitor();
    // Removes the handler and drops the block.
    void stopMonitor();
    // processInterceptedEvent: true when the event is to be taken, a plain up or down arrow.
    bool processInterceptedEvent(const appkit::Event& event) const;
    void fireNotification() {}
};

// The one instance, made on first use.
MyMenuEventHandler& pluginMenuKeyMonitor();
