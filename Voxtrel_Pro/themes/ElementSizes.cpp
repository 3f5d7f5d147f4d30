/*
 * Turns a size selector into whole points by dividing the interface width by a divisor that a
 * theme percentage adjusts. A request goes through elementSize, which keeps finished sizes and
 * asks sizeFromTheme only for those it lacks. Kept sizes hold for one theme generation and one
 * width; a change in either drops them all. The width has its own cache, held outside this code,
 * which must be emptied before a changed setting is read again.
 */
#include "themes/ElementSizes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/Defaults.h"
#include "model/SettingsVocabulary.h"
#include "platform/appkit/Geometry.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"

namespace {

// The window clamps its width to this range and never stores another.
constexpr std::int64_t kMinimumWidth = 200;
constexpr std::int64_t kMaximumWidth = 800;

// Every size is rounded half away from zero.
using appkit::rounded;

const fnd::Dictionary* subDictionary(const std::string& key) {
    // Must use the reading accessor: currentTheme() raises the generation at each call, which
    // would void the kept sizes again and again. The returned pointer looks into the live theme,
    // so use it at once and don't store it.
    const auto& theme = currentThemeForReading();
    const auto it = theme.find(key);
    return it == theme.end() ? nullptr : it->second.dictionary();
}

// G(k) / 100.
double percentage(const std::string& key, double shipped) {
    static const std::string sizesKey = kElementSizesKey;
    if (const auto* sizes = subDictionary(sizesKey)) {
        if (const auto it = sizes->find(key); it != sizes->end()) {
            const auto value = it->second.asDouble();
            // A stored 125 gives 1.25; 0, −5 or 1500 falls through to the shipped value.
            if (value && std::isfinite(*value) && *value > 0 && *value <= 1000) return *value / 100;
        }
    }
    return shipped / 100;
}

// S(C, k): the base divisor scaled by the percentage, rounded to a whole divisor.
double scaled(double base, const std::string& key, double shipped = 100) {
    // A divisor below 1 would blow the size up or divide by zero.
    const double divisor = std::max(1.0, rounded(base / percentage(key, shipped)));
    // The divisor is rounded before the division, so sizes move in steps. For base 10 and width
    // 200, 100 % gives 200 / 10 = 20, while 120 % (8.33) and 125 % (8) both end at divisor 8 and
    // give 25.
    return rounded(interfaceWidth() / divisor);
}

double containerShare() {
    static const std::string key = kContainerWidthPercentageKey;
    return percentage(key, 90);
}

bool option(const char* name) {
    static const std::string optionsKey = kElementOptionsKey;
    if (const auto* options = subDictionary(optionsKey)) {
        if (const auto it = options->find(name); it != options->end() && it->second.boolean() != nullptr)
            return *it->second.boolean();
    }
    return true;
}

// Raw values without a case, such as 2, 3 and 11, leave the switch and give 0.
double sizeFromTheme(ElementSize selector) {
    static const std::string padding = kPaddingPercentageKey, height = kButtonHeightPercentageKey,
                             glyph = kGlyphScaleKey, corner = kCornerRadiusPercentageKey,
                             font = kFontScalePercentageKey, container = kContainerWidthPercentageKey;
    const double w = interfaceWidth();
    switch (selector) {
        case ElementSize::padding:
        case ElementSize::inset:
            return scaled(40, padding);
        case ElementSize::buttonWidth:
            // The container width less a 25th of the full width: at width 200 and 90 %, 180 − 8 =
            // 172.
            return rounded(containerShare() * w) - rounded(rounded(w) / 25);
        case ElementSize::buttonHeight:
            return scaled(10, height);
        case ElementSize::glyphSize:
            return scaled(15, glyph);
        case ElementSize::cornerRadius:
            return scaled(40, corner);
        case ElementSize::smallGap:
            // Follows the width alone; the padding percentage has no effect on it.
            return rounded(w / 40);
        case ElementSize::containerWidth:
            return rounded(containerShare() * w);
        case ElementSize::fontSize:
            return scaled(16, font);
        case ElementSize::containerSixth:
            // Not exactly a sixth of containerWidth, since the divisor is rounded: 6 / 0.9 becomes
            // 7, so width 200 gives 29 where 180 / 6 would be 30.
            return scaled(6, container, 90);
        case ElementSize::fullWidth:
            return rounded(w);
        case ElementSize::sideMargin:
            // Half of what the container leaves free: (200 − 180) / 2 = 10.
            return rounded((w + (-containerShare()) * w) * 0.5);
    }
    return 0;
}

// The sizes worked out so far, by selector, for one theme generation and width: layout code
// asks for the same few sizes over and over.
struct ReadySizes {
    // Rests on sideMargin having the highest raw value; a selector added above it needs this line
    // changed to get a slot.
    static constexpr std::size_t kSelectors = static_cast<std::size_t>(ElementSize::sideMargin) + 1;
    std::uint64_t generation = 0;
    // No width from interfaceWidth's own calculation is 0, so the first request finds a mismatch
    // and starts afresh.
    double width = 0;
    std::array<std::optional<double>, kSelectors> bySelector{};
};

}  // namespace

double elementSize(ElementSize selector) {
    static ReadySizes ready;
    const double width = interfaceWidth();
    if (ready.generation != currentThemeGeneration() || ready.width != width) {
        ready.bySelector.fill(std::nullopt);
        ready.generation = currentThemeGeneration();
        ready.width = width;
    }
    const auto index = static_cast<std::size_t>(selector);
    // A negative selector turns into a huge index in the cast, so this one test covers both ends
    // of the array.
    if (index >= ready.bySelector.size()) return sizeFromTheme(selector);
    auto& size = ready.bySelector[index];
    if (!size) size = sizeFromTheme(selector);
    return *size;
}

double interfaceWidth() {
    auto& cache = interfaceWidthCache();
    if (cache) return *cache;
    double width = kMinimumWidth;
    if (const auto stored = settingValue(kInterfaceWidthKey)) {
        if (const auto whole = stored->exactInt64())
            width = static_cast<double>(std::clamp(*whole, kMinimumWidth, kMaximumWidth));
    }
    // The fallback of 200 is cached too, so a setting stored later shows only after the cache is
    // emptied.
    cache = width;
    return width;
}

bool showHeader() { return option(kShowHeaderKey); }
bool showPresets() { return option(kShowPresetsKey); }
