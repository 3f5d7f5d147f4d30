/*
 * Reads the Modern theme from the built bundle and checks the data itself, not the code that draws
 * with it. The first test goes through the required keys, the form of their entries and the two
 * layout dictionaries; the second pairs text colours with the buttons they stand on and measures
 * contrast. Both load the theme afresh through one helper, and colours are decoded with the
 * application's own colourFromThemeEntry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/foundation/Files.h"
#include "themes/ThemeKeyLists.h"
#include "themes/ThemeModel.h"

namespace {

fnd::Dictionary shippedModern() {
    const auto value = fnd::readPropertyListFile(std::filesystem::path(VX_BUNDLE_DIR) / "Contents/Resources/Themes/Modern.plist");
    // An unreadable file and a root that is no dictionary both end as an empty theme, which the
    // tests then report as a failure.
    if (!value || value->dictionary() == nullptr) return {};
    return *value->dictionary();
}

// WCAG relative luminance and contrast ratio of two opaque colours.
double luminance(const QColor& c) {
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The brighter colour goes on top, so the order of arguments does not matter: black and white
    // give 1.05 / 0.05 = 21 either way, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(ModernTheme, CarriesEveryColourKeyAndBothLayoutDictionaries) {
    const auto theme = shippedModern();
    ASSERT_FALSE(theme.empty()) << "Modern.plist missing from the built bundle";
    std::vector<std::string> keys = namedColourKeys();
    keys.insert(keys.end(), glyphColourKeys().begin(), glyphColourKeys().end());
    ASSERT_EQ(keys.size(), 76u);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        const auto it = theme.find(key);
        ASSERT_NE(it, theme.end());
        ASSERT_TRUE(isColourEntry(it->second));
        const auto& entry = *it->second.dictionary();
        // Exactly four components, because an entry with further keys can still be read as a
        // colour.
        ASSERT_EQ(entry.size(), 4u);
        for (const auto& [component, value] : entry) EXPECT_TRUE(*value.asDouble() >= 0 && *value.asDouble() <= 1);
        EXPECT_NE(colourFromThemeEntry(entry), QColor::fromRgbF(1, 0, 0, 1)) << "the red fallback";
    }

    const fnd::Dictionary sizes = {{"Container Width Percentage", 90}, {"Button Height Percentage", 100},
                                   {"Glyph Scale", 100},               {"Corner Radius Percentage", 100},
                                   {"Font Scale Percentage", 100},     {"Padding Percentage", 100}};
    ASSERT_NE(theme.find("Element Sizes"), theme.end());
    EXPECT_EQ(theme.at("Element Sizes"), fnd::Value(sizes));
    // The comparison above accepts the whole numbers written here as equal to stored reals, so the
    // stored type needs a check of its own.
    for (const auto& [key, value] : *theme.at("Element Sizes").dictionary()) EXPECT_NE(value.real(), nullptr) << key;
    ASSERT_NE(theme.find("Element Options"), theme.end());
    EXPECT_EQ(theme.at("Element Options"), fnd::Value(fnd::Dictionary{{"Show Header", true}, {"Show Presets", true}}));
}

TEST(ModernTheme, ButtonTextsStandOutFromTheirButtons) {
    const auto theme = shippedModern();
    auto colour = [&](const std::string& key) {
        const auto it = theme.find(key);
        // A missing key gives an invalid QColor, which the isValid check below reports under the
        // text's key.
        return it != theme.end() && it->second.dictionary() ? colourFromThemeEntry(*it->second.dictionary()) : QColor();
    };
    std::vector<std::pair<std::string, std::string>> pairs;  // text, button
    for (const std::string state : {"Highlighted & Disabled", "Highlighted & Enabled", "Unhighlighted & Disabled",
                                    "Unhighlighted & Enabled"}) {
        // Cuts the state at " &": "Highlighted & Disabled" gives "Highlighted", so the enabled and
        // disabled texts are measured against the same button.
        const std::string button = "Standard Button Colour: " + state.substr(0, state.find(" &"));
        pairs.emplace_back("Standard Button Font Colour: " + state, button);
        pairs.emplace_back("Standard Button Shorcut: " + state, button);
    }
    for (const std::string state : {"Recording", "Stopped"})
        pairs.emplace_back("Recorder Button Font Colour: " + state, "Recorder Button Colour: " + state);
    for (const std::string state : {"Mono", "Stereo"}) {
        pairs.emplace_back("Stereo/Mono Font Colour: " + state, "Stereo/Mono Button Colour: " + state);
        pairs.emplace_back("Stereo/Mono Shortcut Font Colour: " + state, "Stereo/Mono Button Colour: " + state);
    }
    for (const auto& [text, button] : pairs) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(colour(text).isValid() && colour(button).isValid());
        EXPECT_EQ(colour(button).alphaF(), 1.0f);  // contrast is only meaningful on an opaque button
        EXPECT_GE(contrast(colour(text), colour(button)), 3.0);
    }
}
