// Preset files: one XML property list per preset, named after the preset, in the presets
// folder (or an export folder). The writer and reader of the file and of the stage
// dictionaries inside it, and the reading, import and deletion of the files of the presets
// folder. Main queue: reading registers shortcuts and sets the launch preset's name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/PluginStorage.h"
#include "model/PresetStruct.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/PropertyList.h"

// The layout version the writer stores under "File Version".
inline constexpr std::uint32_t kPresetFileVersion = 7;
// The base name of the legacy default-preset file, read as the preset "Default Preset".
inline constexpr std::string_view kLegacyDefaultPresetName = "Quillmere-DefaultPreset";
inline constexpr std::string_view kDefaultPresetName = "Default Preset";
// What the legacy file's name ends in once it was moved aside beside a "Default Preset" file.
inline constexpr std::string_view kLegacyBackupSuffix = ".backup";

// Base name -> the dictionary read from that file.
using PresetDictionaries = std::map<std::string, fnd::Dictionary>;

// Whether the name can be a file name inside the presets folder: not "." or "..", no "/" and
// no NUL. Other names are refused before anything is written or deleted.
bool presetNameIsFileName(std::string_view name);

// Writes the preset's file into the folder: presetsFolderPath() itself (created when
// missing), or a folder given as a file URL's text (an export). Nothing is written when the
// file already holds the same content. Failures are logged and otherwise ignored.
void storePresetToDisk(const std::shared_ptr<PresetStruct>& preset, const std::string& folder);
// The same, telling whether the file holds the preset's content afterwards.
bool storePresetFile(const std::shared_ptr<PresetStruct>& preset, const std::string& folder);
// Stores many presets as storePresetFile stores each, within the atomic-write batch open on this
// thread (which puts the files in place when it commits): their files' text is made and written
// by a few threads while the next presets' dictionaries are made. Failures are logged.
void storePresetFilesTogether(const std::vector<std::shared_ptr<PresetStruct>>& presets, const std::string& folder);

// One preset per entry, in base-name order: migrated when older, named after the base name,
// with id md5Hex(base name), its shortcuts registered. Sets globalMainOutputShortcut from each
// file and launchPresetName from the last launch preset. Never fails.
std::vector<std::shared_ptr<PresetStruct>> presetStructFromDictionary(PresetDictionaries dictionaries);
// The k-th preset of presetStructFromDictionary, alone.
std::shared_ptr<PresetStruct> presetStructFromFileDictionary(const std::string& base, fnd::Dictionary dictionary, std::int64_t k);
// Sets launchPresetName from the last launch preset of the list.
void noteLaunchPreset(const std::vector<std::shared_ptr<PresetStruct>>& presets);

// The stage dictionaries of the preset's main chain, under "Plugin " and the stage's rank.
void presetToDictionary(const std::shared_ptr<PresetStruct>& preset, fnd::Dictionary& plugins);
// The stage dictionaries of a preset's main chain, as presetToDictionary makes them, made a run
// at a time in key order ("Plugin 0", "Plugin 1", "Plugin 10", ...), either kept until they are
// taken as a dictionary or let go, or lent and let go at once: so a long chain's are made and
// digested on several threads without being held together, and a dictionary is only put
// together for a file that has to be written.
class StageDictionaries {
public:
    // Main queue: takes the stages in chain order, turns each branch's default output unit into
    // its output pop-up (as subGraphToDictionary does) and asks the device layer about the
    // branch devices the dictionaries name. When such a unit is also a stage of the chain
    // itself, every dictionary is made here, one after another, as presetToDictionary makes
    // them. The preset's stages must not change until the dictionaries were taken or let go.
    explicit StageDictionaries(const PresetStruct& preset);
    StageDictionaries(const StageDictionaries&) = delete;
    StageDictionaries& operator=(const StageDictionaries&) = delete;

    std::size_t size() const { return order_.size(); }
    // Makes the dictionaries of the entries [first, end) (in key order), keeps them, and hands
    // each to `take`. Calls for ranges that do not overlap may run at once, on any threads.
    void make(std::size_t first, std::size_t end, const fnd::EntrySink& take);
    // As make, but each dictionary is let go as soon as `take` returns (one kept already is
    // lent as it is): a digest of a long chain needs none of them afterwards.
    void lend(std::size_t first, std::size_t end, const fnd::EntrySink& take);
    // Every entry under its key: what presetToDictionary gives. Those not kept are made now (a
    // long chain's on several threads).
    fnd::Dictionary take();

private:
    std::function<bool(const std::string& uid)> presence() const;
    void makeUnkept(std::size_t first, std::size_t end);

    struct Entry {
        std::string key;
        const PluginSettings* stage = nullptr;
        std::size_t chainIndex = 0;
    };
    PluginList chain_;                                  // keeps the stages alive
    std::vector<Entry> order_;                          // key order
    std::vector<fnd::Value> made_;                      // by place in key order; Null for one not kept or unreadable
    std::map<std::string, bool, std::less<>> present_;  // the branch devices' presence
};

// The stage dictionaries of a sub-chain. A stage running the platform's default output unit
// becomes the branch's output pop-up, in memory too.
fnd::Dictionary subGraphToDictionary(const PluginList& stages);
// A new stage from one stage dictionary, at the given position.
std::shared_ptr<PluginSettings> pluginSettingsFromDictionary(const fnd::Dictionary& dictionary, std::int64_t position);
// Reads the stages of a "Plugins" dictionary (every value a dictionary) into the preset,
// completing each with its sub-graph, sub-chain, position and registered shortcuts. With
// keepUnread, each stage keeps the keys of its dictionary that this version does not read.
void readPresetStages(PresetStruct& preset, const fnd::Dictionary& plugins, bool keepUnread);
// What a preset's file holds that only the listed preset knows (the keys this version does not
// read), given to the engine's copy of the same preset before that copy takes its place.
void keepFileOnlyParts(const PresetStruct& listed, PresetStruct& engineCopy);

// A file of the presets folder that could not be read, and why.
struct PresetFileProblem {
    std::string file;
    std::string reason;  // "it nests more than 256 levels deep"
};
// Base name -> the problem of the folder's file of that name.
using PresetFileProblems = std::map<std::string, PresetFileProblem>;

// The presets folder's files read as dictionaries, hidden entries included; nothing when the
// folder cannot be listed. The files that hold no dictionary go into `problems`, when given.
std::optional<PresetDictionaries> readPresetDictionaries(PresetFileProblems* problems = nullptr);
// Whether readPresetDictionaries would give at least one dictionary; reads only until it finds
// one.
bool presetsFolderHoldsPreset();
// The presets of the folder (readPresetDictionaries, then presetStructFromDictionary); empty
// when the folder cannot be listed. A file that cannot be read gives a preset of its name
// marked with the problem (logged with the file's name), listed after the others. The legacy default-preset file is taken over once: alone,
// it is deleted once its preset has been stored as "Default Preset"; beside a "Default Preset"
// file, its preset is left out and the file is renamed with kLegacyBackupSuffix (a failed
// rename is logged and deletes nothing).
std::vector<std::shared_ptr<PresetStruct>> loadPresetsFromFolder();
// The base name of a preset file: its name with every ".plist" taken out.
std::string presetBaseName(std::string fileName);
// The preset of one file anywhere (an import), named after the file's base name; none when the
// file holds no dictionary with a "Plugins" dictionary (no preset file).
std::shared_ptr<PresetStruct> getPresetsFrom(const fnd::FileURL& url);
// A preset file that is there but could not be removed, and why.
struct PresetFileRemovalFailure {
    std::string path;
    std::string reason;
};
// Removes the presets folder's file of the name (name + ".plist", compared exactly). A file
// that is not there is no failure; one that stays (a read-only folder, a folder that cannot be
// read) is logged and answered.
std::optional<PresetFileRemovalFailure> deletePresetFile(const std::string& name);
