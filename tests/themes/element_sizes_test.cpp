/*
 * Checks how sizes are derived from two inputs, the stored interface width and the percentages in
 * the theme. The width is read through a cache that has to be reset before a new value counts,
 * while the theme is read afresh, so an edit to it shows at once. Missing or malformed input falls
 * back to the shipped values, and widths are held between 200 and 800. The layout switches are
 * read from the theme in the same forgiving way.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeTestSupport.h"

namespace {

using E = ElementSize;
// The order is shared with the expected lists below, which are compared position by position; a
// change here has to be made in both of them.
const E kAll[] = {E::padding,        E::inset,    E::buttonWidth,    E::buttonHeight,
                  E::glyphSize,      E::cornerRadius, E::smallGap,   E::containerWidth,
                  E::fontSize,       E::containerSixth, E::fullWidth, E::sideMargin};

// Builds a new dictionary on each call, so a test can alter its copy without affecting the next
// one.
fnd::Dictionary shippedSizes() {
    return {{"Container Width Percentage", 90.0}, {"Button Height Percentage", 100.0}, {"Glyph Scale", 100.0},
            {"Corner Radius Percentage", 100.0},  {"Font Scale Percentage", 100.0},    {"Padding Percentage", 100.0}};
}

// Sizes in the order of kAll.
std::vector<double> sizes() {
    std::vector<double> all;
    for (E e : kAll) all.push_back(elementSize(e));
    return all;
}

// Whole numbers, each rounded by itself. The tenth entry fits a sixth of the button width, 172 / 6
// = 28.7, and not of the container width of 180.
const std::vector<double> kAt200 = {5, 5, 172, 20, 13, 5, 5, 180, 13, 29, 200, 10};
const std::vector<double> kAt300 = {8, 8, 258, 30, 20, 8, 8, 270, 19, 43, 300, 15};

}  // namespace

TEST_F(ThemeTest, SizesFollowTheWidthAndTheThemeOrItsShippedValues) {
    for (bool withSizes : {true, false}) {
        SCOPED_TRACE(withSizes ? "theme with sizes" : "theme without \"Element Sizes\"");
        currentTheme().clear();
        if (withSizes) currentTheme()["Element Sizes"] = shippedSizes();
        // With nothing stored the width is 200, the case kAt200 describes; the reset makes the
        // next read notice that.
        sharedDefaults().defaults.erase("Interface Width");
        interfaceWidthCache().reset();
        EXPECT_EQ(sizes(), kAt200);
        sharedDefaults().defaults["Interface Width"] = 300;
        interfaceWidthCache().reset();
        EXPECT_EQ(sizes(), kAt300);
    }
    // r(40 / 1.5) = 27, r(200 / 27) = 7.
    currentTheme()["Element Sizes"] = shippedSizes();
    (*currentTheme()["Element Sizes"].dictionary())["Padding Percentage"] = 150;
    sharedDefaults().defaults.erase("Interface Width");
    interfaceWidthCache().reset();
    EXPECT_EQ(elementSize(E::padding), 7);
}

TEST_F(ThemeTest, SizesFollowChangesMadeAfterTheyWereRead) {
    currentTheme() = fnd::Dictionary{{"Element Sizes", shippedSizes()}};
    sharedDefaults().defaults.erase("Interface Width");
    interfaceWidthCache().reset();
    ASSERT_EQ(sizes(), kAt200);
    // Edited in place, as the theme editor does: r(40 / 1.5) = 27, r(200 / 27) = 7.
    (*currentTheme()["Element Sizes"].dictionary())["Padding Percentage"] = 150;
    // No reset comes before this read: only the width is cached, so the edited percentage counts
    // immediately.
    EXPECT_EQ(elementSize(E::padding), 7);
    currentTheme() = fnd::Dictionary{{"Element Sizes", shippedSizes()}};  // another theme
    EXPECT_EQ(sizes(), kAt200);
    sharedDefaults().defaults["Interface Width"] = 300;  // a resize ends
    interfaceWidthCache().reset();
    EXPECT_EQ(sizes(), kAt300);
}

TEST_F(ThemeTest, InterfaceWidthIsAnIntegerInTheWindowsRangeAndStaysCachedUntilEmptied) {
    // Only whole numbers are accepted, 300.0 among them, and they are then limited to 200 to 800.
    // Text, Booleans and fractions give the default of 200. Infinity is no whole number either, so
    // it gives 200 and not the upper limit.
    const std::pair<std::optional<fnd::Value>, double> cases[] = {
        {std::nullopt, 200},
        {fnd::Value("300"), 200},
        {fnd::Value(true), 200},
        {fnd::Value(250.5), 200},
        {fnd::Value(300), 300},
        {fnd::Value(300.0), 300},
        {fnd::Value(120), 200},
        {fnd::Value(-40), 200},
        {fnd::Value(5000), 800},
        {fnd::Value(std::numeric_limits<std::int64_t>::max()), 800},
        {fnd::Value(std::numeric_limits<double>::infinity()), 200},
    };
    for (const auto& [stored, width] : cases) {
        if (stored) {
            sharedDefaults().defaults["Interface Width"] = *stored;
        } else {
            sharedDefaults().defaults.erase("Interface Width");
        }
        interfaceWidthCache().reset();
        EXPECT_EQ(interfaceWidth(), width);
        EXPECT_EQ(elementSize(E::fullWidth), width);
    }

    sharedDefaults().defaults["Interface Width"] = 300;
    interfaceWidthCache().reset();
    EXPECT_EQ(elementSize(E::fullWidth), 300);
    sharedDefaults().defaults["Interface Width"] = 420;  // a resize stores the width first ...
    EXPECT_EQ(elementSize(E::fullWidth), 300);
    interfaceWidthCache().reset();  // ... and empties the cache when it ends
    EXPECT_EQ(elementSize(E::fullWidth), 420);
    // Reading a size after the reset has filled the cache again with the new width.
    EXPECT_EQ(interfaceWidthCache(), 420.0);
}

TEST_F(ThemeTest, MalformedPercentagesTakeTheShippedValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Wrong types stand beside numbers out of range. 1000.5 is just too large, while 1000 itself
    // is still accepted further down.
    const fnd::Value bad[] = {fnd::Value(0), fnd::Value(-50.0), fnd::Value(1000.5), fnd::Value(nan), fnd::Value(inf),
                              fnd::Value(-inf), fnd::Value("100"), fnd::Value(true), fnd::Value(fnd::Array{})};
    for (const auto& value : bad) {
        // Spoils one key at a time and then removes it, so each percentage has to fall back by
        // itself while the others stay in force.
        for (const auto& [key, _] : shippedSizes()) {
            SCOPED_TRACE(key);
            auto theme = shippedSizes();
            theme[key] = value;
            currentTheme()["Element Sizes"] = theme;
            EXPECT_EQ(sizes(), kAt200);
            theme.erase(key);
            currentTheme()["Element Sizes"] = theme;
            EXPECT_EQ(sizes(), kAt200);
        }
    }
    // Here the entry as a whole has the wrong type, which must count the same as an absent one.
    currentTheme()["Element Sizes"] = "small";
    EXPECT_EQ(sizes(), kAt200);

    // The extremes that are kept still give whole, finite sizes: no divisor is below 1.
    for (double percentage : {1e-9, 1000.0}) {
        auto theme = shippedSizes();
        for (auto& [key, value] : theme) value = percentage;
        currentTheme()["Element Sizes"] = theme;
        for (E e : kAll) {
            const double size = elementSize(e);
            EXPECT_TRUE(std::isfinite(size) && size == std::round(size) && size <= 2000) << static_cast<int>(e);
        }
    }
    // These checks rely on the theme left by the last pass of the loop, where every percentage is
    // 1000.
    EXPECT_EQ(elementSize(E::containerWidth), 2000);  // 1000 % of 200
    EXPECT_EQ(elementSize(E::buttonHeight), 200);     // divisor r(10 / 10) = 1
}

// Only a real Boolean false switches a part off. The number 0, the text "no", a missing key and an
// entry that is no dictionary all leave it on, and one switch does not affect the other.
TEST_F(ThemeTest, LayoutSwitchesAreTrueUnlessTheThemeSaysFalse) {
    struct Case {
        std::optional<fnd::Value> options;
        bool header, presets;
    };
    // Static: on the stack, g++ 12 warns falsely (-Wmaybe-uninitialized) about the values' strings.
    static const Case cases[] = {
        {std::nullopt, true, true},
        {fnd::Value("yes"), true, true},
        {fnd::Value(fnd::Dictionary{}), true, true},
        {fnd::Value(fnd::Dictionary{{"Show Header", 0}, {"Show Presets", "no"}}), true, true},
        {fnd::Value(fnd::Dictionary{{"Show Header", false}}), false, true},
        {fnd::Value(fnd::Dictionary{{"Show Header", true}, {"Show Presets", false}}), true, false},
    };
    for (const auto& c : cases) {
        currentTheme().clear();
        if (c.options) currentTheme()["Element Options"] = *c.options;
        EXPECT_EQ(showHeader(), c.header);
        EXPECT_EQ(showPresets(), c.presets);
    }
}
