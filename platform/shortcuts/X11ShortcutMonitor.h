// The shortcut monitor of an X11 session: each combination is a passive key grab on the root
// window, taken through Qt's own xcb connection, so it fires whichever program has the focus.
// Each grab is also taken with NumLock and CapsLock, so neither lock blocks it. Presses come
// back through Qt's native event filter; a key held down fires once.
#pragma once

#include <QAbstractNativeEventFilter>
#include <memory>

#include "platform/shortcuts/GlobalShortcutMonitor.h"

namespace shortcuts {

class X11ShortcutMonitor final : public GlobalShortcutMonitor, public QAbstractNativeEventFilter {
public:
    // A monitor on the application's X connection; none unless Qt runs on xcb.
    static std::shared_ptr<X11ShortcutMonitor> make();
    ~X11ShortcutMonitor() override;
    X11ShortcutMonitor(const X11ShortcutMonitor&) = delete;
    X11ShortcutMonitor& operator=(const X11ShortcutMonitor&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool grab(const KeyCombination& combination) override;
    void ungrab(const KeyCombination& combination) override;
    void suspendedChanged(bool suspended) override;

private:
    struct Impl;
    explicit X11ShortcutMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shortcuts
