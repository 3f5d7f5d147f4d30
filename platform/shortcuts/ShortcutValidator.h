// Which key combinations may become global shortcuts: one with Command or Control, one with
// Option once that is allowed, or a function key alone. Shift alone would take ordinary
// typing from every program.
#pragma once

#include "platform/shortcuts/KeyCombination.h"

namespace shortcuts {

class ShortcutValidator {
public:
    // The validator recorders use unless given another; start-up allows Option on it.
    static ShortcutValidator& shared();

    bool allowAnyShortcutWithOptionModifier = false;

    bool isShortcutValid(const KeyCombination& combination) const;
};

}  // namespace shortcuts
