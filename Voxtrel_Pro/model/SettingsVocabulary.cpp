/*
 * Gives stored settings a typed reading. A table pairs each key with a type and sometimes a
 * default; settingValue checks the stored value against it and falls back to the default, without
 * changing the store. The check covers only the outer type, so the list and map readers drop unfit
 * entries themselves, and their counterparts build the stored form again for saving.
 */
#include "model/SettingsVocabulary.h"

#include <mutex>
#include <set>
#include <string>

#include "model/Defaults.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Log.h"

namespace {

// One line per settings file and key: a value of the wrong type is read at every use.
void noteWrongType(std::string_view key) {
    // The whole line is the set's key, so the same setting is reported again if the settings path
    // changes.
    static std::mutex mutex;
    static auto* noted = new std::set<std::string>;
    const std::string line =
        settingsFilePath().string() + ": the setting \"" + std::string(key) + "\" is not of its type; its default is used.";
    {
        // The lock covers only the set; printing happens after it is released.
        std::lock_guard lock(mutex);
        if (!noted->insert(line).second) return;
    }
    fnd::printLine(line);
}

}  // namespace

const std::vector<SettingKey>& settingsVocabulary() {
    using T = SettingType;
    // Built once and never destroyed, so the entries settingKey points to stay valid. Callers that
    // dereference settingValue without a check, as loadDefaults does, rely on the defaults here:
    // turning one into nullopt would leave them an empty optional when the value is missing or
    // mistyped.
    static const auto* vocabulary = new std::vector<SettingKey>{
        // Missing reads as 1 (a layout older than the key); loading settles the other cases.
        {kDefaultsVersionKey, T::integer, fnd::Value(1)},
        {kFirstLaunchCheckKey, T::boolean, std::nullopt},
        {kLastLoadedVersionKey, T::uint32, fnd::Value(0)},
        {kSubscribeToBetaKey, T::boolean, fnd::Value(false)},
        {kGlobalShortcutsKey, T::dictionary, std::nullopt},
        {kPresetLoadedBeforeLastKey, T::textList, fnd::Value(fnd::Array{})},
        {kSafetyBuffersKey, T::uint32, fnd::Value(2)},
        {kDeviceVolumeSettingsKey, T::volumeMap, fnd::Value(fnd::Dictionary{})},
        {kSecPerSilenceKey, T::real, fnd::Value(1.0)},
        {kGlobalBypassKey, T::boolean, fnd::Value(false)},
        {kAggregateModeKey, T::boolean, std::nullopt},
        {kAggregateDriftCorrectionKey, T::boolean, fnd::Value(false)},
        {kMultichannelCountKey, T::uint32, fnd::Value(2)},
        {kMainMenuOrderKey, T::textList, std::nullopt},
        {kInterfaceWidthKey, T::integer, fnd::Value(200)},
        {kOutputDeviceKey, T::text, std::nullopt},
        {kStatusBarAnimationRateKey, T::real, fnd::Value(4.0)},
        {kAutomaticallyCheckForUpdatesKey, T::boolean, std::nullopt},
        {kLastLoadedPresetKey, T::text, std::nullopt},
        {kSystemAlertsToOutputKey, T::boolean, fnd::Value(true)},
        {kOutputHistoryKey, T::dictionaryList, fnd::Value(fnd::Array{})},
        {kOutputDeviceHistoryKey, T::dictionary, std::nullopt},
        {kMultichannelKey, T::boolean, fnd::Value(false)},
        {kOldDefaultsPriorityDeviceKey, T::text, std::nullopt},
        {kStatusItemStyleKey, T::text, std::nullopt},
        {kStatusImageAnimatesKey, T::boolean, fnd::Value(true)},
        {kStatusImageTextKey, T::textList, std::nullopt},
        {kMIDIDevicesKey, T::textList, fnd::Value(fnd::Array{})},
        {kSendKeyboardVolumeToHardwareKey, T::boolean, fnd::Value(true)},
    };
    return *vocabulary;
}

const SettingKey* settingKey(std::string_view key) {
    for (const auto& entry : settingsVocabulary())
        if (entry.key == key) return &entry;
    return nullptr;
}

// Tells whether the matching reader can succeed on the value. A stored -1 passes as integer but
// not as uint32, whose range starts at 0.
bool hasSettingType(const fnd::Value& value, SettingType type) {
    switch (type) {
    case SettingType::boolean: return value.boolean() != nullptr;
    case SettingType::integer: return value.exactInt64().has_value();
    case SettingType::uint32: return value.exactUInt32().has_value();
    case SettingType::real: return value.asDouble().has_value();
    case SettingType::text: return value.string() != nullptr;
    case SettingType::textList:
    case SettingType::dictionaryList: return value.array() != nullptr;
    case SettingType::volumeMap:
    case SettingType::dictionary: return value.dictionary() != nullptr;
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // when a new type is not handled above.
    return false;
}

// Returns the stored value if it fits, else the default, which may itself be empty. A
// "safetyBuffers" stored as a list reads as 2 and is noted once, while a missing one reads as 2
// silently.
std::optional<fnd::Value> settingValue(std::string_view key) {
    auto stored = sharedDefaults().value(std::string(key));
    const SettingKey* entry = settingKey(key);
    // A key outside the table has no type to check against, so its value passes through as stored.
    if (entry == nullptr) return stored;
    if (stored && hasSettingType(*stored, entry->type)) return stored;
    if (stored) noteWrongType(key);
    return entry->defaultValue;
}

// Keeps order and duplicates; a value that is not a list gives an empty result.
std::vector<std::string> textListFromValue(const fnd::Value& value) {
    std::vector<std::string> list;
    if (const auto* array = value.array()) {
        for (const auto& item : *array)
            if (const auto* text = item.string()) list.push_back(*text);
    }
    return list;
}

// An entry that is not a number is left out rather than read as 0, so that device has no stored
// volume.
std::map<std::string, float> volumeMapFromValue(const fnd::Value& value) {
    std::map<std::string, float> volumes;
    if (const auto* dict = value.dictionary()) {
        for (const auto& [uid, volume] : *dict)
            if (auto v = volume.asFloat()) volumes[uid] = *v;
    }
    return volumes;
}

// An empty list is stored as an empty array, which still counts as a stored value.
fnd::Value textListValue(const std::vector<std::string>& list) {
    fnd::Array array;
    array.reserve(list.size());
    for (const auto& text : list) array.emplace_back(text);
    return fnd::Value(std::move(array));
}

// The map's keys are unique, so emplace never meets an existing entry and no volume is lost.
fnd::Value volumeMapValue(const std::map<std::string, float>& volumes) {
    fnd::Dictionary dict;
    for (const auto& [uid, volume] : volumes) dict.emplace(uid, fnd::Value(volume));
    return fnd::Value(std::move(dict));
}
