// The "Configuration" items of the preferences menu: the whole data folder written into one zip
// archive in a folder the user chooses, and the data folder replaced by the content of such an
// archive, after which the application restarts. Each direction shows its file panel as a sheet
// on a small host window of its own, kept in the menu's exportWindow or openWindow while it
// runs. The archive programs run with every path as an argument of its own and are waited for
// on the main queue.
//
// An import never gives up the present data folder before the archive's content can take its
// place: the archive is listed first (one top folder named like the data folder, nothing outside
// it, no links, sizes that fit), unpacked into a fresh folder beside the data folder and swapped
// in by renaming. An export writes the archive to a fresh temporary file and replaces only the
// file it names. Main queue only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/AlertPresenter.h"

class PreferencesPopUp;

namespace appkit {
class SavePanel;
class OpenPanel;
}  // namespace appkit

// The most entries an imported archive may hold, and the most text its listing may take.
inline constexpr std::size_t kMaxImportEntries = 100000;
inline constexpr std::size_t kMaxImportListingBytes = 32u << 20;

// exportFullSetup: the engine's preset is fetched and adopted, every preset and the settings
// stored, then the save panel asks where the archive goes.
void beginUserDataExport(PreferencesPopUp& menu);
// The save panel's completion: on "OK" the archive "<name>.zip" is written into the chosen
// folder; a failure is shown as "Error Exporting Preset". The host window closes in any case.
void exportUserData(appkit::ModalResponse response, const std::shared_ptr<appkit::SavePanel>& panel,
                    PreferencesPopUp& menu);

// importFullSetup: after the warning is confirmed, the open panel asks for the archive.
void beginUserDataImport(PreferencesPopUp& menu);
// The open panel's completion: on "OK" with a chosen item the data folder is replaced by the
// archive's content, the engine is told to quit and the application restarts; an archive that
// cannot take the data folder's place changes nothing and says why. The host window closes in
// any case.
void importUserData(appkit::ModalResponse response, const std::shared_ptr<appkit::OpenPanel>& panel,
                    PreferencesPopUp& menu);

// The path of the archive being imported; none before the first import.
std::optional<std::string>& importArchivePath();

// The two halves that touch files, for the completions above. Each returns why it failed.
// Archives the data folder (as "./<supportFolderName>" from the Library folder) into `archive`,
// replacing only that item.
std::optional<std::string> writeUserDataArchive(const std::filesystem::path& archive);
// Puts the content of the archive in place of the data folder.
std::optional<std::string> replaceDataFolderFromArchive(const std::filesystem::path& archive);
