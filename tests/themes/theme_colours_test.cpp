/*
 * Exercises the two directions between theme entries and colours: colourForKey reads an entry out
 * of the current theme, and themeEntryForColour makes one from a colour. Reading is not free of
 * side effects, since a missing or malformed entry is overwritten in the theme by the red one, so
 * the tests look at both the returned colour and what the theme holds afterwards. The last test
 * changes the shared theme between reads to show that no earlier result is served again.
 */
#include <cmath>
#include <limits>

#include "themes/ThemeModel.h"
#include "themes/ThemeTestSupport.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();
const char* kKey = "Standard Button Colour: Highlighted";

struct EntryCase {
    const char* what;
    // Also what the theme must still hold after the read, unless replacedByRed is set.
    std::optional<fnd::Value> stored;  // none: the key is missing
    QColor expected;
    bool replacedByRed;
};

}  // namespace

// Extra keys, out-of-range numbers and an empty dictionary count as good entries here; a wrong
// type, a missing component or a number that is not finite makes an entry bad.
TEST_F(ThemeTest, ColourForKeyReadsGoodEntriesAndReplacesEveryBadOneByRed) {
    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    const EntryCase cases[] = {
        {"reals", entry(0.25, 0.5, 0.75, 1.0), QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1), false},
        {"integers", entry(0, 1, 0, 1), QColor::fromRgbF(0, 1, 0, 1), false},
        {"out of range, clamped", entry(2.0, -1.0, 0.5, 1.5), QColor::fromRgbF(1, 0, 0.5f, 1), false},
        {"extra keys", fnd::Value(fnd::Dictionary{{"R", 0}, {"G", 0}, {"B", 1}, {"A", 1}, {"Note", "blue"}}),
         QColor::fromRgbF(0, 0, 1, 1), false},
        {"empty dictionary", fnd::Value(fnd::Dictionary{}), QColor::fromRgbF(0, 0, 0, 0), false},
        {"missing", std::nullopt, red, true},
        {"text", fnd::Value("red"), red, true},
        {"number", fnd::Value(0.5), red, true},
        {"array", fnd::Value(fnd::Array{1, 0, 0, 1}), red, true},
        {"no alpha", fnd::Value(fnd::Dictionary{{"R", 0.1}, {"G", 0.2}, {"B", 0.3}}), red, true},
        {"text component", entry("0.1", 0.2, 0.3, 1.0), red, true},
        {"Boolean component", entry(true, 0.2, 0.3, 1.0), red, true},
        {"NaN component", entry(0.1, kNaN, 0.3, 1.0), red, true},
        {"infinite component", entry(0.1, 0.2, 0.3, kInfinity), red, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty theme, so a red entry left by the case before cannot pass
        // for this one's result.
        currentTheme().clear();
        if (c.stored) currentTheme()[kKey] = *c.stored;

        const QColor colour = colourForKey(kKey);
        EXPECT_EQ(colour, c.expected);
        EXPECT_EQ(colour.spec(), QColor::Rgb);  // never an extended-range colour

        // Counted before the [] below, which would itself insert a missing key.
        ASSERT_EQ(currentTheme().count(kKey), 1u);
        // Clamping touches only the returned colour: the entry with R 2.0 and G -1.0 stays in the
        // theme as it was written.
        EXPECT_EQ(currentTheme()[kKey], c.replacedByRed ? redEntry() : *c.stored);
        // The red entry is made of reals, as a colour's components are.
        if (c.replacedByRed) {
            EXPECT_NE(currentTheme()[kKey].dictionary()->at("A").real(), nullptr);
        }
    }
}

TEST_F(ThemeTest, ThemeEntryForColourTakesEveryColourSpaceToRgb) {
    struct Case {
        const char* what;
        QColor colour;
        double r, g, b, a;
    };
    // Each r, g, b is the colour after conversion. For the cmyk row, red is (1 - 0) * (1 - 0.5) =
    // 0.5, while full magenta and yellow bring green and blue to 0.
    const Case cases[] = {
        {"rgb", QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.8f), 0.2, 0.4, 0.6, 0.8},
        {"grey", QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1).toHsl(), 0.5, 0.5, 0.5, 1},
        {"hsv", QColor::fromHsvF(0, 1, 1), 1, 0, 0, 1},
        {"cmyk", QColor::fromCmykF(0, 1, 1, 0.5f), 0.5, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto themeEntry = themeEntryForColour(c.colour);
        ASSERT_EQ(themeEntry.size(), 4u);
        // QColor keeps its RGB components in 16 bits, so they come back rounded, by far less than
        // this tolerance.
        EXPECT_NEAR(*themeEntry.at("R").real(), c.r, 1e-4);
        EXPECT_NEAR(*themeEntry.at("G").real(), c.g, 1e-4);
        EXPECT_NEAR(*themeEntry.at("B").real(), c.b, 1e-4);
        EXPECT_NEAR(*themeEntry.at("A").real(), c.a, 1e-4);
        // What the editor stores reads back as the same colour.
        EXPECT_EQ(colourFromThemeEntry(themeEntry), c.colour.toRgb());
    }
}

TEST_F(ThemeTest, ColourForKeyReadsTheThemeAsItIsNowAfterEveryKindOfChange) {
    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    currentTheme().clear();
    EXPECT_EQ(colourForKey(kKey), red);  // missing: the theme gains the red entry

    // Each step changes the theme the way the application does, after the colour was read.
    const struct {
        const char* what;
        void (*change)();
        QColor expected;
    } steps[] = {
        {"entry replaced (editor)", [] { currentTheme()[kKey] = entry(0.0, 1.0, 0.0, 1.0); }, QColor::fromRgbF(0, 1, 0, 1)},
        {"component changed inside the entry", [] { (*currentTheme()[kKey].dictionary())["B"] = 1.0; },
         QColor::fromRgbF(0, 1, 1, 1)},
        {"whole theme replaced (switch)", [] { currentTheme() = fnd::Dictionary{{kKey, entry(0.0, 0.0, 1.0, 0.5)}}; },
         QColor::fromRgbF(0, 0, 1, 0.5f)},
        {"entry spoilt", [] { currentTheme()[kKey] = fnd::Value("blue"); }, red},
        {"theme emptied", [] { currentTheme().clear(); }, red},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(colourForKey(kKey), step.expected);
        // The second read meets the theme as the first left it, which after the last two steps
        // means the red entry just put there.
        EXPECT_EQ(colourForKey(kKey), step.expected);
    }
}
