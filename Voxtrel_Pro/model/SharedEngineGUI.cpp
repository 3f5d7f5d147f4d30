#include "model/SharedEngineGUI.h"

#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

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

}  // namespace

void resetDataFolderValuesForTesting() {
    std::lock_guard lock(gValuesMutex);
    gValues->push_back(std::make_unique<FolderValues>());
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

fs::path createDataDirectory(std::string_view relativePath) {
    const fs::path url = libraryURL() / fs::path(relativePath);
    if (auto error = fnd::createDirectories(url)) {
        const std::string text = "Error creating directory: " + error->description;
        guiLog(text);
        std::fprintf(stderr, "Fatal error: %s\n", text.c_str());
        std::abort();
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

std::optional<fnd::Dictionary> readDefaultsFile() {
    const fs::path folder = libraryPath() + "/" + supportFolderName() + "/Settings";
    if (!fnd::listDirectory(folder, true)) return std::nullopt;
    auto value = fnd::readPropertyListFile(folder / (applicationName() + std::string(kSettingsFileSuffix)));
    if (!value || value->dictionary() == nullptr) return std::nullopt;
    return std::move(*value->dictionary());
}

void writeDefaultsFile() {
    const fs::path folder = createDataDirectory(supportFolderName() + "/Settings");
    const fs::path file = folder / (applicationName() + std::string(kSettingsFileSuffix));
    auto xml = fnd::writeXMLPropertyList(fnd::Value(sharedDefaults().defaults));
    if (!xml) {
        fnd::printLine("The settings could not be serialised as a property list.");
        return;
    }
    // Written atomically: a crash in the middle must not cost the user every setting.
    if (auto error = fnd::writeFileAtomically(file, *xml)) fnd::printLine(error->description);
}
