#include "model/SharedEngineGUI.h"

#include <time.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "platform/appkit/AlertPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"

namespace fs = std::filesystem;

namespace {

struct FolderValues {
    std::once_flag libraryOnce, nameOnce, supportOnce;
    fs::path libraryURL;
    std::string libraryPath;
    std::string applicationName;
    std::string supportFolderPath;
};

std::mutex gValuesMutex;
// Every generation stays alive: callers may still hold references into an older one.
auto* gValues = new std::vector<std::unique_ptr<FolderValues>>;

FolderValues& values() {
    std::lock_guard lock(gValuesMutex);
    if (gValues->empty()) gValues->push_back(std::make_unique<FolderValues>());
    return *gValues->back();
}

constexpr std::string_view kSettingsFileSuffix = " Defaults.plist";

// Set when a settings file that could not be read could not be moved aside either: from then on
// this run never writes over it.
bool gKeepUnreadableSettingsFile = false;
// Whether the end for an unusable data folder is on its way.
bool gEndQueued = false;

// The alert and the end of a run whose data folder cannot be used. It waits for the next turn of
// the main queue, so the caller (a quit storing what it can) finishes first; once is enough.
void endForUnusableDataFolder(const std::string& text) {
    if (gEndQueued) return;
    gEndQueued = true;
    fnd::DispatchQueue::main().async([text] {
        appkit::Alert alert;
        alert.messageText = "Fatal error";
        alert.informativeText = text;
        alert.style = appkit::AlertStyle::Critical;
        alert.buttons = {"Quit"};
        appkit::alertPresenter()->runModal(alert);
        fnd::exitProcess(1);
    });
}

// "<name>.unreadable-<local time>" beside the file, with a counter should that name be taken.
fs::path asideName(const fs::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    const std::string base = file.filename().string() + ".unreadable-" + stamp;
    fs::path aside = file.parent_path() / base;
    for (int n = 2; fnd::itemExists(aside); ++n) aside = file.parent_path() / (base + " " + std::to_string(n));
    return aside;
}

}  // namespace

bool moveUnreadableFileAside(const fs::path& file, const std::string& reason) {
    const fs::path aside = asideName(file);
    if (auto error = fnd::moveItem(file, aside)) {
        fnd::systemLog(file.string() + " could not be read (" + reason + ") nor moved aside (" + error->description +
                       "); it is left as it is and not written over.");
        return false;
    }
    fnd::systemLog(file.string() + " could not be read (" + reason + "); it was moved to " + aside.string() +
                   " and the defaults are used.");
    return true;
}

void resetDataFolderValuesForTesting() {
    std::lock_guard lock(gValuesMutex);
    gValues->push_back(std::make_unique<FolderValues>());
    gKeepUnreadableSettingsFile = false;
    gEndQueued = false;
}

const fs::path& libraryURL() {
    auto& v = values();
    std::call_once(v.libraryOnce, [&] {
        v.libraryURL = fnd::userLibraryFolder();
        v.libraryPath = v.libraryURL.string();
    });
    return v.libraryURL;
}

const std::string& libraryPath() {
    libraryURL();
    return values().libraryPath;
}

const std::string& applicationName() {
    auto& v = values();
    std::call_once(v.nameOnce, [&] {
        // The bundle always names itself; "Voxtrel" keeps the data folder apart from the
        // Library folder itself should a broken bundle not.
        v.applicationName = fnd::Bundle::main().infoString("CFBundleName").value_or("");
        if (v.applicationName.empty()) v.applicationName = "Voxtrel";
    });
    return v.applicationName;
}

bool noSyncFolderExists() { return fnd::itemExists(libraryPath() + "/" + applicationName() + ".nosync"); }

std::string supportFolderName() {
    return noSyncFolderExists() ? applicationName() + ".nosync" : applicationName();
}

const std::string& supportFolderPath() {
    auto& v = values();
    std::call_once(v.supportOnce, [&] { v.supportFolderPath = libraryPath() + "/" + supportFolderName(); });
    return v.supportFolderPath;
}

bool& dataFolderReplaced() {
    static bool replaced = false;
    return replaced;
}

std::string presetsFolderPath() { return supportFolderName() + "/Presets"; }

std::string volumeTablePath() { return libraryPath() + "/" + supportFolderName() + "/Settings/Volume Table.plist"; }

std::optional<fs::path> createDataDirectory(std::string_view relativePath) {
    const fs::path url = libraryURL() / fs::path(relativePath);
    if (auto error = fnd::createDirectories(url)) {
        // The description names the folder and the reason.
        const std::string text = "Error creating directory: " + error->description;
        guiLog(text);
        fnd::systemLog("Fatal error: " + text);
        endForUnusableDataFolder(text);
        return std::nullopt;
    }
    return url;
}

std::uint32_t buildNumberFromVersion(std::string_view version) {
    std::string digits;
    for (char c : version) {
        if (c != '.' && c != 'b') digits.push_back(c);
    }
    std::string_view rest = digits;
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return 0;
    std::uint64_t number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > UINT32_MAX) return 0;
    }
    return static_cast<std::uint32_t>(number);
}

std::pair<std::string, std::uint32_t> bundleVersion() {
    std::string version = fnd::Bundle::main().infoString("CFBundleVersion").value_or("");
    const std::uint32_t build = buildNumberFromVersion(version);
    return {std::move(version), build};
}

fs::path settingsFilePath() {
    return fs::path(libraryPath()) / supportFolderName() / "Settings" / (applicationName() + std::string(kSettingsFileSuffix));
}

std::optional<fnd::Dictionary> readDefaultsFile() {
    const fs::path file = settingsFilePath();
    if (!fnd::listDirectory(file.parent_path(), true)) return std::nullopt;
    if (!fnd::itemExists(file)) return std::nullopt;
    // A file that is there but holds no settings is the user's data all the same: it is moved
    // aside before the defaults are stored, never written over.
    fnd::FileError error;
    const auto bytes = fnd::readFile(file, &error);
    std::string reason = error.description;
    if (bytes) {
        if (auto value = fnd::parsePropertyList(*bytes); value && value->dictionary() != nullptr) {
            return std::move(*value->dictionary());
        }
        reason = "no property-list dictionary";
    }
    if (!moveUnreadableFileAside(file, reason)) gKeepUnreadableSettingsFile = true;
    return std::nullopt;
}

void writeDefaultsFile() {
    if (gKeepUnreadableSettingsFile) {
        fnd::printLine("The settings are not written: " + settingsFilePath().string() + " could not be read and is kept.");
        return;
    }
    const auto folder = createDataDirectory(supportFolderName() + "/Settings");
    if (!folder) return;
    const fs::path file = *folder / (applicationName() + std::string(kSettingsFileSuffix));
    auto xml = sharedDefaults().writtenWith([](const fnd::Value& all) { return fnd::writeXMLPropertyList(all); });
    if (!xml) {
        fnd::printLine("The settings could not be serialised as a property list.");
        return;
    }
    // Written atomically: a crash in the middle must not cost the user every setting. Settings
    // that did not change are not written again (a quit stores them all).
    if (auto error = fnd::writeFileAtomicallyIfChanged(file, *xml)) fnd::printLine(error->description);
}
