/*
 * Small readings of the settings store, the title tables and the device list, each of which
 * answers a failed lookup with a fallback, an empty optional or 0, so that callers need no error
 * path.
 */
#include "menus/PreferencesSupport.h"

#include <charconv>

#include "devices/DeviceLookups.h"
#include "model/Defaults.h"
#include "platform/foundation/Localized.h"

std::string preferenceString(const std::string& text) { return fnd::localized(text, "Preference Menu Strings"); }

std::string menuIconString(const std::string& text) { return fnd::localized(text, "Menu Icon  Option"); }

const std::vector<std::pair<std::string, statusTextView>>& statusTextTitles() {
    static const std::vector<std::pair<std::string, statusTextView>> titles = {
        {"Preset Name", statusTextView::preset},
        {"Sample Rate", statusTextView::samplerate},
        {"Volume", statusTextView::volume}};
    return titles;
}

bool boolSetting(const std::string& key, bool fallback) {
    const auto value = sharedDefaults().value(key);
    const bool* flag = value ? value->boolean() : nullptr;
    return flag ? *flag : fallback;
}

std::optional<double> numberFromTitle(const std::string& title) {
    double number = 0;
    const char* end = title.data() + title.size();
    const auto [last, error] = std::from_chars(title.data(), end, number);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // trailing text: "48000" gives 48000, while "48000 Hz" stops at the space and gives none, as
    // does an empty title.
    if (error != std::errc() || last != end) return std::nullopt;
    return number;
}

std::optional<ca::AudioObjectID> virtualDeviceFromInputList() {
    const auto id = listedDeviceID(true, false, std::string(kEngineDeviceUID));
    if (id == ca::kAudioObjectUnknown) return std::nullopt;
    return id;
}

int virtualDeviceChannelCount() {
    const auto id = virtualDeviceFromInputList();
    return id ? AudioDevice(*id, false).channelCount() : 0;
}
