#include "platform/appkit/QtEventBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/appkit/KeyEventHandlers.h"
#include "platform/appkit/QtGeometry.h"

namespace appkit {

// A tracking menu takes the events itself, as the platform's does: local monitors see none of
// them (key handlers still do).
bool menuIsTracking() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }

namespace {

// X keysyms of the two Ctrl keys, as Qt reports them for a press of the key itself.
constexpr quint32 kKeysymControlLeft = 0xffe3;
constexpr quint32 kKeysymControlRight = 0xffe4;

// What tells one key press from another when the same object may come again.
struct KeySignature {
    const QEvent* event = nullptr;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode = 0;
    quint32 virtualKey = 0;
    QString text;
    bool autoRepeat = false;
    quint64 timestamp = 0;
    bool operator==(const KeySignature&) const = default;
};

KeySignature signatureOf(const QKeyEvent& e) {
    return {&e,           e.key(),        e.modifiers(), e.nativeScanCode(), e.nativeVirtualKey(),
            e.text(),     e.isAutoRepeat(), e.timestamp()};
}

// Qt copies a mouse event for each widget it passes through; the copies share these.
struct MouseSignature {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF globalPosition;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    bool operator==(const MouseSignature&) const = default;
};

// A double click's second press comes to the window twice, as a press and as a double click;
// widgets get only the double click. Both are the one mouse-down.
MouseSignature signatureOf(const QMouseEvent& e) {
    const QEvent::Type type = e.type() == QEvent::MouseButtonDblClick ? QEvent::MouseButtonPress : e.type();
    return {type, e.timestamp(), e.globalPosition(), e.button(), e.buttons()};
}

// The platform's bits of the buttons held: left 1, right 2, middle 4.
std::uint64_t buttonBits(Qt::MouseButtons buttons) {
    std::uint64_t bits = 0;
    if (buttons & Qt::LeftButton) bits |= 1;
    if (buttons & Qt::RightButton) bits |= 2;
    if (buttons & Qt::MiddleButton) bits |= 4;
    return bits;
}

class Bridge final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* target, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress: return keyPress(target, *static_cast<QKeyEvent*>(e));
        case QEvent::KeyRelease: keyRelease(*static_cast<QKeyEvent*>(e)); return false;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: return mouse(target, *static_cast<QMouseEvent*>(e));
        default: return false;
        }
    }

private:
    // True when the event is swallowed.
    bool keyPress(QObject* target, const QKeyEvent& e) {
        if (isModifierKey(static_cast<Qt::Key>(e.key()))) {
            trackCommandKey(e, true);
            return false;
        }
        // Ctrl released where we could not see it (another application had the keyboard).
        if (!(e.modifiers() & Qt::ControlModifier)) leftCommand_ = rightCommand_ = false;
        const bool toWindow = target->isWindowType();
        if (!toWindow && !target->isWidgetType()) return false;
        const KeySignature signature = signatureOf(e);
        if (!toWindow && signature == lastKeyPress_) return false;  // the same press, passed on
        lastKeyPress_ = signature;
        setCurrentEventType(EventType::keyDown);
        const Event event = keyDownEventForQt(e, side());
        const bool tracking = menuIsTracking();  // a key that closes the menu was still the menu's
        if (dispatchKeyEventToHandlers(event)) return true;
        if (tracking) return false;
        return !dispatchLocalEvent(event);
    }

    void keyRelease(const QKeyEvent& e) {
        // The press before it is over; a later one may be made at the same address.
        lastKeyPress_ = {};
        if (isModifierKey(static_cast<Qt::Key>(e.key()))) trackCommandKey(e, false);
    }

    bool mouse(QObject* target, const QMouseEvent& e) {
        const auto event = mouseEventForQt(e, side());
        if (!event) return false;
        const bool toWindow = target->isWindowType();
        if (!toWindow && !target->isWidgetType()) return false;
        const MouseSignature signature = signatureOf(e);
        const bool again = !toWindow || e.type() == QEvent::MouseButtonDblClick;
        if (again && signature == lastMouse_) return false;
        lastMouse_ = signature;
        setMouseLocation(screenPointForQt(e.globalPosition()));
        setPressedMouseButtons(buttonBits(e.buttons()));
        setCurrentEventType(event->type);
        if (menuIsTracking()) return false;
        return !dispatchLocalEvent(*event);
    }

    void trackCommandKey(const QKeyEvent& e, bool down) {
        if (e.key() != Qt::Key_Control) return;
        if (e.nativeVirtualKey() == kKeysymControlLeft) leftCommand_ = down;
        if (e.nativeVirtualKey() == kKeysymControlRight) rightCommand_ = down;
    }

public:
    CommandSide side() const {
        if (leftCommand_ && rightCommand_) return CommandSide::both;
        if (leftCommand_) return CommandSide::left;
        if (rightCommand_) return CommandSide::right;
        return CommandSide::unknown;
    }

private:
    KeySignature lastKeyPress_;
    MouseSignature lastMouse_;
    bool leftCommand_ = false;
    bool rightCommand_ = false;
};

QPointer<Bridge>& installedBridge() {
    static QPointer<Bridge> bridge;
    return bridge;
}

}  // namespace

CommandSide currentCommandSide() {
    const auto& bridge = installedBridge();
    return bridge ? bridge->side() : CommandSide::unknown;
}

Event keyDownEventForQt(const QKeyEvent& event, CommandSide side) {
    Event result;
    result.type = EventType::keyDown;
    result.keyCode = keyCodeForQtKey(static_cast<Qt::Key>(event.key())).value_or(KeyCode::unknown);
    result.modifierFlags = eventModifierFlagsForQt(event.modifiers(), side);
    result.isARepeat = event.isAutoRepeat();
    result.charactersIgnoringModifiers =
        charactersIgnoringModifiersForQtKey(static_cast<Qt::Key>(event.key()), event.modifiers());
    return result;
}

std::optional<Event> mouseEventForQt(const QMouseEvent& event, CommandSide side) {
    Event result;
    switch (event.type()) {
    case QEvent::MouseMove:
        if (event.buttons() & Qt::LeftButton) {
            result.type = EventType::leftMouseDragged;
        } else if (event.buttons() & Qt::RightButton) {
            result.type = EventType::rightMouseDragged;
        } else {
            result.type = EventType::mouseMoved;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // the platform's second mouse-down of a double click
    case QEvent::MouseButtonRelease: {
        const bool up = event.type() == QEvent::MouseButtonRelease;
        if (event.button() == Qt::LeftButton) {
            result.type = up ? EventType::leftMouseUp : EventType::leftMouseDown;
        } else if (event.button() == Qt::RightButton) {
            result.type = up ? EventType::rightMouseUp : EventType::rightMouseDown;
        } else {
            return std::nullopt;
        }
        break;
    }
    default: return std::nullopt;
    }
    result.modifierFlags = eventModifierFlagsForQt(event.modifiers(), side);
    return result;
}

void installQtEventBridge() {
    setModifierFlagsSource([] { return modifierFlagsForQt(QGuiApplication::queryKeyboardModifiers()); });
    auto& bridge = installedBridge();
    auto* app = QCoreApplication::instance();
    if (bridge || app == nullptr) return;
    bridge = new Bridge(app);
    app->installEventFilter(bridge);
}

}  // namespace appkit
