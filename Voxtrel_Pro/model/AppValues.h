// Application-wide values made once on first use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The user's Documents folder.
const std::string& documentsPath();
// Ids of recently loaded presets, newest last (main queue only).
std::vector<std::string>& recentPresetIDs();
// How many ids the recents list keeps.
inline constexpr std::size_t kMaxRecentPresetIDs = 10;
// Keeps the newest kMaxRecentPresetIDs ids, dropping the oldest in one step: a list read from a
// settings file may be of any length.
void trimRecentPresetIDs(std::vector<std::string>& ids);
// The name of the preset loaded at launch (main queue only).
std::string& launchPresetName();
// The setting "Theme" when it is text, else "Modern".
std::string currentThemeName();

enum class InterfaceStyle { light, dark };
// Dark only when the system-wide "AppleInterfaceStyle" says "Dark".
InterfaceStyle interfaceStyle();
