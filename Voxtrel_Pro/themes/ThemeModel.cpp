#include "themes/ThemeModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "model/AppValues.h"
#include "model/GuiLog.h"
#include "model/PresetFunctions.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "themes/Globals.h"

namespace fs = std::filesystem;

namespace {

// R, G, B and A of an entry, each a finite number clamped to 0...1 (Qt makes an
// extended-range colour from components outside that range; the platform clamps); nothing
// when one is missing or not a finite number. One pass: layouts read colours many times.
std::optional<std::array<float, 4>> components(const fnd::Dictionary& entry) {
    std::array<float, 4> rgba{};
    int found = 0;
    for (const auto& [key, value] : entry) {
        if (key.size() != 1) continue;
        int index;
        switch (key[0]) {
            case 'R': index = 0; break;
            case 'G': index = 1; break;
            case 'B': index = 2; break;
            case 'A': index = 3; break;
            default: continue;
        }
        const auto number = value.asDouble();
        if (!number || !std::isfinite(*number)) return std::nullopt;
        rgba[index] = static_cast<float>(std::clamp(*number, 0.0, 1.0));
        found |= 1 << index;
    }
    if (found != 0xF) return std::nullopt;
    return rgba;
}

const QColor& red() {
    static const QColor colour = QColor::fromRgbF(1, 0, 0, 1);
    return colour;
}

// The colour of a usable entry (an empty one is transparent), or nothing.
std::optional<QColor> colourOfEntry(const fnd::Dictionary& entry) {
    if (entry.empty()) return QColor::fromRgbF(0, 0, 0, 0);
    const auto rgba = components(entry);
    if (!rgba) return std::nullopt;
    return QColor::fromRgbF((*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
}

}  // namespace

bool isColourEntry(const fnd::Value& value) {
    const auto* entry = value.dictionary();
    return entry != nullptr && (entry->empty() || components(*entry));
}

namespace {

QColor readColourForKey(const std::string& key) {
    const auto& theme = currentThemeForReading();
    const auto it = theme.find(key);
    if (const auto* entry = it == theme.end() ? nullptr : it->second.dictionary()) {
        if (auto colour = colourOfEntry(*entry)) return *colour;
    }
    // The theme gains the red entry, so the user sees the element red and can fix it.
    currentTheme()[key] = fnd::Value(themeEntryForColour(red()));
    return red();
}

// The colours read so far, by key, as long as the theme stays unchanged: a layout pass reads
// every colour many times. Never destroyed, like the theme.
struct ReadyColours {
    std::uint64_t generation = 0;
    std::unordered_map<std::string, QColor> byKey;

    void forgetIfStale() {
        if (generation == currentThemeGeneration()) return;
        byKey.clear();
        generation = currentThemeGeneration();
    }
};

ReadyColours& readyColours() {
    static auto* colours = new ReadyColours;
    return *colours;
}

}  // namespace

QColor colourForKey(const std::string& key) {
    auto& ready = readyColours();
    ready.forgetIfStale();
    if (const auto it = ready.byKey.find(key); it != ready.byKey.end()) return it->second;
    const QColor colour = readColourForKey(key);
    ready.forgetIfStale();  // a red entry just added is a change of the theme
    ready.byKey.emplace(key, colour);
    return colour;
}

QColor colourFromThemeEntry(const fnd::Dictionary& entry) { return colourOfEntry(entry).value_or(red()); }

fnd::Dictionary themeEntryForColour(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return {{kThemeRedKey, fnd::Value(static_cast<double>(rgb.redF()))},
            {kThemeGreenKey, fnd::Value(static_cast<double>(rgb.greenF()))},
            {kThemeBlueKey, fnd::Value(static_cast<double>(rgb.blueF()))},
            {kThemeAlphaKey, fnd::Value(static_cast<double>(rgb.alphaF()))}};
}

fs::path themesFolderPath() { return fs::path(libraryPath()) / supportFolderName() / "Themes"; }

bool themeNameIsFileName(std::string_view name) { return !name.empty() && presetNameIsFileName(name); }

void storeCurrentTheme() {
    guiLog("Storing Themes");
    const std::string name = currentThemeName();
    // The name becomes a file name in the Themes folder and must not lead out of it.
    if (!themeNameIsFileName(name)) {
        fnd::printLine("The theme name \"" + name + "\" cannot be used as a file name; the theme was not stored.");
        return;
    }
    // A Themes folder that cannot be made is reported there; nothing is written.
    const auto folder = createDataDirectory(supportFolderName() + "/Themes");
    if (!folder) return;
    const auto xml = fnd::writeXMLPropertyList(fnd::Value(currentThemeForReading()));
    if (!xml) {
        fnd::printLine("The theme \"" + name + "\" could not be serialised as a property list.");
        return;
    }
    // Atomic: a crash while saving must leave the old theme file whole. A file that holds these
    // bytes already (a theme of the user's own, unchanged since it was last stored) is not
    // written again; a shipped theme's, which each start replaces with the shipped copy, is.
    if (auto error = fnd::writeFileAtomicallyIfChanged(*folder / (name + ".plist"), *xml)) fnd::printLine(error->description);
}

std::map<std::string, fnd::Dictionary> loadThemes() {
    std::map<std::string, fnd::Dictionary> themes;
    const fs::path folder = themesFolderPath();
    const auto entries = fnd::listDirectory(folder, true);
    if (!entries) return themes;
    for (const auto& entry : *entries) {
        if (fnd::isAtomicWriteTemporary(entry)) continue;
        const fs::path path = folder / entry;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        auto value = fnd::readPropertyListFile(path);
        if (!value || value->dictionary() == nullptr) {
            fnd::printLine(path.string() + " is not a readable theme; it is left out.");
            continue;
        }
        std::string name = entry;
        for (auto at = name.find(".plist"); at != std::string::npos; at = name.find(".plist", at)) name.erase(at, 6);
        themes[name] = std::move(*value->dictionary());
    }
    return themes;
}
