#include "plugins/AudioUnitCatalogue.h"

#include <array>
#include <string_view>
#include <utility>

#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Dispatch.h"

namespace {

using atb::fourCC;


// The stored copy only stands in for the scan until it ends, and every menu shows a name
// elided: longer names are kept to this many bytes there, so the settings file, and the copy of
// it the engine is sent, stay small whatever the registry holds.
constexpr std::size_t kStoredNameBytes = 256;

// The settings keys of one stored unit's description, in field order.
constexpr std::array<const char*, 5> kDescriptionKeys{"componentType", "componentSubType", "componentManufacturer",
                                                      "componentFlags", "componentFlagsMask"};

// The description's fields in the same order (const or not, as the description is).
template <class Description>
auto descriptionFields(Description& d) {
    return std::array{&d.componentType, &d.componentSubType, &d.componentManufacturer, &d.componentFlags, &d.componentFlagsMask};
}

// Effects, music effects, MIDI processors and instruments; mixers, converters, outputs,
// generators and panners cannot be a stage.
bool isKeptType(std::uint32_t type) {
    return type == fourCC("aufx") || type == fourCC("aumf") || type == fourCC("aumi") || type == fourCC("aumu");
}

// The effect behind the "Delay" utility stage, which the menu offers by itself.
bool isOwnDelay(const atb::AudioComponentDescription& d) {
    return d.componentType == fourCC("aufx") && d.componentSubType == fourCC("vxpt") &&
           d.componentManufacturer == fourCC("QLMR");
}

// A registry name taken apart: every ": " becomes "////", then the text is split at every
// "////". "Maker: Name" gives two parts.
std::vector<std::string> nameParts(const std::string& registryName) {
    static constexpr std::string_view kSeparator = "////";
    std::string text;
    for (std::size_t i = 0; i < registryName.size(); ++i) {
        if (registryName.compare(i, 2, ": ") == 0) {
            text += kSeparator;
            ++i;
        } else {
            text += registryName[i];
        }
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(kSeparator, start)) != std::string::npos; start = at + kSeparator.size()) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// At most kStoredNameBytes, cut before a character, never inside one.
std::string storedName(const std::string& name) {
    if (name.size() <= kStoredNameBytes) return name;
    std::size_t end = kStoredNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

std::string stringField(const fnd::Value& entry, const char* key) {
    const auto* value = entry.find(key);
    return value && value->string() ? *value->string() : std::string();
}

}  // namespace

std::vector<CustomAVComponent>& installedAudioUnits() {
    static auto* units = new std::vector<CustomAVComponent>;
    return *units;
}

std::vector<CustomAVComponent> getStoredAudioUnitList() {
    guiLog("getStoredAudioUnitList: getting stored audio units");
    const auto stored = sharedDefaults().value(std::string(kPluginListKey));
    if (!stored || !stored->dictionary()) return {};
    std::vector<CustomAVComponent> units;
    for (const auto& [key, entry] : *stored->dictionary()) {
        if (!entry.dictionary()) continue;
        CustomAVComponent unit;
        const auto fields = descriptionFields(unit.audioComponentDescription);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto* number = entry.find(kDescriptionKeys[i]);
            *fields[i] = number ? number->exactUInt32().value_or(0) : 0;
        }
        unit.name = stringField(entry, "name");
        unit.manufacturerName = trimmedMakerName(stringField(entry, "manufacturer"));
        units.push_back(std::move(unit));
    }
    return units;
}

void updateAudioUnitList() {
    guiLog("updateAudioUnitList: fetching audio units");
    const atb::AudioComponentDescription anyComponent{};
    std::vector<CustomAVComponent> units;
    const std::uint32_t count = atb::AudioComponentCount(anyComponent);
    atb::AudioComponent component = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The registry may list fewer than it counted; what was found stands.
        component = atb::AudioComponentFindNext(component, anyComponent);
        if (component == nullptr) break;
        atb::AudioComponentDescription description;
        if (atb::AudioComponentGetDescription(component, description) != atb::kAudio_NoError) continue;
        if (!isKeptType(description.componentType) || isOwnDelay(description)) continue;
        const auto registryName = atb::AudioComponentCopyName(component);
        if (!registryName) continue;
        auto parts = nameParts(*registryName);
        if (parts.size() != 2) continue;
        units.push_back({description, std::move(parts[1]), trimmedMakerName(parts[0])});
    }
    fnd::DispatchQueue::main().async([units = std::move(units)]() mutable { audioUnitsFound(std::move(units)); });
}

void audioUnitsFound(std::vector<CustomAVComponent> units) {
    guiLog("audioUnitsFound: list updated : " + std::to_string(units.size()) + " audio units found");
    installedAudioUnits() = std::move(units);
    if (auto* window = mainWindowPort()) window->updatePresetsActionButtonMenu();
    storeAudioUnitList(installedAudioUnits());
}

void storeAudioUnitList(const std::vector<CustomAVComponent>& units) {
    fnd::Dictionary list;
    for (const auto& unit : units) {
        std::string name = storedName(unit.name);
        std::string maker = storedName(unit.manufacturerName);
        std::string key = name + "/" + maker;
        fnd::Dictionary entry{{"manufacturer", std::move(maker)}, {"name", std::move(name)}};
        const auto fields = descriptionFields(unit.audioComponentDescription);
        for (std::size_t i = 0; i < fields.size(); ++i) entry[kDescriptionKeys[i]] = fnd::Value(*fields[i]);
        list[std::move(key)] = std::move(entry);
    }
    fnd::Value stored(std::move(list));
    // The same installation as last time: nothing to send or write.
    if (sharedDefaults().value(std::string(kPluginListKey)) == stored) return;
    sharedDefaults().set(std::string(kPluginListKey), std::move(stored), true);
    writeDefaultsFile();
}

std::string trimmedMakerName(const std::string& maker) {
    static constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = maker.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return maker.substr(first, maker.find_last_not_of(kBlanks) - first + 1);
}

std::string audioUnitDisplayName(const atb::AudioComponentDescription& description) {
    const auto component = atb::AudioComponentFindNext(nullptr, description);
    const auto registryName = atb::AudioComponentCopyName(component);
    if (!registryName) return {};
    auto parts = nameParts(*registryName);
    return parts.size() < 2 ? std::string() : std::move(parts[1]);
}
