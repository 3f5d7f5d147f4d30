// The keys of the settings store, the type each is read as and what it reads as when it is
// missing or of another type. Every key is spelled here and only here; those that other
// subsystems own and the model never interprets ("Theme", "Plugin List", ...) are stored and sent
// like every other key but are not in the vocabulary's table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"

inline constexpr std::string_view kDefaultsVersionKey = "Defaults Version";
inline constexpr std::string_view kFirstLaunchCheckKey = "FirstLaunchCheck";
inline constexpr std::string_view kLastLoadedVersionKey = "LastLoadedVersion";
inline constexpr std::string_view kSubscribeToBetaKey = "subscribeToBeta";
inline constexpr std::string_view kGlobalShortcutsKey = "Global Shortcuts";
inline constexpr std::string_view kGlobalBypassKeyCodeKey = "globalBypassButton-keyCode";
inline constexpr std::string_view kGlobalBypassModifierFlagsKey = "globalBypassButton-modifierFlags";
inline constexpr std::string_view kGlobalBypassMidiPacketKey = "globalBypassButton-midiPacket";
inline constexpr std::string_view kPresetLoadedBeforeLastKey = "PresetLoadedBeforeLast";
inline constexpr std::string_view kSafetyBuffersKey = "safetyBuffers";
inline constexpr std::string_view kDeviceVolumeSettingsKey = "deviceVolumeSettings";
inline constexpr std::string_view kSecPerSilenceKey = "secPerSilence";
inline constexpr std::string_view kGlobalBypassKey = "globalBypass";
inline constexpr std::string_view kAggregateModeKey = "Aggregate Mode";
inline constexpr std::string_view kAggregateDriftCorrectionKey = "Aggregate Drift Correction";
inline constexpr std::string_view kMultichannelCountKey = "Multichannel Count";
inline constexpr std::string_view kMainMenuOrderKey = "Main Menu Order";
inline constexpr std::string_view kInterfaceWidthKey = "Interface Width";
inline constexpr std::string_view kOutputDeviceKey = "Output Device";
inline constexpr std::string_view kStatusBarAnimationRateKey = "statusBarAnimationRate";
inline constexpr std::string_view kAutomaticallyCheckForUpdatesKey = "automaticallyCheckForUpdates";
inline constexpr std::string_view kLastLoadedPresetKey = "lastLoadedPreset";
inline constexpr std::string_view kSystemAlertsToOutputKey = "systemAlertsToOutput";
inline constexpr std::string_view kOutputHistoryKey = "Output History";
inline constexpr std::string_view kOutputDeviceHistoryKey = "Output Device History";
inline constexpr std::string_view kMultichannelKey = "Multichannel";
inline constexpr std::string_view kOldDefaultsPriorityDeviceKey = "oldDefaultsPriorityDevice";
inline constexpr std::string_view kStatusItemStyleKey = "Status Item Style";
inline constexpr std::string_view kStatusImageAnimatesKey = "Status Image Animates";
inline constexpr std::string_view kStatusImageTextKey = "Status Image Text";
inline constexpr std::string_view kMIDIDevicesKey = "MIDI Devices";
inline constexpr std::string_view kSendKeyboardVolumeToHardwareKey = "Send Keyboard Volume To Hardware";

// Inside "Output History" and "Output Device History" entries.
inline constexpr std::string_view kSelectionCountKey = "Selection Count";
// Inside "Output History" entries, beside kOutputDeviceKey: the device's routing.
inline constexpr std::string_view kChannelLayoutKey = "Channel Layout";

// Keys that other subsystems own and read themselves.
inline constexpr std::string_view kThemeSettingKey = "Theme";
inline constexpr std::string_view kPluginListKey = "Plugin List";
inline constexpr std::string_view kDisablePluginsOnBypassKey = "DisablePluginsOnBypass";
inline constexpr std::string_view kLatencyFixKey = "Latency Fix";
inline constexpr std::string_view kControlSystemVolumeKey = "Control System Volume";
inline constexpr std::string_view kAutomaticallySwitchSelectedOutputKey = "Automatically Switch Selected Output";
inline constexpr std::string_view kAutomaticallyDownloadAndInstallUpdatesKey = "automaticallyDownloadAndInstallUpdates";
inline constexpr std::string_view kDisplayMsForDelayKey = "displayMsForDelay";
inline constexpr std::string_view kDisplayMsForMainReadOutKey = "displayMsForMainReadOut";
inline constexpr std::string_view kRecordingFileTypeKey = "recordingFileType";
inline constexpr std::string_view kRecordingSampleRateKey = "recordingSampleRate";
inline constexpr std::string_view kRecordingBitRateKey = "recordingBitRate";
inline constexpr std::string_view kRecordingBitDepthKey = "recordingBitDepth";
inline constexpr std::string_view kCustomRecordLocationKey = "customRecordLocation";

// The layout the settings dictionary has once migrated.
inline constexpr std::int64_t kCurrentDefaultsVersion = 4;

enum class SettingType {
    boolean,
    integer,         // any whole number
    uint32,          // a whole number from 0 to 2^32 - 1
    real,            // any number
    text,
    textList,        // a list; entries that are not text are skipped
    volumeMap,       // a dictionary; entries that are not numbers are skipped
    dictionary,
    dictionaryList,  // a list; entries that are not dictionaries are skipped
};

struct SettingKey {
    std::string_view key;
    SettingType type;
    // What a missing or ill-typed value reads as; none where missing means something of its
    // own ("FirstLaunchCheck") or where the default lies with another subsystem or nobody.
    std::optional<fnd::Value> defaultValue;
};

// Every key the model and its neighbours interpret, in the order of their description.
const std::vector<SettingKey>& settingsVocabulary();
// The entry of a key, or nullptr for a key outside the vocabulary.
const SettingKey* settingKey(std::string_view key);

// Whether the value is of the type (entries of lists and maps are not looked at).
bool hasSettingType(const fnd::Value& value, SettingType type);

// The typed readings of the vocabulary's values.
std::vector<std::string> textListFromValue(const fnd::Value& value);
std::map<std::string, float> volumeMapFromValue(const fnd::Value& value);
fnd::Value textListValue(const std::vector<std::string>& list);
fnd::Value volumeMapValue(const std::map<std::string, float>& volumes);
