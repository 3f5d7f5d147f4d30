/*
 * Lets an open stage menu see key events first: startMonitor installs one handler that passes each
 * event to the block and then lets processInterceptedEvent decide whether it is taken, until
 * stopMonitor undoes both.
 */
#include "menus/MyMenuEventHandler.h"

#include "platform/foundation/Log.h"

namespace {

constexpr std::uint16_t kDownArrow = 125;
constexpr std::uint16_t kUpArrow = 126;
// Control, Option and Command.
constexpr appkit::EventModifierFlags kMenuModifiers = 0x1C0000;

}  // namespace

void MyMenuEventHandler::startMonitor() {
    // Removing the earlier handler first keeps a single one installed; otherwise the old one would
    // stay in place with no reference left to remove it by.
    if (m_EventHandler) {
        appkit::removeKeyEventHandler(*m_EventHandler);
        m_EventHandler.reset();
    }
    if (!appkit::hasEventDispatcherTarget()) {
        fnd::systemLog("GetEventDispatcherTarget() failed");
        return;
    }
    m_EventHandler = appkit::installKeyEventHandler([this](const appkit::Event& event) {
        // A copy: the block may stop the monitor, which drops it.
        if (const auto block = eventCaputured) block(event);
        return processInterceptedEvent(event);
    });
    if (!m_EventHandler) fnd::systemLog("InstallEventHandler() failed");
}

void MyMenuEventHandler::stopMonitor() {
    if (m_EventHandler) appkit::removeKeyEventHandler(*m_EventHandler);
    m_EventHandler.reset();
    // The block set by the stage menu holds that menu, so dropping it here also lets go of the
    // menu.
    eventCaputured = nullptr;
}

bool MyMenuEventHandler::processInterceptedEvent(const appkit::Event& event) const {
    return event.type == appkit::EventType::keyDown && (event.keyCode == kDownArrow || event.keyCode == kUpArrow) &&
           (event.modifierFlags & kMenuModifiers) == 0 && event.charactersIgnoringModifiers.size() == 1;
}

MyMenuEventHandler& pluginMenuKeyMonitor() {
    static auto* monitor = new MyMenuEventHandler;  // never destroyed: a menu may close during exit
    return *monitor;
}
