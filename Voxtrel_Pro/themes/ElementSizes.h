// The sizes of the user interface, derived from one interface width and the percentages of the
// active theme, and the theme's two layout switches. Main queue only.
#pragma once

// The selector of elementSize; the raw values are fixed (2, 3 and 11 are unused).
enum class ElementSize : int {
    padding = 0,
    inset = 1,
    buttonWidth = 4,
    buttonHeight = 5,
    glyphSize = 6,
    cornerRadius = 7,
    smallGap = 8,
    containerWidth = 9,
    fontSize = 10,
    containerSixth = 12,
    fullWidth = 13,
    sideMargin = 14,
};

// Keys of the theme's "Element Sizes" and "Element Options".
inline constexpr const char* kContainerWidthPercentageKey = "Container Width Percentage";
inline constexpr const char* kButtonHeightPercentageKey = "Button Height Percentage";
inline constexpr const char* kGlyphScaleKey = "Glyph Scale";
inline constexpr const char* kCornerRadiusPercentageKey = "Corner Radius Percentage";
inline constexpr const char* kFontScalePercentageKey = "Font Scale Percentage";
inline constexpr const char* kPaddingPercentageKey = "Padding Percentage";
inline constexpr const char* kShowHeaderKey = "Show Header";
inline constexpr const char* kShowPresetsKey = "Show Presets";

// A size in whole points. A percentage that is missing, not a number or outside (0, 1000]
// counts as the shipped one (90 for the container width, else 100).
double elementSize(ElementSize selector);

// The "Interface Width" setting as cached: an integer clamped to 200...800, anything else 200.
double interfaceWidth();

// The theme's "Show Header" and "Show Presets"; true when missing or not a Boolean.
bool showHeader();
bool showPresets();
