/*
 * Keeps a few process-wide values in function-local statics, while the theme and the interface
 * style are looked up again on each call. The recent ids and the launch name are returned by
 * mutable reference, so a change made by one caller is seen by the others.
 */
#include "model/AppValues.h"

#include "model/Defaults.h"
#include "model/SettingsVocabulary.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

const std::string& documentsPath() {
    static const std::string path = fnd::userDocumentsFolder().string();
    return path;
}

std::vector<std::string>& recentPresetIDs() {
    static auto* ids = new std::vector<std::string>;
    return *ids;
}

void trimRecentPresetIDs(std::vector<std::string>& ids) {
    if (ids.size() <= kMaxRecentPresetIDs) return;
    // With 13 ids the first 3 go. The early return is needed: with fewer than 10 this would point
    // before begin().
    ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kMaxRecentPresetIDs));
}

std::string& launchPresetName() {
    static auto* name = new std::string("Default Preset");
    return *name;
}

std::string currentThemeName() {
    auto theme = sharedDefaults().value(std::string(kThemeSettingKey));
    if (theme && theme->string() != nullptr) return *theme->string();
    return "Modern";
}

InterfaceStyle interfaceStyle() {
    auto style = fnd::GlobalDefaults::shared().value("AppleInterfaceStyle");
    if (style && style->string() != nullptr && *style->string() == "Dark") return InterfaceStyle::dark;
    return InterfaceStyle::light;
}
