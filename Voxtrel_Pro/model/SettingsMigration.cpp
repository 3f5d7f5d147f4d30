/*
 * Raises settings stored in an older layout to the current one by running, in ascending order,
 * each step from the stored version on. A dictionary at version 2 skips the style split but gets
 * the later steps, and one at version 4 is only stamped. The order matters: the split writes the
 * status image text as plain text, which the next step wraps in a list.
 */
#include "model/SettingsMigration.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/Defaults.h"
#include "model/SettingsVocabulary.h"

namespace {

void store(std::string_view key, std::optional<fnd::Value> value) {
    sharedDefaults().set(std::string(key), std::move(value), true);
}

// Reads the raw value: settingValue would reject an old form, such as a status image text that is
// not yet a list, and give the default instead.
std::optional<fnd::Value> stored(std::string_view key) { return sharedDefaults().value(std::string(key)); }

// Layout 1 kept the whole look of the status item in one style text.
void splitStatusItemStyle() {
    const auto style = stored(kStatusItemStyleKey);
    if (!style || style->string() == nullptr) return;
    // A copy, because the stores below replace this key while the later tests still need the old
    // words.
    const std::string old = *style->string();
    auto contains = [&](std::string_view word) { return old.find(word) != std::string::npos; };
    if (contains("animate")) {
        store(kStatusImageAnimatesKey, fnd::Value(true));
        store(kStatusItemStyleKey, fnd::Value("spartan"));
    }
    // Later matches win: "animate coloured" is first stored as "spartan" and ends as "coloured".
    if (contains("spartan")) store(kStatusItemStyleKey, fnd::Value("spartan"));
    if (contains("coloured")) store(kStatusItemStyleKey, fnd::Value("coloured"));
    // The match is case-sensitive and one branch always runs, so the next step finds a text to
    // wrap.
    if (contains("Preset")) {
        store(kStatusImageTextKey, fnd::Value("preset"));
    } else if (contains("sampleRate")) {
        store(kStatusImageTextKey, fnd::Value("samplerate"));
    } else {
        store(kStatusImageTextKey, fnd::Value("none"));
    }
}

void makeStatusImageTextAList() {
    const auto text = stored(kStatusImageTextKey);
    // A value that is already a list has no string and is left alone; "preset" becomes a list
    // holding "preset".
    if (text && text->string() != nullptr) store(kStatusImageTextKey, fnd::Value(fnd::Array{*text}));
}

// Entries without a whole "Selection Count" sort as 0, keeping the order of their UIDs.
void convertOutputDeviceHistory() {
    const auto history = stored(kOutputDeviceHistoryKey);
    if (!history || history->dictionary() == nullptr) return;
    std::vector<std::pair<std::int64_t, fnd::Dictionary>> entries;
    for (const auto& [uid, entry] : *history->dictionary()) {
        const auto* dict = entry.dictionary();
        if (dict == nullptr) continue;
        const auto* count = entry.find(std::string(kSelectionCountKey));
        fnd::Dictionary converted = *dict;
        // The count survives only as the position in the list: A with 3 and B with 1 give B, then
        // A. The pointer above looks into the original entry, so erasing from the copy does not
        // disturb it.
        converted.erase(std::string(kSelectionCountKey));
        converted[std::string(kOutputDeviceKey)] = fnd::Value(uid);
        entries.emplace_back(count ? count->exactInt64().value_or(0) : 0, std::move(converted));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    fnd::Array list;
    for (auto& [count, entry] : entries) list.emplace_back(std::move(entry));
    store(kOutputHistoryKey, fnd::Value(std::move(list)));
}

void resetEngineSettings() {
    // With no value stored, the setting reads as the vocabulary's default, false.
    store(kAggregateDriftCorrectionKey, std::nullopt);
    store(kAggregateModeKey, fnd::Value(true));
    const auto multichannel = stored(kMultichannelKey);
    const bool multichannelOn = multichannel && multichannel->boolean() != nullptr && *multichannel->boolean();
    // A stored channel count is kept only if the old switch is a true boolean; missing, false or
    // of another type sets it to 2.
    if (!multichannelOn) store(kMultichannelCountKey, fnd::Value(2));
}

}  // namespace

void migrateDefaults(std::int64_t version) {
    if (version <= 1) splitStatusItemStyle();
    if (version <= 2) makeStatusImageTextAList();
    if (version <= 3) {
        convertOutputDeviceHistory();
        resetEngineSettings();
    }
    store(kDefaultsVersionKey, fnd::Value(kCurrentDefaultsVersion));
}
