// What the preferences menu and its actions share: the two localisation tables of their titles,
// and small readings of settings (their keys are the settings vocabulary's), titles and devices.
// Main queue only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/SettingsVocabulary.h"
#include "platform/coreaudio/AudioObjectTypes.h"
#include "shell/StatusStyle.h"

// A title of the menu, localised with the comment "Preference Menu Strings".
std::string preferenceString(const std::string& text);
// A title of the status item's look, localised with the comment "Menu Icon  Option".
std::string menuIconString(const std::string& text);
// The status-title items in menu order: the English title and its component.
const std::vector<std::pair<std::string, statusTextView>>& statusTextTitles();

// The Bool setting, or the fallback when it is missing or not a Bool.
bool boolSetting(const std::string& key, bool fallback);
// The title read whole as a decimal number; none when it is not one.
std::optional<double> numberFromTitle(const std::string& title);
// The virtual device as the input list that includes the application's own devices finds it.
std::optional<ca::AudioObjectID> virtualDeviceFromInputList();
// The output channel count of that device; 0 without it.
int virtualDeviceChannelCount();
