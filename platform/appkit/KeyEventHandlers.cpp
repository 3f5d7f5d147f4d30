#include "platform/appkit/KeyEventHandlers.h"

#include <QChar>
#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace appkit {

namespace {

std::optional<char16_t> functionKeyCharacter(Qt::Key key) {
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

struct Handler {
    std::uint64_t id;
    std::shared_ptr<const KeyEventHandler> handler;
};

struct HandlerList {
    std::mutex m;  // never held while a handler runs: handlers install and remove handlers
    std::vector<Handler> handlers;
    std::uint64_t nextId = 1;

    bool contains(std::uint64_t id) {
        std::lock_guard lock(m);
        return std::any_of(handlers.begin(), handlers.end(), [id](const Handler& h) { return h.id == id; });
    }
};

HandlerList& handlerList() {
    static auto* list = new HandlerList;  // never destroyed: handlers may be removed during exit
    return *list;
}

}  // namespace

std::u16string charactersIgnoringModifiersForQtKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (const auto c = functionKeyCharacter(key)) return std::u16string(1, *c);
    // Qt's keys below this are the Unicode characters they type (shifted symbols included).
    if (key <= 0 || key >= 0x01000000 || key == Qt::Key_unknown) return {};
    char32_t code = static_cast<char32_t>(key);
    if (!(modifiers & Qt::ShiftModifier)) code = QChar::toLower(code);
    if (!QChar::requiresSurrogates(code)) return std::u16string(1, static_cast<char16_t>(code));
    return {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
}

bool hasEventDispatcherTarget() { return QCoreApplication::instance() != nullptr; }

std::optional<KeyEventHandlerRef> installKeyEventHandler(KeyEventHandler handler) {
    if (!hasEventDispatcherTarget()) return std::nullopt;
    auto& list = handlerList();
    std::lock_guard lock(list.m);
    const std::uint64_t id = list.nextId++;
    list.handlers.push_back({id, std::make_shared<const KeyEventHandler>(std::move(handler))});
    return KeyEventHandlerRef{id};
}

void removeKeyEventHandler(KeyEventHandlerRef ref) {
    auto& list = handlerList();
    std::shared_ptr<const KeyEventHandler> released;  // destroyed after the lock: it may hold handlers
    std::lock_guard lock(list.m);
    const auto it = std::find_if(list.handlers.begin(), list.handlers.end(),
                                 [&](const Handler& h) { return h.id == ref.id; });
    if (it == list.handlers.end()) return;
    released = std::move(it->handler);
    list.handlers.erase(it);
}

bool dispatchKeyEventToHandlers(const Event& event) {
    auto& list = handlerList();
    std::vector<Handler> snapshot;
    {
        std::lock_guard lock(list.m);
        snapshot = list.handlers;
    }
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (!list.contains(it->id)) continue;
        if ((*it->handler)(event)) return true;
    }
    return false;
}

}  // namespace appkit
