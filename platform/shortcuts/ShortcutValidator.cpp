/*
 * Judges by modifier flags first and by key code last, so a function key passes whatever else is
 * held, Shift included; Option counts while the flag permits it.
 */
#include "platform/shortcuts/ShortcutValidator.h"

namespace shortcuts {

ShortcutValidator& ShortcutValidator::shared() {
    static ShortcutValidator validator;
    return validator;
}

bool ShortcutValidator::isShortcutValid(const KeyCombination& combination) const {
    const std::uint64_t flags = combination.significantModifierFlags();
    if (flags & (appkit::kEventModifierFlagCommand | appkit::kEventModifierFlagControl)) return true;
    if (allowAnyShortcutWithOptionModifier && (flags & appkit::kEventModifierFlagOption)) return true;
    return isFunctionKey(combination.keyCode);
}

}  // namespace shortcuts
