#include "model/SettingsLoading.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/PresetGlobals.h"
#include "model/PresetNeighbours.h"
#include "model/SettingsMigration.h"
#include "model/SettingsNeighbours.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

// ---- loading --------------------------------------------------------------------------------

// The vocabulary gives these keys a default, so a reading always has the key's type.
bool boolSetting(std::string_view key) { return *settingValue(key)->boolean(); }
std::uint32_t uint32Setting(std::string_view key) { return *settingValue(key)->exactUInt32(); }
double realSetting(std::string_view key) { return *settingValue(key)->asDouble(); }

// Missing: a settings file older than the key, unless there was no file at all.
std::int64_t storedLayoutVersion() {
    const auto version = sharedDefaults().value(std::string(kDefaultsVersionKey));
    if (!version) return firstLaunch() ? kCurrentDefaultsVersion : 1;
    return version->exactInt64().value_or(kCurrentDefaultsVersion);
}

std::shared_ptr<MyMidiPacket> storedGlobalBypassPacket(const fnd::Value& shortcuts) {
    const auto* stored = shortcuts.find(std::string(kGlobalBypassMidiPacketKey));
    const fnd::Data data = stored && stored->data() ? *stored->data() : fnd::Data{};
    // The settings file is the user's to edit: build nothing but the packet from it.
    return fnd::KeyedUnarchiver::unarchivedObjectOfClass<MyMidiPacket>(data);
}

void registerGlobalBypassShortcut() {
    const auto shortcuts = sharedDefaults().value(std::string(kGlobalShortcutsKey));
    if (!shortcuts || shortcuts->dictionary() == nullptr) return;
    auto unsignedAt = [&](std::string_view key) -> std::optional<std::uint64_t> {
        const auto* value = shortcuts->find(std::string(key));
        return value ? value->exactUInt64() : std::nullopt;
    };
    const auto keyCode = unsignedAt(kGlobalBypassKeyCodeKey);
    const auto modifierFlags = unsignedAt(kGlobalBypassModifierFlagsKey).value_or(0);

    ShortcutWrapper wrapper{std::string(kGlobalBypassShortcutID), ""};
    // Key code 0 is a real key, so a stored key code counts whatever its value (saving leaves
    // it out without a key shortcut); no modifier flags means the MIDI trigger is the one.
    if (keyCode && modifierFlags != 0) {
        wrapper.mainButtonKeyCode = *keyCode;
        wrapper.mainButtonModifier = modifierFlags;
    } else {
        wrapper.mainButtonMidiPacket = storedGlobalBypassPacket(*shortcuts);
    }
    shortcutManager().addShortcuts(wrapper, kGlobalBypassShortcutName);
}

// ---- saving ---------------------------------------------------------------------------------

void put(std::string_view key, fnd::Value value, bool sync = false) {
    sharedDefaults().set(std::string(key), std::move(value), sync);
}

fnd::Value mainMenuOrder(const MainMenuWindowSettings& window) {
    fnd::Array order;
    for (const auto& type : window.containerTypes)
        if (type) order.emplace_back(*type);
    return fnd::Value(std::move(order));
}

// The output a preset plays to, as the device layer finds it: its own while that device is
// present, else the priority output.
std::string outputUIDFor(const std::string& presetOutputUID) {
    return isDevicePresent(presetOutputUID) ? presetOutputUID : priorityOutputUID();
}

// With no preset matching the current id, a stand-in preset on the system's current output.
std::string outputDeviceToSave() {
    for (const auto& preset : allPresetStructs())
        if (preset && preset->id == currentPresetID()) return outputUIDFor(preset->associatedOutputUID);
    return outputUIDFor(settingsNeighbours().getCurrentSystemDevice());
}

fnd::Value globalShortcuts(const MainMenuWindowSettings& window) {
    fnd::Dictionary shortcuts;
    const auto binding = shortcutManager().firstBinding(window.globalBypassShortcutId);
    if (binding && binding->shortcut) {
        shortcuts[std::string(kGlobalBypassKeyCodeKey)] = fnd::Value(binding->shortcut->keyCode);
        shortcuts[std::string(kGlobalBypassModifierFlagsKey)] = fnd::Value(binding->shortcut->modifierFlags);
    }
    auto packet = window.globalBypassMidiPacket ? window.globalBypassMidiPacket
                                                : std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{}, "");
    if (auto archive = fnd::KeyedArchiver::archivedData(fnd::Object(packet), false))
        shortcuts[std::string(kGlobalBypassMidiPacketKey)] = fnd::Value(std::move(*archive));
    return fnd::Value(std::move(shortcuts));
}

}  // namespace

void loadDefaults() {
    migrateDefaults(storedLayoutVersion());
    subscribeToBeta() = boolSetting(kSubscribeToBetaKey);
    registerGlobalBypassShortcut();
    recentPresetIDs() = textListFromValue(*settingValue(kPresetLoadedBeforeLastKey));
    trimRecentPresetIDs(recentPresetIDs());
    safetyBufferCount() = uint32Setting(kSafetyBuffersKey);
    deviceVolumes() = volumeMapFromValue(*settingValue(kDeviceVolumeSettingsKey));
    secondsPerSilence() = realSetting(kSecPerSilenceKey);
    globalBypassOn() = boolSetting(kGlobalBypassKey);
    // The engine always starts without an aggregate device, whatever was stored.
    aggregateMode() = false;
    aggregateDriftCorrection() = boolSetting(kAggregateDriftCorrectionKey);
    multichannelCount() = uint32Setting(kMultichannelCountKey);
    defaultsLoaded() = true;
    guiLog("loadDefaults: OK");
}

// The width as stored, for a start-up without the themes; saving writes it back the same.
double SettingsNeighbours::storedElementSize(int selector) {
    if (selector != kInterfaceWidthElement) return 0.0;
    return std::round(*settingValue(kInterfaceWidthKey)->asDouble());
}

bool& defaultsLoaded() {
    static bool loaded = false;
    return loaded;
}

void saveDefaults() {
    guiLog("Saving Defaults");
    auto& neighbours = settingsNeighbours();
    // Without a window there is no container order and no bypass button to read: the stored
    // values stay as they are.
    const auto* port = mainWindowPort();
    const auto window = port ? std::optional<MainMenuWindowSettings>(port->storedSettings()) : std::nullopt;
    if (window) put(kMainMenuOrderKey, mainMenuOrder(*window));
    const double width = neighbours.elementSize(kInterfaceWidthElement);
    if (std::isfinite(width) && std::fabs(width) < 1e15) put(kInterfaceWidthKey, fnd::Value(std::llround(width)));
    put(kSafetyBuffersKey, fnd::Value(safetyBufferCount()));
    put(kAggregateModeKey, fnd::Value(aggregateMode()));
    put(kOutputDeviceKey, fnd::Value(outputDeviceToSave()));
    put(kStatusBarAnimationRateKey, fnd::Value(neighbours.statusBarAnimationRate()));
    put(kAutomaticallyCheckForUpdatesKey, fnd::Value(neighbours.automaticallyChecksForUpdates()));
    put(kDeviceVolumeSettingsKey, volumeMapValue(deviceVolumes()));
    put(kAggregateDriftCorrectionKey, fnd::Value(aggregateDriftCorrection()));
    put(kMultichannelCountKey, fnd::Value(multichannelCount()), true);
    put(kPresetLoadedBeforeLastKey, textListValue(recentPresetIDs()));
    put(kLastLoadedPresetKey, fnd::Value(currentPreset()->name));
    put(kSecPerSilenceKey, fnd::Value(secondsPerSilence()));
    put(kSystemAlertsToOutputKey, fnd::Value(boolSetting(kSystemAlertsToOutputKey)));
    put(kDefaultsVersionKey, fnd::Value(kCurrentDefaultsVersion), true);
    if (window) put(kGlobalShortcutsKey, globalShortcuts(*window));
    sharedDefaults().sync();
    writeDefaultsFile();
    neighbours.storeTheme();
}
