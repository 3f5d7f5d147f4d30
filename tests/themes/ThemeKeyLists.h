// The theme keys the application reads, spelled as stored (misspellings included): the 43 read
// by name for colours and the 33 that tint glyphs. Shared by the theme tests and benchmark.
#pragma once

#include <string>
#include <vector>

// The list is built on the first call and shared by every later one: the function is inline, so
// its static is a single object across all translation units, and the language makes its
// initialisation thread-safe. Being built on demand, it can also be used while other globals are
// still being set up.
inline const std::vector<std::string>& namedColourKeys() {
    // A key is exact text. Four entries say "Shorcut" and one says "Disbaled", while the two
    // Stereo/Mono entries say "Shortcut"; respelling one makes a different key that no longer
    // matches the stored one. The entries stand in byte order, so "MS Plugin Button" comes before
    // "Main Container(s)", a capital S sorting before a small a. A comma lost between two lines
    // would still compile: the neighbouring literals join, leaving 42 entries, one of which names
    // no key.
    static const std::vector<std::string> keys = {
        "Audio In Plugin Button: Colour",
        "Dotted Line: Colour",
        "Header Title/About Font Colour: Highlighted",
        "Header Title/About Font Colour: Unhighlighted",
        "MS Plugin Button: Colour",
        "Main Container(s) Border: Colour",
        "Main Container(s) Inside: Colour",
        "Main Container(s) Subtitle Font Colour: Hover",
        "Main Container(s) Subtitle Font Colour: Normal",
        "Main Container(s) Title Font Colour",
        "Main Menu Backing: Colour",
        "Recorder Button Colour: Recording",
        "Recorder Button Colour: Stopped",
        "Recorder Button Font Colour: Recording",
        "Recorder Button Font Colour: Stopped",
        "Splitter Button Colour: Closed",
        "Splitter Button Colour: Open",
        "Splitter Button Subtitle Colour: Closed & Disabled Highlighted",
        "Splitter Button Subtitle Colour: Closed & Disabled Unhighlighted",
        "Splitter Button Subtitle Colour: Closed & Enabled Highlighted",
        "Splitter Button Subtitle Colour: Closed & Enabled Unhighlighted",
        "Splitter Button Subtitle Colour: Open & Disabled Unhighlighted",
        "Splitter Button Subtitle Colour: Open & Disbaled Highlighted",
        "Splitter Button Subtitle Colour: Open & Enabled Highlighted",
        "Splitter Button Subtitle Colour: Open & Enabled Unhighlighted",
        "Splitter Open Inner Container: Colour",
        "Standard Button Colour: Blank",
        "Standard Button Colour: Highlighted",
        "Standard Button Colour: Unhighlighted",
        "Standard Button Font Colour: Highlighted & Disabled",
        "Standard Button Font Colour: Highlighted & Enabled",
        "Standard Button Font Colour: Unhighlighted & Disabled",
        "Standard Button Font Colour: Unhighlighted & Enabled",
        "Standard Button Shorcut: Highlighted & Disabled",
        "Standard Button Shorcut: Highlighted & Enabled",
        "Standard Button Shorcut: Unhighlighted & Disabled",
        "Standard Button Shorcut: Unhighlighted & Enabled",
        "Stereo/Mono Button Colour: Mono",
        "Stereo/Mono Button Colour: Stereo",
        "Stereo/Mono Font Colour: Mono",
        "Stereo/Mono Font Colour: Stereo",
        "Stereo/Mono Shortcut Font Colour: Mono",
        "Stereo/Mono Shortcut Font Colour: Stereo",
    };
    // Returned by reference, so callers can loop over it without a copy, and const, so one test
    // cannot change the list for the next.
    return keys;
}

// No key here is also in namedColourKeys(), so walking both lists visits 43 + 33 = 76 different
// keys. A key added to both would be handled twice by such a walk.
inline const std::vector<std::string>& glyphColourKeys() {
    // Grouped by control and not sorted: the first pair has Enabled before Disabled, so a lookup
    // needs a linear scan. The names cannot be composed from one pattern either, since some put
    // the enabled state first and others the highlight, and "Splitter Button Enable/Disable Glyph
    // Open" has highlighted entries only.
    static const std::vector<std::string> keys = {
        "Audio Out Button Output Glyph: Enabled",
        "Audio Out Button Output Glyph: Disabled",
        "Main Container(s) 'Plus' Glyph: Unhighlighted",
        "Main Container(s) 'Plus' Glyph: Highlighted",
        "MS Plugin Button 'Plus' Colour: Enabled Highlighted",
        "MS Plugin Button 'Plus' Colour: Enabled Unhighlighted",
        "MS Plugin Button 'Plus' Colour: Disabled Highlighted",
        "MS Plugin Button 'Plus' Colour: Disabled Unhighlighted",
        "Splitter Button 'Plus' Open: Enabled & Unhighlighted",
        "Splitter Button 'Plus' Open: Enabled & Highlighted",
        "Splitter Button 'Plus' Closed: Enabled & Unhighlighted",
        "Splitter Button 'Plus' Closed: Enabled & Highlighted",
        "Splitter Button 'Plus' Open: Disabled & Unhighlighted",
        "Splitter Button 'Plus' Open: Disabled & Highlighted",
        "Splitter Button 'Plus' Closed: Disabled & Unhighlighted",
        "Splitter Button 'Plus' Closed: Disabled & Highlighted",
        "Effects Container Clock Glyph: Unhighlighted",
        "Effects Container Clock Glyph: Highlighted",
        "Preset Container Import/Export Glyph: Unhighlighted",
        "Preset Container Import/Export Glyph: Highlighted",
        "Standard Button Enable/Disable Glyph: Disabled & Unhighlighted",
        "Standard Button Enable/Disable Glyph: Enabled & Unhighlighted",
        "Standard Button Enable/Disable Glyph: Disabled & Highlighted",
        "Standard Button Enable/Disable Glyph: Enabled & Highlighted",
        "Splitter Button Enable/Disable Glyph Open: Highlighted & Enabled",
        "Splitter Button Enable/Disable Glyph Open: Highlighted & Disabled",
        "Global Bypass Enable/Disable Glyph: Highlighted",
        "Global Bypass Enable/Disable Glyph: Unhighlighted",
        "Audio In Plugin Enable/Disable Glyph: Enabled & Unhighlighted",
        "Audio In Plugin Enable/Disable Glyph: Disabled & Unhighlighted",
        "Audio In Plugin Enable/Disable Glyph: Enabled & Highlighted",
        "Audio In Plugin Enable/Disable Glyph: Disabled & Highlighted",
        "Warning Glyph: Colour",
    };
    return keys;
}
