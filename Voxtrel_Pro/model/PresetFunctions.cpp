#include "model/PresetFunctions.h"

#include <algorithm>
#include <string>
#include <thread>

#include "model/AppValues.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/PresetFileMemo.h"
#include "model/PresetFileValues.h"
#include "model/PresetGlobals.h"
#include "model/PresetMigrator.h"
#include "model/PresetNeighbours.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Files.h"

namespace fs = std::filesystem;

namespace {

using presetfile::boolean;

// The keys of "Options" this version reads and writes.
constexpr std::string_view kOptionKeys[]{
    "shortcuts", "mainOutputShortcut", "isDefault", "presetToLoadOnDeviceDisconnect", "outputMuted",
    "autoLoadOnDeviceDiscovery", "autoLoadOnThisSampleRate", "setSampleRateOnLoad", "Buffer Size", "Device Name",
    "Output Device", "dataSource", "Channel Layout", "Position"};

fnd::Dictionary optionsDictionary(const PresetStruct& p) {
    fnd::Dictionary o;
    if (auto data = archivedWrapper(p.shortcuts)) o["shortcuts"] = std::move(*data);
    if (auto data = archivedWrapper(p.mainOutputShortcut))
        o["mainOutputShortcut"] = std::move(*data);
    o["isDefault"] = p.isLaunchPreset;
    o["presetToLoadOnDeviceDisconnect"] = p.presetToLoadOnDeviceDisconnect;
    o["outputMuted"] = p.outputMuted;
    o["autoLoadOnDeviceDiscovery"] = p.autoLoadWithDevice;
    o["autoLoadOnThisSampleRate"] = p.autoLoadWithSampleRate;
    o["setSampleRateOnLoad"] = p.setSampleRateOnLoad;
    o["Buffer Size"] = p.bufferSize;
    o["Device Name"] = p.associatedOutputName;
    o["Output Device"] = p.associatedOutputUID;
    o["dataSource"] = p.dataSource;
    if (p.associatedChannelLayout) o["Channel Layout"] = routingValue(p.associatedChannelLayout->routing);
    o["Position"] = p.position;
    presetfile::addUnreadEntries(o, p.unreadOptionKeys);
    return o;
}

// A preset file's dictionary but for its "Plugins": the stages are most of the file, and are
// made apart from it (StageDictionaries).
fnd::Dictionary fileDictionaryButStages(const PresetStruct& preset) {
    fnd::Dictionary root;
    root.emplace("Options", optionsDictionary(preset));
    root.emplace("File Version", kPresetFileVersion);
    presetfile::addUnreadEntries(root, preset.unreadFileKeys);
    // The stages' entry is the file's whatever else the preset kept.
    root.erase("Plugins");
    return root;
}

// The folder the file goes into, or nothing for a folder text that is no file URL.
std::optional<fs::path> targetFolder(const std::string& folder) {
    if (folder == supportFolderName() + "/" + "Presets") return createDataDirectory(folder);
    auto url = fnd::fileURLFromString(folder);
    if (!url) return std::nullopt;
    return fs::path(url->path);
}

std::shared_ptr<ShortcutWrapper> decodeWrapper(const fnd::Dictionary& options, const std::string& key) {
    auto data = presetfile::data(options, key);
    return data ? fnd::KeyedUnarchiver::unarchivedObjectOfClass<ShortcutWrapper>(*data) : nullptr;
}

std::shared_ptr<ShortcutWrapper> newOutputWrapper() { return std::make_shared<ShortcutWrapper>(newIdentifier(), newIdentifier()); }

// The "Options" of a file, read in the order the defaults depend on: the priority output is
// asked only when "Output Device" is missing, and the default shortcut id uses the stage count
// and the buffer size read before it.
void readOptions(PresetStruct& p, const fnd::Dictionary& o, std::int64_t fallbackPosition) {
    p.position = presetfile::int64(o, "Position").value_or(fallbackPosition);
    p.isLaunchPreset = boolean(o, "isDefault").value_or(false);
    p.presetToLoadOnDeviceDisconnect = presetfile::string(o, "presetToLoadOnDeviceDisconnect").value_or("");
    p.outputMuted = boolean(o, "outputMuted").value_or(false);
    p.autoLoadWithDevice = boolean(o, "autoLoadOnDeviceDiscovery").value_or(false);
    p.autoLoadWithSampleRate = presetfile::real(o, "autoLoadOnThisSampleRate").value_or(0);
    p.setSampleRateOnLoad = presetfile::real(o, "setSampleRateOnLoad").value_or(0);
    // Both are archived as signed 32-bit numbers when the preset is sent or copied, so a
    // larger value counts as missing rather than making the preset unreadable there.
    auto bufferSize = presetfile::uint32(o, "Buffer Size");
    p.bufferSize = bufferSize && *bufferSize <= INT32_MAX ? *bufferSize : 512;
    if (auto uid = presetfile::string(o, "Output Device")) {
        p.associatedOutputUID = std::move(*uid);
    } else {
        p.associatedOutputUID = priorityOutputUID();
    }
    p.associatedOutputName = presetfile::string(o, "Device Name").value_or("");
    auto dataSource = presetfile::uint32(o, "dataSource");
    p.dataSource = dataSource && *dataSource <= INT32_MAX ? *dataSource : 0;
    if (auto layout = presetfile::routing(o, "Channel Layout")) p.associatedChannelLayout = ChannelRouting::initWithRouting(std::move(*layout));
    if (auto wrapper = decodeWrapper(o, "shortcuts")) {
        p.shortcuts = std::move(wrapper);
    } else {
        const std::string stageCount = std::to_string(pluginsOfStorage(p).size());
        p.shortcuts = std::make_shared<ShortcutWrapper>(md5Hex(p.name + stageCount + std::to_string(p.bufferSize)), "");
    }
    auto mainOutput = decodeWrapper(o, "mainOutputShortcut");
    p.mainOutputShortcut = mainOutput ? mainOutput : newOutputWrapper();
    // A separate object of its own: the shared wrapper is not the preset's until it is encoded.
    auto shared = decodeWrapper(o, "mainOutputShortcut");
    globalMainOutputShortcut() = shared ? shared : newOutputWrapper();

    if (p.shortcuts->mainButtonID.empty()) p.shortcuts->mainButtonID = newIdentifier();
    if (p.shortcuts->secondaryButtonID.empty()) p.shortcuts->secondaryButtonID = newIdentifier() + "secondary";
    shortcutManager().addShortcuts(*globalMainOutputShortcut(), p.id);
    shortcutManager().addShortcuts(*p.shortcuts, p.id);
}

}  // namespace

bool presetNameIsFileName(std::string_view name) {
    // "" would be stored as ".plist", a file the reader never loads.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {

// A preset's file that storing it has to write, with the dictionary to write and its digest.
struct FileToWrite {
    fs::path target;
    fnd::Value root;
    presetfilememo::Digest digest;
};

// Everything storing a preset does before it writes: nothing to write when the file already
// holds the preset (`stored` true) or must not be written (false, logged).
std::optional<FileToWrite> fileToWrite(const std::shared_ptr<PresetStruct>& preset, const std::string& folder, bool& stored) {
    stored = false;
    guiLog("storePresetToDisk " + folder);
    // Its file holds what could not be read: only the user, by deleting the preset, replaces it.
    if (preset->loadProblem) return std::nullopt;
    StageDictionaries stages(*preset);
    fnd::Dictionary rootButStages = fileDictionaryButStages(*preset);
    auto folderPath = targetFolder(folder);
    if (!folderPath) return std::nullopt;
    // The name is the file name; one that would reach outside the folder is refused.
    if (!presetNameIsFileName(preset->name)) {
        guiLog("The preset name \"" + preset->name + "\" cannot be used as a file name; the preset was not saved.");
        return std::nullopt;
    }
    fs::path target = *folderPath / (preset->name + ".plist");
    // The digest of the file's dictionary, taken from its stages' dictionaries as they are made
    // (a long chain's on several threads): a file that holds it needs the dictionary no further.
    // A long chain's are let go as they are digested, so they are never all held at once (most
    // files hold their presets, and are not written); a short one's are kept for the write.
    const bool lend = stages.size() >= fnd::kDigestRunsFrom;
    const auto digest = fnd::digestOfWithDictionary(
        rootButStages, "Plugins", stages.size(), [&stages, lend](std::size_t first, std::size_t end, const fnd::EntrySink& take) {
            lend ? stages.lend(first, end, take) : stages.make(first, end, take);
        });
    if (presetfilememo::holds(target, digest)) {
        stored = true;
        return std::nullopt;
    }
    rootButStages.emplace("Plugins", stages.take());
    fnd::Value root(std::move(rootButStages));
    // A file untouched since it was last read or written holds a dictionary of another digest,
    // so another value: reading it again (a long chain parses to many times its size) tells
    // nothing more.
    if (!presetfilememo::holdsADictionary(target)) {
        const auto before = presetfilememo::stampOf(target);
        const auto existing = fnd::readPropertyListFile(target);
        if (existing && existing->dictionary() && *existing == root) {
            presetfilememo::rememberIfUnchanged(target, before, digest);
            stored = true;
            return std::nullopt;
        }
        // A file that is there but did not read (too large, not ours to read, damaged) was never
        // this preset's: storing over it would lose whatever it holds.
        if (!(existing && existing->dictionary()) && fnd::itemExists(target)) {
            guiLog("The preset file " + target.string() + " could not be read; it is kept, and the preset \"" + preset->name +
                   "\" was not saved over it.");
            return std::nullopt;
        }
    }

    guiLog("Preset has been modified since launching Voxtrel. Writing preset to disk.");
    guiLog("Saving " + fnd::fileURLString({target.string()}) + " to Disk v" + std::to_string(kPresetFileVersion));
    return FileToWrite{std::move(target), std::move(root), digest};
}

void logNotSerialised(const std::string& name) { guiLog("The preset \"" + name + "\" could not be serialised as a property list."); }

}  // namespace

bool storePresetFile(const std::shared_ptr<PresetStruct>& preset, const std::string& folder) {
    bool stored = false;
    auto file = fileToWrite(preset, folder, stored);
    if (!file) return stored;
    auto xml = fnd::writeXMLPropertyList(file->root);
    if (!xml) {
        logNotSerialised(preset->name);
        return false;
    }
    // Atomic: a crash while the presets are stored at quit must not leave a truncated file.
    if (auto error = fnd::writeFileAtomically(file->target, *xml)) {
        guiLog(error->description);
        return false;
    }
    presetfilememo::remember(file->target, file->digest);
    return true;
}

void storePresetFilesTogether(const std::vector<std::shared_ptr<PresetStruct>>& presets, const std::string& folder) {
    struct Written {
        std::string name;
        fs::path target;
        presetfilememo::Digest digest;
    };
    std::vector<Written> written;
    // The dictionaries are made here, one after another; their text and files, on the threads.
    fnd::PropertyListFileWriter writer(std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1u);
    for (const auto& preset : presets) {
        bool stored = false;
        auto file = fileToWrite(preset, folder, stored);
        if (!file) continue;
        written.push_back({preset->name, file->target, file->digest});
        writer.add(std::move(file->target), std::move(file->root));
    }
    const auto outcomes = writer.finish();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        switch (outcomes[i].kind) {
        case fnd::PropertyListFileWriter::Outcome::Kind::Written: presetfilememo::remember(written[i].target, written[i].digest); break;
        case fnd::PropertyListFileWriter::Outcome::Kind::NotWritable: logNotSerialised(written[i].name); break;
        case fnd::PropertyListFileWriter::Outcome::Kind::Failed: guiLog(outcomes[i].error.description); break;
        }
    }
}

void storePresetToDisk(const std::shared_ptr<PresetStruct>& preset, const std::string& folder) { storePresetFile(preset, folder); }

std::shared_ptr<PresetStruct> presetStructFromFileDictionary(const std::string& base, fnd::Dictionary dictionary, std::int64_t k) {
    const std::uint32_t version = presetfile::uint32(dictionary, "File Version").value_or(0);
    guiLog("presetStructFromDictionary: " + base + " version = " + std::to_string(version));
    const fnd::Dictionary d = presetMigrator().migratePreset(static_cast<std::int32_t>(version), std::move(dictionary));

    auto preset = PresetStruct::initWithID(md5Hex(base), base == kLegacyDefaultPresetName ? std::string(kDefaultPresetName) : base);
    // A file of this version or a newer one keeps what this version does not read; a migrated
    // one is rewritten in this version's layout.
    const bool keepUnread = version >= kPresetFileVersion;
    if (const fnd::Value* plugins = presetfile::member(d, "Plugins"); plugins && plugins->dictionary()) {
        readPresetStages(*preset, *plugins->dictionary(), keepUnread);
    } else if (plugins) {
        // A chain of another shape is no chain this version can show or store.
        preset->loadProblem = "its \"Plugins\" is no dictionary";
    }
    const fnd::Dictionary* options = presetfile::dictionary(d, "Options");
    if (options) readOptions(*preset, *options, k);
    if (keepUnread) {
        static constexpr std::string_view kRootKeys[]{"File Version", "Plugins", "Options"};
        preset->unreadFileKeys = presetfile::unreadEntries(d, kRootKeys);
        if (options) preset->unreadOptionKeys = presetfile::unreadEntries(*options, kOptionKeys);
    }
    return preset;
}

void noteLaunchPreset(const std::vector<std::shared_ptr<PresetStruct>>& presets) {
    for (const auto& preset : presets)
        if (preset->isLaunchPreset) launchPresetName() = preset->name;
}

std::vector<std::shared_ptr<PresetStruct>> presetStructFromDictionary(PresetDictionaries dictionaries) {
    std::vector<std::shared_ptr<PresetStruct>> presets;
    std::int64_t k = 0;
    for (auto& [base, dictionary] : dictionaries) presets.push_back(presetStructFromFileDictionary(base, std::move(dictionary), k++));
    noteLaunchPreset(presets);
    return presets;
}
