/*
 * Runs before the presets are read: if a backup folder exists, it asks the user, restores or
 * discards the backup, and only then loads the folder, so that restored files are included. The
 * backup sits inside the presets folder under a dotted name, which keeps it out of the listing of
 * visible items that a restore deletes.
 */
#include "devices/PresetRecovery.h"

#include <string>

#include "devices/Alerts.h"
#include "model/GuiLog.h"
#include "model/PresetFunctions.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace {

// Removes every occurrence, not just a final one: "Rock.plist.plist" loses the first at position
// 4, the search resumes there, and "Rock" remains. Only the text of the question uses the result;
// copying keeps the full names.
std::string withoutPlistSuffixes(std::string name) {
    constexpr std::string_view suffix = ".plist";
    for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) name.erase(at, suffix.size());
    return name;
}

// Replaces the folder's visible items with the backup's; true when every copy succeeded.
bool recover(const fs::path& folder, const fs::path& backup, const std::vector<std::string>& items) {
    for (const auto& item : fnd::listDirectory(folder, false).value_or(std::vector<std::string>{})) fnd::removeItem(folder / item);
    bool allCopied = true;
    for (const auto& item : items) {
        // A returned error means failure; the loop still goes on, so one bad item does not hold
        // back the rest.
        if (auto error = fnd::copyItem(backup / item, folder / item)) {
            guiLog("Error copying preset: " + error->description);
            allCopied = false;
        }
    }
    return allCopied;
}

}  // namespace

std::vector<std::shared_ptr<PresetStruct>> loadPresetsWithRecovery() {
    const fs::path folder = fs::path(libraryPath()) / presetsFolderPath();
    const fs::path backup = folder / (".v" + std::to_string(kPresetFileVersion));
    if (fnd::itemExists(backup)) {
        const auto items = fnd::listDirectory(backup, false).value_or(std::vector<std::string>{});
        std::string list;
        for (const auto& item : items) list += withoutPlistSuffixes(item) + "\n";
        const auto answer = showAlert("Do you wish to recover the following presets from the last time you ran this version of " +
                                          applicationName() + "?\n\nThis operation cannot be undone!",
                                      list, true, "Cancel", "Recover");
        // Only an answer removes the backup: a question the end of the run closed is asked again
        // at the next start.
        const bool answered = answer == appkit::kAlertFirstButtonReturn || answer == appkit::kAlertSecondButtonReturn;
        // Cancel therefore discards the backup without copying, while Recover replaces this value
        // with the outcome of the copies.
        bool removeBackup = answered;
        if (answer == appkit::kAlertSecondButtonReturn) removeBackup = recover(folder, backup, items);
        if (!answered) {
            fnd::systemLog("The recovery question was not answered; the backup folder " + backup.string() + " is kept.");
        } else if (removeBackup) {
            fnd::removeItem(backup);
        } else {
            guiLog("Not every preset could be recovered; the backup folder " + backup.string() + " is kept.");
        }
    }
    return loadPresetsFromFolder();
}
