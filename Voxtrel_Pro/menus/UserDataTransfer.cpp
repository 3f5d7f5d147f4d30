#include "menus/UserDataTransfer.h"

#include <stdlib.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <any>
#include <regex>
#include <sstream>
#include <utility>
#include <variant>
#include <vector>

#include "devices/Alerts.h"
#include "engine/EngineIPC.h"
#include "menus/PreferencesPopUp.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SettingsLoading.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/FilePanels.h"
#include "platform/appkit/Geometry.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "shell/OneCopy.h"
#include "shell/Utilities.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipProgram = "/usr/bin/zip";
constexpr const char* kMoveProgram = "/bin/mv";
constexpr const char* kUnzipProgram = "unzip";
constexpr int kHostWindowHeight = 22;
constexpr const char* kNoSyncSuffix = ".nosync";

std::string cancelText() { return fnd::localized("Cancel", "Cancel Button"); }

// MARK: host windows

// The small floating window a panel runs on as a sheet: the panel's width, 22 points high,
// centred; titled (and read) as the panel it carries. A sheet here is a dialog of its own, so the
// host is never put on the screen: shown, it would stand as an empty strip beside the dialog.
std::shared_ptr<QWidget> makeHostWindow(const appkit::SavePanel& panel, const std::string& title) {
    // Level 3 floats over ordinary windows; the dialog on it floats with it.
    auto window = std::make_shared<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QString::fromStdString(title));
    appkit::setAccessibilityRole(*window, QAccessible::Window);
    window->resize(static_cast<int>(appkit::rounded(panel.frame().width)), kHostWindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    return window;
}

void closeHostWindow(std::shared_ptr<QWidget>& window) {
    if (window) window->hide();
    window.reset();
}

// MARK: temporary folders

// A new empty folder "<in>/<prefix>XXXXXX" only this user can enter; none when it cannot be made.
std::optional<fs::path> makeTemporaryFolder(const fs::path& in, const std::string& prefix) {
    std::string pattern = (in / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
}

// Removes the folder and what is in it when it goes out of scope; failures are only logged.
struct FolderRemoval {
    fs::path folder;
    ~FolderRemoval() {
        if (folder.empty()) return;
        if (const auto error = fnd::removeItem(folder)) fnd::systemLog("Could not remove " + folder.string() + ": " + error->description);
    }
};

// The data folder's one-copy lock belongs to the running copy, not to its data: an export
// leaves it out, and an import takes none from an archive, nor anything under a folder named
// like it. The names are ours, free of the archive programs' wildcard characters.
std::string lockEntry(const std::string& topFolder) { return topFolder + "/" + kOneCopyLockFile; }

// The archive program's exclusions ("-x" and its patterns) for the lock entries among the
// names; none when there are none, so nothing warns of a pattern that matched nothing.
std::vector<std::string> lockExclusions(const std::vector<std::string>& names, const std::string& topFolder) {
    const std::string lock = lockEntry(topFolder);
    const bool file = std::find(names.begin(), names.end(), lock) != names.end();
    const bool under = std::any_of(names.begin(), names.end(), [&](const auto& name) { return name.rfind(lock + "/", 0) == 0; });
    std::vector<std::string> exclusions;
    if (file) exclusions.push_back(lock);
    if (under) exclusions.push_back(lock + "/*");
    if (!exclusions.empty()) exclusions.insert(exclusions.begin(), "-x");
    return exclusions;
}

std::string programFailure(const std::string& program, const std::optional<int>& status) {
    if (!status) return "\"" + program + "\" could not be run to its end.";
    return "\"" + program + "\" ended with status " + std::to_string(*status) + ".";
}

// MARK: reading an archive before it is unpacked

struct ArchiveListing {
    std::string topFolder;
    std::uintmax_t uncompressedBytes = 0;
    std::vector<std::string> exclusions;  // what unpacking leaves out
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Whether the entry name lies under the top folder: relative, no "." or ".." parts, no
// backslashes that unzip might read as separators.
bool liesUnder(const std::string& name, const std::string& top) {
    if (name.find('\\') != std::string::npos) return false;
    if (name != top + "/" && name.rfind(top + "/", 0) != 0) return false;
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

// Lists the archive (a plain-named copy, so that unzip reads no pattern into its name) and
// checks what unpacking it would make.
std::variant<ArchiveListing, std::string> listArchive(const fs::path& archive) {
    const auto names = fnd::runProcessReadingOutput({kUnzipProgram, "-Z1", archive.string()}, kMaxImportListingBytes);
    if (!names || names->outputCut || names->exitStatus != 0) {
        return std::string("The chosen item is not an archive that can be read.");
    }
    const auto entries = lines(names->standardOutput);
    if (entries.empty()) return std::string("The archive is empty.");
    if (entries.size() > kMaxImportEntries) return std::string("The archive holds too many items.");

    // The one top folder: the application's data folder, with or without the ".nosync" suffix.
    ArchiveListing listing;
    listing.topFolder = entries.front().substr(0, entries.front().find('/'));
    const std::string& app = applicationName();
    if (listing.topFolder != app && listing.topFolder != app + kNoSyncSuffix) {
        return "The archive does not hold a \"" + app + "\" folder.";
    }
    for (const auto& name : entries) {
        if (!liesUnder(name, listing.topFolder)) return "The archive holds items outside the \"" + app + "\" folder.";
    }

    // The long listing: one line per entry whose first letter is its kind, then the totals.
    // What unpacking makes: every entry but a lock file's.
    listing.exclusions = lockExclusions(entries, listing.topFolder);
    std::vector<std::string> detailed{kUnzipProgram, "-Z", "-h", "-t", archive.string()};
    detailed.insert(detailed.end(), listing.exclusions.begin(), listing.exclusions.end());
    const auto details = fnd::runProcessReadingOutput(detailed, kMaxImportListingBytes);
    if (!details || details->outputCut || details->exitStatus != 0) return std::string("The archive cannot be read.");
    static const std::regex totals(R"(^(\d+) files?, (\d+) bytes? uncompressed)");
    bool counted = false;
    for (const auto& line : lines(details->standardOutput)) {
        if (!line.empty() && line.front() == 'l') return std::string("The archive holds links, which are not imported.");
        std::smatch match;
        if (std::regex_search(line, match, totals)) {
            listing.uncompressedBytes = std::stoull(match[2].str());
            counted = true;
        }
    }
    if (!counted) return std::string("The archive cannot be read.");
    std::error_code ec;
    const auto space = fs::space(libraryURL(), ec);
    if (ec || listing.uncompressedBytes > space.available) return std::string("There is not enough room to unpack the archive.");
    return listing;
}

// After unpacking: exactly the top folder, a real folder, with no links anywhere in it.
std::optional<std::string> checkUnpacked(const fs::path& content, const std::string& topFolder) {
    std::error_code ec;
    const auto listed = fnd::listDirectory(content, true);
    if (!listed || *listed != std::vector<std::string>{topFolder}) return std::string("The archive did not unpack as expected.");
    const fs::path top = content / topFolder;
    if (!fs::is_directory(fs::symlink_status(top, ec))) return std::string("The archive did not unpack as expected.");
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        if (fs::is_symlink(it->symlink_status(ec))) return std::string("The archive holds links, which are not imported.");
    }
    if (ec) return "The unpacked archive cannot be read: " + ec.message();
    return std::nullopt;
}

// Moves the present folders aside, the new one in, and on failure everything back.
std::optional<std::string> swapIn(const fs::path& unpacked, const fs::path& target, const fs::path& aside) {
    std::vector<std::pair<fs::path, fs::path>> moved;  // (where it was, where it went)
    const auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)fnd::moveItem(it->second, it->first);
    };
    std::vector<fs::path> present{fs::path(supportFolderPath())};
    if (target != present.front()) present.push_back(target);
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!fnd::itemExists(present[i])) continue;
        const fs::path place = aside / ("previous-" + std::to_string(i));
        if (const auto error = fnd::moveItem(present[i], place)) {
            undo();
            return "The present data folder cannot be moved aside: " + error->description;
        }
        moved.emplace_back(present[i], place);
    }
    if (const auto error = fnd::moveItem(unpacked, target)) {
        undo();
        return "The imported data folder cannot be put in place: " + error->description;
    }
    return std::nullopt;
}

}  // namespace

// MARK: files

std::optional<std::string>& importArchivePath() {
    static std::optional<std::string> path;
    return path;
}

std::optional<std::string> writeUserDataArchive(const fs::path& archive) {
    const auto folder = makeTemporaryFolder(fs::temp_directory_path(), "voxtrel-export-");
    if (!folder) return std::string("No temporary folder for the archive: ") + std::strerror(errno);
    FolderRemoval cleanUp{*folder};
    // A fresh file, so nothing of an earlier archive of that name is carried over.
    const fs::path written = *folder / "archive.zip";
    const std::string lock = lockEntry(supportFolderName());
    const auto zipped = fnd::runProcess({kZipProgram, "-q", "-r", written.string(), "./" + supportFolderName(), "-x", lock, lock + "/*"},
                                        libraryPath());
    if (zipped != 0) return programFailure(kZipProgram, zipped);
    // Only the file the archive is named for is replaced.
    if (fnd::itemExists(archive)) {
        if (const auto error = fnd::removeItem(archive)) return error->description;
    }
    const auto movedIn = fnd::runProcess({kMoveProgram, "-f", written.string(), archive.string()});
    if (movedIn != 0) return programFailure(kMoveProgram, movedIn);
    return std::nullopt;
}

std::optional<std::string> replaceDataFolderFromArchive(const fs::path& archive) {
    const fs::path library = libraryURL();
    const auto staging = makeTemporaryFolder(library, "." + applicationName() + " Import ");
    if (!staging) return std::string("No room to unpack the archive: ") + std::strerror(errno);
    FolderRemoval cleanUp{*staging};

    // unzip reads wildcards into an archive's name, so it only ever sees a plain one.
    const fs::path copy = *staging / "archive.zip";
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) return std::string("The chosen item is not an archive that can be read.");
    fs::create_hard_link(archive, copy, ec);
    if (ec && !fs::copy_file(archive, copy, ec)) return "The archive cannot be read: " + ec.message();

    auto listed = listArchive(copy);
    if (auto* reason = std::get_if<std::string>(&listed)) return *reason;
    const auto& listing = std::get<ArchiveListing>(listed);

    const fs::path content = *staging / "content";
    if (const auto error = fnd::createDirectories(content)) return error->description;
    std::vector<std::string> unzip{kUnzipProgram, "-q", "-o", copy.string(), "-d", content.string()};
    unzip.insert(unzip.end(), listing.exclusions.begin(), listing.exclusions.end());
    const auto unzipped = fnd::runProcess(unzip);
    if (unzipped != 0) return programFailure(kUnzipProgram, unzipped);
    if (auto reason = checkUnpacked(content, listing.topFolder)) return reason;
    return swapIn(content / listing.topFolder, library / listing.topFolder, *staging);
}

// MARK: export

void beginUserDataExport(PreferencesPopUp& chosenFrom) {
    const auto menu = std::static_pointer_cast<PreferencesPopUp>(chosenFrom.shared_from_this());
    sharedEngineConnection()->fetchEnginePreset(false, [menu] {
        // The data folder holds the present state before it is archived.
        for (const auto& preset : allPresetStructs()) storePresetToDisk(preset, presetsFolderPath());
        saveDefaults();

        auto panel = appkit::SavePanel::savePanel();
        const std::string prompt = fnd::localized("Export", "Preset Menu Strings");
        menu->exportWindow = makeHostWindow(*panel, prompt);
        panel->setCanCreateDirectories(true);
        panel->setPrompt(prompt);
        panel->setNameFieldStringValue(applicationName() + " " +
                                       fnd::localized("Settings", "Preset Export Window title component"));
        // The file written is <name>.zip: the panel's overwrite question must be about that file.
        panel->setAllowedFileTypes({"zip"});
        panel->beginSheetModalForWindow(menu->exportWindow.get(), [menu, panel](appkit::ModalResponse response) {
            exportUserData(response, panel, *menu);
        });
    });
}

void exportUserData(appkit::ModalResponse response, const std::shared_ptr<appkit::SavePanel>& panel,
                    PreferencesPopUp& menu) {
    if (response == appkit::kModalResponseOK && panel && panel->directoryURL()) {
        const fs::path archive = fs::path(panel->directoryURL()->path) / (panel->nameFieldStringValue() + ".zip");
        if (const auto error = writeUserDataArchive(archive)) {
            fnd::systemLog("Export of the user data failed: " + *error);
            showAlert(fnd::localized("Error Exporting Preset", "Preset Export Error"), *error, false, cancelText(), {});
        }
    }
    closeHostWindow(menu.exportWindow);
}

// MARK: import

void beginUserDataImport(PreferencesPopUp& chosenFrom) {
    const auto menu = std::static_pointer_cast<PreferencesPopUp>(chosenFrom.shared_from_this());
    const auto answer = showAlert(
        fnd::localized("Importing user data completely overwrites the current user data, preferences and presets!",
                       "Preset Import Warning"),
        fnd::localized("Voxtrel will restart during import process", "Preset Import Warning"), true, cancelText(),
        fnd::localized("OK", "OK Button"));
    if (answer != appkit::kAlertSecondButtonReturn) return;

    auto panel = appkit::OpenPanel::openPanel();
    const std::string prompt = fnd::localized("Import", "Import Dialog");
    menu->openWindow = makeHostWindow(*panel, prompt);
    panel->setCanChooseDirectories(true);
    panel->setAllowsMultipleSelection(false);
    panel->setPrompt(prompt);
    panel->beginSheetModalForWindow(menu->openWindow.get(), [menu, panel](appkit::ModalResponse response) {
        importUserData(response, panel, *menu);
    });
}

void importUserData(appkit::ModalResponse response, const std::shared_ptr<appkit::OpenPanel>& panel,
                    PreferencesPopUp& menu) {
    const auto chosen = panel ? panel->url() : std::nullopt;
    if (response == appkit::kModalResponseOK && chosen) {
        importArchivePath() = chosen->path;
        if (const auto error = replaceDataFolderFromArchive(chosen->path)) {
            // The present data folder is still in place: nothing to restart for.
            fnd::systemLog("Import of the user data failed: " + *error);
            showAlert(fnd::localized("Error Importing User Data", "User Data Import Error"), *error, false,
                      cancelText(), {});
        } else {
            dataFolderReplaced() = true;
            sharedEngineConnection()->sendEngineQuit([](std::any) {});
            // The new folder's lock goes with the relaunch to the next copy: no launch in
            // between finds it free.
            const int lock = takeDataFolderLockForRelaunch();
            if (const auto failure = relaunch(lock)) fnd::systemLog("Relaunch failed: " + *failure);
        }
    }
    closeHostWindow(menu.openWindow);
}
