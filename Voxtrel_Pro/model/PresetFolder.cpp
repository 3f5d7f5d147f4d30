// The presets folder: reading every preset file, importing one file, deleting one.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/PresetFileMemo.h"
#include "model/PresetFileValues.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace {

fs::path presetsFolder() { return fs::path(libraryPath()) / presetsFolderPath(); }

std::optional<fnd::Dictionary> dictionaryOf(std::optional<fnd::Value> value) {
    if (!value || !value->dictionary()) return std::nullopt;
    return std::move(*value->dictionary());
}

std::optional<fnd::Dictionary> readDictionaryFile(const fs::path& path) { return dictionaryOf(fnd::readPropertyListFile(path)); }

// The folder's preset file names in listing order, each with its base name; nothing when the
// folder cannot be listed.
std::optional<std::vector<std::pair<std::string, std::string>>> presetFileNames(const fs::path& folder) {
    auto names = fnd::listDirectory(folder, true);
    if (!names) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& name : *names) {
        if (name.find(".plist") == std::string::npos || name == ".plist") continue;
        files.emplace_back(presetBaseName(name), std::move(name));
    }
    return files;
}

// Beside a "Default Preset" file the legacy default-preset file is kept, but moved once to a
// name without ".plist" in the same folder, so that the reader never loads it again.
void moveLegacyFileAside(const fs::path& folder) {
    const std::string legacy(kLegacyDefaultPresetName);
    if (auto error = fnd::moveItem(folder / (legacy + ".plist"), folder / (legacy + std::string(kLegacyBackupSuffix)))) {
        guiLog("Could not move the legacy default preset aside: " + error->description);
    }
}

// A preset file that cannot be read stays the user's preset: it is listed after the others,
// marked with the problem (logged with the file's name), and its file is kept as it is.
void addUnreadablePresets(std::vector<std::shared_ptr<PresetStruct>>& presets, const PresetFileProblems& problems) {
    std::int64_t position = 0;
    for (const auto& preset : presets) position = std::max(position, preset->position + 1);
    for (const auto& [base, problem] : problems) {
        fnd::systemLog("The preset file " + problem.file + " cannot be read: " + problem.reason + "; the preset \"" + base +
                       "\" is listed but cannot be loaded, and its file is kept as it is.");
        auto preset = PresetStruct::initWithID(md5Hex(base), base);
        preset->position = position++;
        preset->loadProblem = problem.reason;
        presets.push_back(std::move(preset));
    }
}

}  // namespace

namespace {

// Each base name with the file it is read from: the last one listed with it.
std::map<std::string, std::string> lastFileOfEachBase(const std::vector<std::pair<std::string, std::string>>& files) {
    std::map<std::string, std::string> last;
    for (const auto& [base, name] : files) last.insert_or_assign(base, name);
    return last;
}

// The listed files' dictionaries handed on one at a time in base-name order, each as soon as
// its file is read: a folder of thousands of presets never holds all its parsed files at once.
void readPresetDictionariesInTurn(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files,
                                  PresetFileProblems* problems,
                                  const std::function<void(const std::string& base, fnd::Dictionary dictionary)>& each) {
    const auto last = lastFileOfEachBase(files);
    // What each file held is remembered, so that storing an unchanged preset reads nothing; a
    // base's earlier files too, though the last one decides.
    for (const auto& [base, name] : files)
        if (last.at(base) != name) presetfilememo::readAndRemember(folder / name);
    for (const auto& [base, name] : last) {
        std::string problem;
        if (auto dictionary = dictionaryOf(presetfilememo::readAndRemember(folder / name, &problem))) {
            each(base, std::move(*dictionary));
        } else if (problems) {
            problems->insert_or_assign(base, PresetFileProblem{(folder / name).string(), problem});
        }
    }
    // The legacy default-preset file stays until its preset has been stored under its new
    // name (loadPresetsFromFolder): reading alone must not cost the user that preset.
}

}  // namespace

std::optional<PresetDictionaries> readPresetDictionaries(PresetFileProblems* problems) {
    const fs::path folder = presetsFolder();
    const auto files = presetFileNames(folder);
    if (!files) return std::nullopt;
    PresetDictionaries dictionaries;
    readPresetDictionariesInTurn(folder, *files, problems, [&](const std::string& base, fnd::Dictionary dictionary) {
        dictionaries.emplace(base, std::move(dictionary));
    });
    return dictionaries;
}

bool presetsFolderHoldsPreset() {
    const fs::path folder = presetsFolder();
    const auto files = presetFileNames(folder);
    if (!files) return false;
    // readPresetDictionaries keeps, per base name, what the last file of that name read as.
    std::map<std::string, std::string> lastFileOfBase;
    for (const auto& [base, name] : *files) lastFileOfBase.insert_or_assign(base, name);
    for (const auto& [base, name] : lastFileOfBase) {
        // A file read or written since it last changed need not be read again.
        if (presetfilememo::holdsADictionary(folder / name) || readDictionaryFile(folder / name)) return true;
    }
    return false;
}

std::vector<std::shared_ptr<PresetStruct>> loadPresetsFromFolder() {
    const fs::path folder = presetsFolder();
    const auto files = presetFileNames(folder);
    if (!files) return {};
    const auto last = lastFileOfEachBase(*files);
    const std::string legacyBase(kLegacyDefaultPresetName);
    const std::string defaultBase(kDefaultPresetName);
    const auto readsAsDictionary = [&](const std::string& base) {
        const auto it = last.find(base);
        return it != last.end() && readDictionaryFile(folder / it->second).has_value();
    };
    const bool hasLegacyFile = readsAsDictionary(legacyBase);
    // A "Default Preset" file of the user's own wins, even one that did not read: the legacy
    // preset is then neither loaded nor stored over it.
    const bool hasDefaultFile = hasLegacyFile && (fnd::itemExists(folder / (defaultBase + ".plist")) || readsAsDictionary(defaultBase));
    const bool leaveLegacyOut = hasLegacyFile && hasDefaultFile;

    PresetFileProblems problems;
    std::vector<std::shared_ptr<PresetStruct>> presets;
    std::int64_t k = 0;
    readPresetDictionariesInTurn(folder, *files, &problems, [&](const std::string& base, fnd::Dictionary dictionary) {
        if (leaveLegacyOut && base == legacyBase) return;
        presets.push_back(presetStructFromFileDictionary(base, std::move(dictionary), k++));
    });
    if (leaveLegacyOut) moveLegacyFileAside(folder);
    noteLaunchPreset(presets);
    addUnreadablePresets(presets, problems);

    if (hasLegacyFile && !hasDefaultFile) {
        const std::string legacyID = md5Hex(legacyBase);
        for (const auto& preset : presets) {
            if (preset->id != legacyID) continue;
            fnd::KeyedArchiver::archivedData(fnd::Object(preset), false);  // refreshes its shortcut records
            if (storePresetFile(preset, presetsFolderPath())) deletePresetFile(legacyBase);
        }
    }
    return presets;
}

std::string presetBaseName(std::string fileName) {
    constexpr std::string_view suffix = ".plist";
    for (auto at = fileName.find(suffix); at != std::string::npos; at = fileName.find(suffix, at)) {
        fileName.erase(at, suffix.size());
    }
    return fileName;
}

std::shared_ptr<PresetStruct> getPresetsFrom(const fnd::FileURL& url) {
    const fs::path path(url.path);
    auto dictionary = readDictionaryFile(path);
    guiLog("getPresetsFrom:  url= " + fnd::fileURLString(url) + " loading preset: " + path.filename().string() + " from url");
    // Any property list reads as a dictionary; a preset file holds its chain under "Plugins".
    if (!dictionary || !presetfile::dictionary(*dictionary, "Plugins")) return nullptr;
    auto presets = presetStructFromDictionary({{presetBaseName(path.filename().string()), std::move(*dictionary)}});
    return presets.empty() ? nullptr : presets.front();
}

std::optional<PresetFileRemovalFailure> deletePresetFile(const std::string& name) {
    if (!presetNameIsFileName(name)) {
        guiLog("The preset name \"" + name + "\" cannot be used as a file name; no file was deleted.");
        return std::nullopt;
    }
    const fs::path folder = presetsFolder();
    const std::string fileName = name + ".plist";
    const auto failed = [](const fs::path& path, const std::string& reason) {
        guiLog(path.string() + ": " + reason);
        return PresetFileRemovalFailure{path.string(), reason};
    };
    auto names = fnd::listDirectory(folder, true);
    if (!names) {
        // A folder that cannot be listed may still hold the file; one that is not there holds none.
        std::error_code ec;
        const auto status = fs::symlink_status(folder / fileName, ec);
        if (status.type() == fs::file_type::not_found) return std::nullopt;
        return failed(folder / fileName, ec ? ec.message() : "the presets folder cannot be read");
    }
    for (const auto& entry : *names) {
        if (entry != fileName) continue;
        // A preset is a file: a folder of that name is someone else's, and stays with all it holds.
        std::error_code ec;
        const auto status = fs::symlink_status(folder / entry, ec);
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            guiLog(fnd::fileURLString({(folder / entry).string()}) + " is no preset file; it was not deleted.");
            continue;
        }
        if (!fs::remove(folder / entry, ec) && ec) return failed(folder / entry, ec.message());
    }
    return std::nullopt;
}
