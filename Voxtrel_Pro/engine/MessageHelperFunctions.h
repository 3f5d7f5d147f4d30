// The one record that carries every named message between the application and the engine,
// and the two vocabularies of names it can carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

// The names the engine writes to the application, in their declared order.
enum class EngineWritesTypes {
    callback,
    presetLoadResponse,
    presetBeginLoadNotification,
    enginePresetUpdate,
    engineSampleRateChange,
    engineSilence,
    engineClipping,
    engineTerminate,
    engineHasErrors,
    engineMainLatency,
    sendPresetToGUI,
    deviceRates,
    pluginLoadResult,
    pluginBeginLoading,
    pluginWindowOpenResponse,
    pluginWindowCloseResponse,
    mainMenuCanOrderOut,
    outputDeviceChange,
    pluginRecorderStartResponse,
    pluginRecorderStopResponse,
    pluginSignalLevel,
    pluginGainValue,
    pluginBypassValue,
    pluginMixValue,
    splitterLatencyValue,
    pluginDelaySetResponse,
    pluginValueGetResult,
    pluginAudioDeviceError,
    engineRecievedMessage,
    engineConnectionEstablished,
    engineLog,
    presetDump,
    syncState,
    pingRespone,
    deviceVolume,
    engineBufferSize,
};

// The names the application can write to the engine, in their declared order.
enum class EngineReadsTypes {
    engine,
    engineStart,
    engineStop,
    engineBypass,
    engineQuit,
    presetLoad,
    presetLoadFast,
    presetInit,
    presetReset,
    presetUpdate,
    presetDump,
    presetGUIUpdate,
    presetGUIUpdateReset,
    userDefaults,
    presetGetUpdates,
    defaultSettingsUpdate,
    updateOpenWindows,
    updateGraph,
    pluginWindowOpen,
    pluginWindowClose,
    pluginWindowCloseAll,
    getVisibleWindowsQuery,
    mainMenuOrderOutPermissionRequest,
    pluginSetStereoMono,
    pluginRecorderStart,
    pluginRecorderStop,
    pluginDelaySet,
    pluginGainSet,
    pluginMixSet,
    pluginDelayRetrieve,
    pluginValueSet,
    pluginValueGet,
    pluginBypassSet,
    mainMenuPosition,
    mainMenuOrderOut,
    mainMenuOrderFront,
    engineCompensateLatency,
    engineReConnect,
    guiPing,
    syncState,
    updateMIDIDevices,
    guiCallback,
};

// The wire names, indexed by case. They are the protocol: never correct their spelling.
inline constexpr std::array<std::string_view, 36> kEngineWritesTypesRawValues = {
    "Engine.Callback",
    "Preset.Load.Response",
    "Preset.BeginLoad.Response",
    "Engine.Preset.Update",
    "Engine.SampleRate.Change",
    "Engine.Silence",
    "Engine.Clipping",
    "Engine.Terminate",
    "Engine.HasErrors",
    "Engine.Main.Latency",
    "Engine.sendPresetToGUI",
    "Engine.sendDeviceRatesToGUI",
    "Plugin.Load.Result",
    "Plugin.Load.Begin",
    "Plugin.Window.Open.Response",
    "Plugin.Window.Close.Response",
    "mainMenu.OrderOut.Permission.Response",
    "outputDeviceChange",
    "Plugin.Recorder.Start.Response",
    "Plugin.Recorder.Stop.Response",
    "Plugin.Signal.Level",
    "Plugin.Gain.Value",
    "Plugin.Bypass.Value",
    "Plugin.Mix.Value",
    "Splitter.Latency.Value",
    "Plugin.Delay.Set.Response",
    "Plugin.Value.Get.Response",
    "Plugin.AudioDevice.Error",
    "engineRecievedMessage",
    "Engine.ConnectionEstablished",
    "Engine.Log",
    "Preset.Dump",
    "SyncState",
    "Engine.Ping",
    "OutputDeviceVolume.Value",
    "Engine.BufferSize.Value",
};

inline constexpr std::array<std::string_view, 42> kEngineReadsTypesRawValues = {
    "Engine.",
    "Engine.Start",
    "Engine.Stop",
    "Engine.Bypass",
    "Engine.Quit",
    "Preset.Load",
    "Preset.Load.Fast",
    "Preset.Init",
    "Preset.Reset",
    "Preset.Update",
    "Preset.Dump",
    "Preset.GUI.Update",
    "Preset.GUI.Update.Reset",
    "User.Defaults",
    "Preset.Get.Upadtes",
    "DefaultSettings.Update",
    "UpdateOpenWindows",
    "updateGraph",
    "Plugin.WindowOpen",
    "Plugin.WindowClose",
    "Plugin.WindowClose.All",
    "Get.Visible.Windows.Query",
    "MainMenu.OrderOut.Permission.Request",
    "Plugin.Set.StereoMono",
    "Plugin.Recorder.Start",
    "Plugin.Recorder.Stop",
    "Plugin.Delay.Set",
    "Plugin.Gain.Set",
    "Plugin.Mix.Set",
    "Plugin.Delay.Retrieve",
    "Plugin.Value.Set",
    "Plugin.Value.Get",
    "Plugin.Bypass.Set",
    "MainMenu.Postion",
    "MainMenu.OrderOut",
    "MainMenu.OrderFront",
    "Engine.CompensateLatency",
    "Engine.ReConnect",
    "GUI.Ping",
    "SyncState",
    "UpdateMIDIDevices",
    "GUI.Callback",
};

constexpr std::string_view rawValue(EngineWritesTypes type) {
    return kEngineWritesTypesRawValues[static_cast<std::size_t>(type)];
}
constexpr std::string_view rawValue(EngineReadsTypes type) {
    return kEngineReadsTypesRawValues[static_cast<std::size_t>(type)];
}
// The case whose wire name is exactly this text (letter case counts), or none.
std::optional<EngineWritesTypes> engineWritesType(std::string_view rawValue);

// One named message. The sender fills in a record, archives it and sends the bytes; each
// parameter is itself a complete archive of one object (the settings dictionary alone travels
// as a binary property list). Records are archived and read without secure coding.
class MessageDataClass final : public fnd::Codable {
public:
    static constexpr std::string_view kArchiveIdentity = "MessageDataClass";

    // time = now, sendingPID = this process; the ids and the result start absent.
    MessageDataClass(std::string type, std::optional<fnd::Data> param1 = std::nullopt,
                     std::optional<fnd::Data> param2 = std::nullopt, std::optional<fnd::Data> param3 = std::nullopt);

    fnd::Date time;
    std::string type;
    std::optional<std::string> associatedPluginID;
    std::optional<std::string> callbackID;
    std::optional<bool> result;
    std::optional<fnd::Data> param1;
    std::optional<fnd::Data> param2;
    std::optional<fnd::Data> param3;
    std::optional<std::int32_t> sendingPID;

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // Nothing unless "type" is a string and "time" a date; any other key that is missing or
    // of the wrong type leaves its field absent.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);
};

// Makes MessageDataClass decodable. Safe to call any number of times, from any thread.
void registerEngineMessageClasses();

// The record as it goes on the wire; nothing when it cannot be archived (text that is not UTF-8).
std::optional<fnd::Data> archivedMessageData(const std::shared_ptr<MessageDataClass>& message);
// The record in the bytes, or nullptr when they hold no archive or no such record.
std::shared_ptr<MessageDataClass> unarchiveMessage(const fnd::Data& data);

// "dd/MM/yyyy" in the current time zone.
std::string shortDateString(fnd::Date date);
