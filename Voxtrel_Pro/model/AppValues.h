// Application-wide values made once on first use.
#pragma once

#include <string>
#include <vector>

// The user's Documents folder.
const std::string& documentsPath();
// Ids of recently loaded presets, newest last (main queue only).
std::vector<std::string>& recentPresetIDs();
// The name of the preset loaded at launch (main queue only).
std::string& launchPresetName();
// The setting "Theme" when it is text, else "Modern".
std::string currentThemeName();

enum class InterfaceStyle { light, dark };
// Dark only when the system-wide "AppleInterfaceStyle" says "Dark".
InterfaceStyle interfaceStyle();
