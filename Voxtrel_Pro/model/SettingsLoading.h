// Applying the settings store to the application at launch, and gathering the application's
// state back into it, to the engine and to the settings file.
#pragma once

// Migrates the dictionary to the current layout, sets the mirrored values
// (SettingsVariables.h, recentPresetIDs) and registers the global bypass shortcut. Once per
// launch, after the main window exists; main queue.
void loadDefaults();
// Whether loadDefaults has run in this process. Until then the mirrored values hold their
// launch values, and saving them would put those over the user's stored settings.
bool& defaultsLoaded();

// Gathers the mirrored values, the window state, the output device and the global bypass
// shortcut into the store, synchronises it, writes the settings file and the current theme.
// Main queue.
void saveDefaults();

// The name the global bypass shortcut is registered under.
inline constexpr const char* kGlobalBypassShortcutName = "Voxtrel Global Shortuct - Global Bypass";
