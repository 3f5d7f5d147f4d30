// A key combination as the global-shortcut framework takes it: a virtual key code as presets
// store it (0 is the A key) and modifier flags in the platform's bit values. Only the Shift,
// Control, Option and Command bits count; every other bit is ignored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/appkit/Events.h"

namespace shortcuts {

inline constexpr std::uint64_t kSignificantModifierFlags = appkit::kEventModifierFlagShift |
                                                           appkit::kEventModifierFlagControl |
                                                           appkit::kEventModifierFlagOption |
                                                           appkit::kEventModifierFlagCommand;

struct KeyCombination {
    std::uint64_t keyCode = 0;
    std::uint64_t modifierFlags = 0;

    std::uint64_t significantModifierFlags() const { return modifierFlags & kSignificantModifierFlags; }
    // A key the key-code table holds, with at least one modifier that counts.
    bool isRegistrable() const;

    // The held modifiers as symbols, in the order ⌃⌥⇧⌘.
    std::string modifierFlagsString() const;
    // The key's text ("K", "F5", "↩"); empty for a code the table does not hold.
    std::string keyCodeString() const;
    // Both, for the recorder and for log lines; a code outside the table shows as "#<code>".
    std::string description() const;

    friend bool operator==(const KeyCombination& a, const KeyCombination& b) {
        return a.keyCode == b.keyCode && a.significantModifierFlags() == b.significantModifierFlags();
    }
};

// True for the codes of F1 to F20.
bool isFunctionKey(std::uint64_t keyCode);

}  // namespace shortcuts
