// Numbers as text: the writer's shortest round-trip digits and the reader's strtod-like syntax.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/foundation/NumberText.h"

using fnd::formatDouble;
using fnd::formatFixed;
using fnd::parseDoublePrefix;

TEST(NumberText, WritesShortestDigitsWithAPoint) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},   {12.5, "12.5"},    {0.1, "0.1"},       {-0.75, "-0.75"}, {3, "3"},
        {-0.0, "-0"},   {1e21, "1e+21"},   {1e-7, "1e-07"},    {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text) << text;
    EXPECT_EQ(formatFixed(-6.02f, 1), "-6.0");
    // 0.25 is exact in binary, so this is a true tie between 0.2 and 0.3, and the even digit 2
    // wins.
    EXPECT_EQ(formatFixed(0.25, 1), "0.2");  // halfway cases round to even, as printf does
    EXPECT_EQ(formatFixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(NumberText, ReadsTheNumberAtTheStartLikeStrtodInC) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
        std::size_t used;
    };
    // The last field is how many characters were consumed, so text after the number is left for
    // the caller: "1,5" gives 1 and stops at the comma. "0x" without hex digits is just the zero,
    // one character, while "0x1.8p1" is 1.5 times 2. Values out of range still consume their whole
    // text and become infinity or zero. A zero mantissa stays zero however large the exponent,
    // even one too long for a 64-bit integer.
    const Case cases[] = {
        {"0.5", 0.5, 3},        {"12.5}", 12.5, 4},       {"-0.75, 2", -0.75, 5}, {"+3", 3, 2},
        {".5", 0.5, 2},         {"5.", 5, 2},             {"1e3", 1000, 3},       {"2E-2x", 0.02, 4},
        {"1,5", 1, 1},          {"0x10", 16, 4},          {"0x1.8p1", 3, 7},      {"0x", 0, 1},
        {"inf", inf, 3},        {"-Infinity", -inf, 9},   {"1e400", inf, 5},      {"-1e400", -inf, 6},
        {"1e-400", 0, 6},       {"0.000e99999999999999999999", 0, 26},
        {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000",
         inf, 326},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a parser that failed to set the count would be caught.
        std::size_t used = 99;
        const auto value = parseDoublePrefix(c.text, used);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    std::size_t used = 0;
    // NaN is unequal even to itself and -0 equals 0, so these two need isnan and signbit where the
    // table's plain comparison would not do.
    EXPECT_TRUE(std::isnan(*parseDoublePrefix("NaN", used)));
    EXPECT_TRUE(std::signbit(*parseDoublePrefix("-0", used)));
    // Unlike strtod, leading spaces are refused. A sign, a point or an exponent with no digits is
    // no number either.
    for (const char* text : {"", " 1", "+", "-", "+-1", ".", "e5", "x", ",5", "in"}) {
        EXPECT_FALSE(parseDoublePrefix(text, used)) << text;
    }
}

TEST(NumberText, EveryDoubleReadsBackFromItsText) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(17);
    for (int i = 0; i < 20000; ++i) {
        double value;
        do {
            // Random bits, not random magnitudes, spread the values over the whole exponent range,
            // including very small and very large ones. NaN has to be drawn again because it would
            // fail the equality below even if read correctly.
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        const std::string text = formatDouble(value);
        std::size_t used = 0;
        const auto back = parseDoublePrefix(text, used);
        // Checking the count as well proves that no trailing digit or exponent was left unread.
        ASSERT_TRUE(back && *back == value && used == text.size()) << text;
    }
}

TEST(NumberText, ATypedNumberIsReadWholeOrNotAtAll) {
    const std::pair<const char*, double> accepted[] = {
        {"3", 3}, {"-6", -6}, {"+2.5", 2.5}, {".5", 0.5}, {"5.", 5}, {"1e3", 1000}, {"-1E-2", -0.01}, {"480", 480},
    };
    for (const auto& [text, value] : accepted) EXPECT_EQ(fnd::parseNumber(text), value) << text;
    EXPECT_EQ(fnd::parseNumber("-inf"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*fnd::parseNumber("nan")));
    // Several of these have a valid start that parseDoublePrefix would accept, such as "3abc" and
    // "1,5"; here anything left over refuses the whole text. Hexadecimal is refused too, though
    // the prefix reader takes it.
    for (const char* text : {"", " 3", "3 ", "abc", "3abc", "1,5", "0x10", "-0x1", "Delay: 100", "e5", ".", "-", "in"}) {
        EXPECT_FALSE(fnd::parseNumber(text)) << '"' << text << '"';
    }
}
