// Colours of the active theme by theme key, and the theme files in the "Themes" folder of the
// data folder. Main queue only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <QColor>

#include "platform/foundation/PropertyList.h"

// Colour entry keys.
inline constexpr const char* kThemeRedKey = "R";
inline constexpr const char* kThemeGreenKey = "G";
inline constexpr const char* kThemeBlueKey = "B";
inline constexpr const char* kThemeAlphaKey = "A";
// The sub-dictionaries of a theme and the setting that names the current one.
inline constexpr const char* kElementSizesKey = "Element Sizes";
inline constexpr const char* kElementOptionsKey = "Element Options";

// Whether the value is a usable colour entry: an empty dictionary (transparent), or one whose
// "R", "G", "B" and "A" are all finite numbers.
bool isColourEntry(const fnd::Value& value);

// The colour of the key in currentTheme. An entry that is missing or no colour entry is
// replaced in the theme by the red entry, and red is returned.
QColor colourForKey(const std::string& key);

// The colour of an entry, components clamped to 0...1; an empty entry is transparent, an entry
// that is no colour entry reads as red.
QColor colourFromThemeEntry(const fnd::Dictionary& entry);

// The four-component entry of a colour (brought into RGB first), each component a real.
fnd::Dictionary themeEntryForColour(const QColor& colour);

// <Library>/<supportFolderName>/Themes, where the theme files are.
std::filesystem::path themesFolderPath();

// Whether a theme name can be a file name in the Themes folder: not empty, not "." or "..", no
// "/" and no NUL. Other names are never stored, loaded by name or deleted.
bool themeNameIsFileName(std::string_view name);

// Writes currentTheme to "<Theme>.plist" in the Themes folder, atomically. Errors, and a theme
// name that cannot be a file name there, are printed and nothing is written.
void storeCurrentTheme();

// Every theme of the Themes folder by name (the file name with each ".plist" removed). Entries
// that are no regular file or hold no dictionary are skipped; empty when the folder cannot be
// listed.
std::map<std::string, fnd::Dictionary> loadThemes();
