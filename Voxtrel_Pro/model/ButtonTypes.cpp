/*
 * Converts the two enums to and from their raw texts through one table per enum, in which a text's
 * index is the enumerator's numeric value. Writing indexes the table; reading searches it and
 * casts the index back.
 */
#include "model/ButtonTypes.h"

#include <array>

namespace {

// Must keep the enum's order: new_ has the value 5 and "new" sits at index 5. An entry inserted on
// one side only shifts the later texts onto wrong kinds.
constexpr std::array<std::string_view, 15> kButtonTexts = {
    "normal", "popUp", "plugin", "preset", "renaming", "new", "shortcut", "blankButton",
    "deleteMe", "floating", "slider", "recorder", "buttonButton", "bypassButton", "newBlank",
};

constexpr std::array<std::string_view, 15> kStageTexts = {
    "inputTrim", "panner", "audioInPlugin", "audioOut", "subGraphOutputPopUp", "stereoMono",
    "preset", "delay", "none", "splitter", "subSplitter", "m/s", "subm/s", "recorder", "addPlugin",
};

template <typename Kind, std::size_t N>
std::optional<Kind> find(const std::array<std::string_view, N>& texts, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text) return static_cast<Kind>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(myButtonType type) { return kButtonTexts.at(static_cast<std::size_t>(type)); }
std::string_view rawValue(subButtonType type) { return kStageTexts.at(static_cast<std::size_t>(type)); }

template <>
std::optional<myButtonType> fromRawValue<myButtonType>(std::string_view text) {
    return find<myButtonType>(kButtonTexts, text);
}

template <>
std::optional<subButtonType> fromRawValue<subButtonType>(std::string_view text) {
    return find<subButtonType>(kStageTexts, text);
}
