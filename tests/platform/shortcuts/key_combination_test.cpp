// Key combinations and which of them may become global shortcuts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shortcuts/KeyCombination.h"
#include "platform/shortcuts/ShortcutValidator.h"
#include "tests/support/ModifierFlags.h"

using namespace shortcuts;

namespace {
using vxtest::kShift;
using vxtest::kControl;
using vxtest::kOption;
using vxtest::kCommand;
// A flag bit outside the four modifiers that count, used to show that it is ignored.
constexpr std::uint64_t kCapsLock = 0x10000;
}  // namespace

TEST(KeyCombination, OnlyTheFourModifierBitsCount) {
    // Equality masks the flags first: Caps Lock and 0x100 drop out of the left side, which leaves
    // key 1 with Command on both.
    EXPECT_EQ((KeyCombination{1, kCommand | kCapsLock | 0x100}), (KeyCombination{1, kCommand}));
    EXPECT_NE((KeyCombination{1, kCommand}), (KeyCombination{1, kCommand | kShift}));
    EXPECT_NE((KeyCombination{1, kCommand}), (KeyCombination{2, kCommand}));

    struct Row {
        KeyCombination combination;
        bool registrable;
    };
    // Registrable means a key code the table holds together with at least one counted modifier. In
    // the last row the low 32 bits are 1, a valid code, so narrowing the 64-bit code before the
    // look-up would wrongly accept it.
    const std::vector<Row> rows = {
        {{0, kCommand}, true},              // key code 0 is the A key
        {{122, kOption}, true},             // F1
        {{1, 0}, false},                    // no modifier
        {{1, kCapsLock | 0x100}, false},    // only bits that do not count
        {{10, kCommand}, false},            // a code the table does not hold
        {{200, kCommand}, false},
        {{(std::uint64_t{1} << 40) | 1, kCommand}, false},  // not truncated into the table
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.combination.isRegistrable(), row.registrable) << row.combination.description();
}

TEST(KeyCombination, ShowsTheModifierSymbolsInOrderThenTheKey) {
    // The flags are given in a different order from the one expected, because the text follows a
    // fixed order: Control, Option, Shift, Command.
    EXPECT_EQ((KeyCombination{40, kCommand | kShift | kOption | kControl}).description(), "⌃⌥⇧⌘K");
    EXPECT_EQ((KeyCombination{40, kOption}).modifierFlagsString(), "⌥");
    EXPECT_EQ((KeyCombination{40, kOption}).keyCodeString(), "K");
    EXPECT_EQ((KeyCombination{96, 0}).keyCodeString(), "F5");
    EXPECT_EQ((KeyCombination{36, kCommand}).description(), "⌘↩");
    EXPECT_EQ((KeyCombination{27, kCommand}).description(), "⌘-");
    // A code missing from the table is shown as its number after a hash sign, so the description
    // still names the key.
    EXPECT_EQ((KeyCombination{10, kCommand}).description(), "⌘#10");
}

TEST(ShortcutValidator, NeedsCommandOrControlOrAllowedOptionOrAFunctionKey) {
    ShortcutValidator validator;
    struct Row {
        KeyCombination combination;
        bool valid;
        bool validWithOption;
    };
    // The two columns are the answers with the Option setting off and on. It changes only the rows
    // that hold Option: Option-K goes from refused to accepted, while Shift-K stays refused. F5
    // needs no modifier in either case.
    const std::vector<Row> rows = {
        {{40, kCommand}, true, true},
        {{40, kControl}, true, true},
        {{40, kOption}, false, true},
        {{40, kOption | kShift}, false, true},
        {{40, kShift}, false, false},
        {{40, 0}, false, false},
        {{96, 0}, true, true},            // F5 alone
        {{40, kCapsLock}, false, false},  // Caps Lock is no modifier
    };
    for (const auto& row : rows) {
        // One validator serves all rows, so the setting is written before both checks. Otherwise
        // the value left by the previous row would decide the first one.
        validator.allowAnyShortcutWithOptionModifier = false;
        EXPECT_EQ(validator.isShortcutValid(row.combination), row.valid) << row.combination.description();
        validator.allowAnyShortcutWithOptionModifier = true;
        EXPECT_EQ(validator.isShortcutValid(row.combination), row.validWithOption) << row.combination.description();
    }
}
