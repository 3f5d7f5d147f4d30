// Bringing older installations forward at start-up: the preferences file of the older bundle
// identifier, the older folder layout in the Library folder and the login items of older
// application names. Runs on the main thread; reports only through the debug and system logs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

// Copies <Library>/Preferences/com.quillmere.voxtrel.plist to com.quillmere.voxtrelV2.plist
// beside it, unless that exists. True when the current file exists afterwards.
bool moveOldDefaults();

// When <Library>/<applicationName>/Presets.nosync exists, brings the folder to the current
// layout (Presets.nosync into Presets, Settings.nosync into Settings, the folder renamed to
// <applicationName>.nosync) and starts the relaunch program after a pause of a second. Every
// step is checked: on a failure nothing is removed, the older layout stays for the next launch
// to try again and there is no relaunch. True when the relaunch program was started, so that
// start-up need not go on.
bool folderLayoutMigration();

// The login items of older application names ("Voxtrel.app", "Voxtrel Pro.app", "Voxtrel
// Lite.app") other than the running bundle, in order.
std::vector<std::filesystem::path> findOldLoginItems();

// Replaces the login items of older application names by one for the running bundle; leaves the
// login items alone when there are none.
void updateStartupItems();

// Test seam: takes the place of the pause before the relaunch; an empty function restores it.
void setFolderLayoutPauseForTesting(std::function<void(std::chrono::milliseconds)> pause);
