/*
 * Turns key codes and modifier bits into display text and decides which combinations may be
 * registered. All key questions go through one table lookup that yields a Qt key or nothing, and
 * the callers treat nothing as an unknown key.
 */
#include "platform/shortcuts/KeyCombination.h"

#include <algorithm>
#include <array>
#include <optional>

namespace shortcuts {

namespace {

std::optional<Qt::Key> qtKey(std::uint64_t keyCode) {
    // Without this check the cast would wrap: 0x10000 would turn into 0, the A key.
    if (keyCode > 0xffff) return std::nullopt;
    return appkit::qtKeyForKeyCode(static_cast<std::uint16_t>(keyCode));
}

}  // namespace

bool isFunctionKey(std::uint64_t keyCode) {
    const auto key = qtKey(keyCode);
    return key && *key >= Qt::Key_F1 && *key <= Qt::Key_F20;
}

bool KeyCombination::isRegistrable() const { return qtKey(keyCode) && significantModifierFlags() != 0; }

std::string KeyCombination::modifierFlagsString() const {
    std::string text;
    if (modifierFlags & appkit::kEventModifierFlagControl) text += "⌃";
    if (modifierFlags & appkit::kEventModifierFlagOption) text += "⌥";
    if (modifierFlags & appkit::kEventModifierFlagShift) text += "⇧";
    if (modifierFlags & appkit::kEventModifierFlagCommand) text += "⌘";
    return text;
}

std::string KeyCombination::keyCodeString() const {
    const auto key = qtKey(keyCode);
    if (!key) return {};
    // Qt numbers its function keys consecutively, so Key_F5 - Key_F1 + 1 gives 5 and the text
    // "F5".
    if (*key >= Qt::Key_F1 && *key <= Qt::Key_F20) return "F" + std::to_string(*key - Qt::Key_F1 + 1);
    // Qt's values for printable ASCII keys equal the character codes, with letters in upper case:
    // 0x4B gives "K". Space, 0x20, is left to the switch, which names it.
    if (*key > 0x20 && *key < 0x7f) return std::string(1, static_cast<char>(*key));
    switch (*key) {
    case Qt::Key_Space: return "Space";
    case Qt::Key_Return: return "↩";
    case Qt::Key_Enter: return "⌅";
    case Qt::Key_Tab: return "⇥";
    case Qt::Key_Backspace: return "⌫";
    case Qt::Key_Delete: return "⌦";
    case Qt::Key_Escape: return "⎋";
    case Qt::Key_Help: return "Help";
    case Qt::Key_Home: return "↖";
    case Qt::Key_End: return "↘";
    case Qt::Key_PageUp: return "⇞";
    case Qt::Key_PageDown: return "⇟";
    case Qt::Key_Left: return "←";
    case Qt::Key_Right: return "→";
    case Qt::Key_Up: return "↑";
    case Qt::Key_Down: return "↓";
    default: return {};
    }
}

std::string KeyCombination::description() const {
    std::string key = keyCodeString();
    if (key.empty()) key = "#" + std::to_string(keyCode);
    return modifierFlagsString() + key;
}

}  // namespace shortcuts
