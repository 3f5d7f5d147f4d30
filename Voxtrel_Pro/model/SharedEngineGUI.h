// The data folder in the user's Library folder, its sub-folders, the settings file and the
// application's bundle version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/PropertyList.h"

// The user's Library folder, fixed at first use.
const std::filesystem::path& libraryURL();
const std::string& libraryPath();
// The main bundle's CFBundleName, fixed at first use.
const std::string& applicationName();
// Whether anything exists at <Library>/<applicationName>.nosync; looked up at every call.
bool noSyncFolderExists();
// applicationName, with ".nosync" appended while that folder exists.
std::string supportFolderName();
// <Library>/<supportFolderName>, fixed at first use.
const std::string& supportFolderPath();
// Set once an import has replaced the data folder with an archive's content: from then on this
// run writes nothing of its own into it, so the relaunch that follows finds what was imported.
bool& dataFolderReplaced();
// The presets folder relative to the Library folder: supportFolderName + "/Presets".
std::string presetsFolderPath();
// <Library>/<supportFolderName>/Settings/Volume Table.plist, where older versions kept the
// volume curve.
std::string volumeTablePath();

// Makes <Library>/<relativePath> with every missing folder and returns it. A failure is fatal:
// it logs "Error creating directory: " with the folder and the system's description, returns
// nothing (so the caller writes nothing there), and on the main queue's next turn shows an alert
// and ends the program with status 1.
std::optional<std::filesystem::path> createDataDirectory(std::string_view relativePath);

// The main bundle's CFBundleVersion and the build number made from it by removing every "."
// and "b" ("3.2.1b4" gives 3214); 0 when it is missing or yields no number.
std::pair<std::string, std::uint32_t> bundleVersion();
std::uint32_t buildNumberFromVersion(std::string_view version);

// <Library>/<supportFolderName>/Settings/<applicationName> Defaults.plist.
std::filesystem::path settingsFilePath();
// The settings file as a dictionary; nothing when the Settings folder cannot be listed or the
// file is missing or holds no dictionary. A file that exists but cannot be read as a dictionary
// is moved aside first (moveUnreadableFileAside); should that fail, writeDefaultsFile leaves it
// alone for the rest of the run.
std::optional<fnd::Dictionary> readDefaultsFile();
// Writes the settings store's dictionary to the settings file as an XML property list. Errors
// are printed and otherwise ignored.
void writeDefaultsFile();

// Renames a file that could not be read to "<name>.unreadable-<time>" in its own folder and
// logs one line naming both paths; false (logged too) when it could not be moved.
bool moveUnreadableFileAside(const std::filesystem::path& file, const std::string& reason);

// Forgets the values fixed at first use, so tests can point the Library folder elsewhere.
void resetDataFolderValuesForTesting();
