/*
 * Turns Qt key codes into the characters they type, and keeps the process-wide list of key
 * handlers. Installing needs the application object and yields the id that removal takes; dispatch
 * offers an event to the list until a handler returns true.
 */
#include "platform/appkit/KeyEventHandlers.h"

#include <QChar>
#include <QCoreApplication>

#include <utility>

#include "platform/foundation/ObserverList.h"

namespace appkit {

namespace {

std::optional<char16_t> functionKeyCharacter(Qt::Key key) {
    // Relies on Qt's F-key codes being consecutive: F5 gives 0xF704 + 4 = 0xF708, and F35 gives
    // 0xF726, just below insert.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<char16_t>(FunctionKey::f1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Up: return FunctionKey::upArrow;
    case Qt::Key_Down: return FunctionKey::downArrow;
    case Qt::Key_Left: return FunctionKey::leftArrow;
    case Qt::Key_Right: return FunctionKey::rightArrow;
    case Qt::Key_Insert: return FunctionKey::insert;
    case Qt::Key_Delete: return FunctionKey::deleteForward;
    case Qt::Key_Home: return FunctionKey::home;
    case Qt::Key_End: return FunctionKey::end;
    case Qt::Key_PageUp: return FunctionKey::pageUp;
    case Qt::Key_PageDown: return FunctionKey::pageDown;
    case Qt::Key_Help: return FunctionKey::help;
    case Qt::Key_Return: return u'\r';
    case Qt::Key_Enter: return char16_t{0x03};
    case Qt::Key_Tab: return u'\t';
    case Qt::Key_Backtab: return char16_t{0x19};
    case Qt::Key_Backspace: return char16_t{0x7F};
    case Qt::Key_Escape: return char16_t{0x1B};
    default: return std::nullopt;
    }
}

fnd::ObserverList<KeyEventHandler>& handlerList() {
    static auto* list = new fnd::ObserverList<KeyEventHandler>;  // never destroyed: handlers may be removed during exit
    return *list;
}

}  // namespace

std::u16string charactersIgnoringModifiersForQtKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // Must come before the range check: these keys' Qt codes start at 0x01000000, so the check
    // would return an empty string for them.
    if (const auto c = functionKeyCharacter(key)) return std::u16string(1, *c);
    // Qt's keys below this are the Unicode characters they type (shifted symbols included).
    if (key <= 0 || key >= 0x01000000 || key == Qt::Key_unknown) return {};
    char32_t code = static_cast<char32_t>(key);
    // Qt names letter keys by their capitals: Key_A is 0x41 and becomes 'a' unless Shift is held.
    if (!(modifiers & Qt::ShiftModifier)) code = QChar::toLower(code);
    // A character above 0xFFFF does not fit one char16_t, so it is returned as a surrogate pair.
    if (!QChar::requiresSurrogates(code)) return std::u16string(1, static_cast<char16_t>(code));
    return {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
}

bool hasEventDispatcherTarget() { return QCoreApplication::instance() != nullptr; }

std::optional<KeyEventHandlerRef> installKeyEventHandler(KeyEventHandler handler) {
    // Without an application object the handler is dropped, not kept for later, so the caller must
    // install it again.
    if (!hasEventDispatcherTarget()) return std::nullopt;
    return KeyEventHandlerRef{handlerList().add(std::move(handler))};
}

void removeKeyEventHandler(KeyEventHandlerRef ref) { handlerList().remove(ref.id); }

bool dispatchKeyEventToHandlers(const Event& event) {
    return handlerList().notifyUntil(
        fnd::everyObserver, [&](const KeyEventHandler& handler) { return handler(event); }, fnd::NotifyOrder::newestFirst);
}

}  // namespace appkit
