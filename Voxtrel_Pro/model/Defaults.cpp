#include "model/Defaults.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "model/PresetGlobals.h"
#include "model/SettingsNeighbours.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Log.h"

namespace {

// Both writers must take the value where it will stand: the XML file writer is the stricter
// of the two (no NUL characters), and nesting counts from the dictionary itself.
bool fitsTheStore(const std::string& key, const fnd::Value& value) {
    return fnd::writeXMLPropertyList(fnd::Value(fnd::Dictionary{{key, value}})).has_value();
}

}  // namespace

std::optional<fnd::Value> _Defaults::value(const std::string& key) const {
    auto it = defaults.find(key);
    if (it == defaults.end()) return std::nullopt;
    return it->second;
}

void _Defaults::set(const std::string& key, std::optional<fnd::Value> value, bool doSync) {
    if (value && !value->isNull()) {
        if (!fitsTheStore(key, *value)) {
            fnd::printLine("The setting \"" + key + "\" was not stored: its value cannot be written as a property list.");
            return;
        }
        defaults[key] = std::move(*value);
    } else {
        defaults.erase(key);
    }
    if (doSync) sync();
}

void _Defaults::sync() {
    if (!deviceVolumes().empty()) defaults[std::string(kDeviceVolumeSettingsKey)] = volumeMapValue(deviceVolumes());
    // Nothing reaches the engine before the first preset is current.
    const auto& current = currentPreset();
    if (!current || *current == *placeholderPreset()) return;
    if (defaults.empty()) return;
    settingsNeighbours().syncDefaultsWithEngine();
}

_Defaults& sharedDefaults() {
    static auto* store = new _Defaults;
    return *store;
}

namespace {

// One line per settings file and key: a value of the wrong type is read at every use.
void noteWrongType(std::string_view key) {
    static std::mutex mutex;
    static auto* noted = new std::set<std::string>;
    const std::string line =
        settingsFilePath().string() + ": the setting \"" + std::string(key) + "\" is not of its type; its default is used.";
    {
        std::lock_guard lock(mutex);
        if (!noted->insert(line).second) return;
    }
    fnd::printLine(line);
}

}  // namespace

std::optional<fnd::Value> settingValue(std::string_view key) {
    auto stored = sharedDefaults().value(std::string(key));
    const SettingKey* entry = settingKey(key);
    if (entry == nullptr) return stored;
    if (stored && hasSettingType(*stored, entry->type)) return stored;
    if (stored) noteWrongType(key);
    return entry->defaultValue;
}

