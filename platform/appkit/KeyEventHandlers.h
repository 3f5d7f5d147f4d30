// Key handlers on the application's event dispatcher target: they see every key-down and key
// repeat of the application before any window, menu or local monitor does, also while a menu
// tracks (when local monitors see nothing), and may take a key so that nothing else sees it.
// The most recently installed handler runs first; one that does not take the key passes it on
// to the next. Main thread only; the Qt event bridge hands them the keys.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/Events.h"

namespace appkit {

// The platform's characters for the keys that type none (Unicode private use).
namespace FunctionKey {
inline constexpr char16_t upArrow = 0xF700;
inline constexpr char16_t downArrow = 0xF701;
inline constexpr char16_t leftArrow = 0xF702;
inline constexpr char16_t rightArrow = 0xF703;
inline constexpr char16_t f1 = 0xF704;  // F1 to F35 follow on
inline constexpr char16_t insert = 0xF727;
inline constexpr char16_t deleteForward = 0xF728;
inline constexpr char16_t home = 0xF729;
inline constexpr char16_t end = 0xF72B;
inline constexpr char16_t pageUp = 0xF72C;
inline constexpr char16_t pageDown = 0xF72D;
inline constexpr char16_t help = 0xF746;
}  // namespace FunctionKey

// What a key types with no modifier but Shift: the function-key character of a function key,
// the control character of Return, Enter, Tab, Escape and the backward delete, the character of
// a key that types one (a letter in lower case unless Shift is held); nothing for other keys.
std::u16string charactersIgnoringModifiersForQtKey(Qt::Key key, Qt::KeyboardModifiers modifiers);

// Takes a key-down or key repeat (true) or passes it on (false).
using KeyEventHandler = std::function<bool(const Event&)>;

// Names one installed handler; removing it twice is harmless.
struct KeyEventHandlerRef {
    std::uint64_t id = 0;
    bool operator==(const KeyEventHandlerRef&) const = default;
};

// The target exists once the application object does.
bool hasEventDispatcherTarget();
// Installs a handler on the target; nothing when there is no target.
std::optional<KeyEventHandlerRef> installKeyEventHandler(KeyEventHandler handler);
void removeKeyEventHandler(KeyEventHandlerRef ref);
// Hands a key-down or key repeat to the handlers, newest first; true when one took it. A
// handler removed by another during the same key is not called for it.
bool dispatchKeyEventToHandlers(const Event& event);

}  // namespace appkit
