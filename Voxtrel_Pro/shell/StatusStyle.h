// The two looks of the status item and the parts its title can show, with the texts the
// settings store them as.
#pragma once

#include <optional>
#include <string_view>

// The monochrome icon that animates while sound plays, or the coloured signal icons.
enum class statusStyle { spartan, coloured };

// The parts of the status item's title ("Status Image Text").
enum class statusTextView { samplerate, preset, none, volume };

constexpr std::string_view rawValue(statusStyle style) { return style == statusStyle::coloured ? "coloured" : "spartan"; }
// Any text but "coloured" is the spartan style.
constexpr statusStyle statusStyleFromRawValue(std::string_view text) {
    return text == "coloured" ? statusStyle::coloured : statusStyle::spartan;
}

constexpr std::string_view rawValue(statusTextView part) {
    switch (part) {
    case statusTextView::samplerate: return "samplerate";
    case statusTextView::preset: return "preset";
    case statusTextView::none: return "none";
    case statusTextView::volume: return "volume";
    }
    return "none";
}
// The part whose text this is exactly; nothing for any other text.
constexpr std::optional<statusTextView> statusTextViewFromRawValue(std::string_view text) {
    for (auto part : {statusTextView::samplerate, statusTextView::preset, statusTextView::none, statusTextView::volume}) {
        if (rawValue(part) == text) return part;
    }
    return std::nullopt;
}
