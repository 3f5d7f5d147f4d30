// The application's end of the link to the engine service: the connection, the engine state
// that the rest of the application reads, and the one step by which anything is sent.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/EngineCommands.h"
#include "engine/IPCNotificationManager.h"
#include "model/CustomTableView.h"
#include "model/PresetStruct.h"
#include "platform/foundation/PropertyList.h"
#include "platform/xpc/Connection.h"

class IPCEngineConnection final : public IPCNotificationListener,
                                  public std::enable_shared_from_this<IPCEngineConnection> {
public:
    // A connection object on the given connection, registered for the engine's buffer size,
    // sample rate, output volume and main latency (in that order).
    static std::shared_ptr<IPCEngineConnection> make(std::shared_ptr<xpc::Connection> connection);
    ~IPCEngineConnection() override;
    IPCEngineConnection(const IPCEngineConnection&) = delete;
    IPCEngineConnection& operator=(const IPCEngineConnection&) = delete;

    // IPCNotificationListener, with both ids left empty so that the connection hears the
    // messages that concern no stage.
    // One of the four state registrations: queues its handler on the main queue (holding
    // this object weakly) and answers nothing, so the connection never answers a request.
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                            const std::shared_ptr<IPCNotification>& notification) override;

    // Takes this object's registrations out of the registry; afterwards it hears nothing.
    void removeListeners();

    // The receive path, on the connection's queue: decodes one message from the engine (data
    // that is no message, or a name outside EngineWritesTypes, is ignored), updates the mirrored
    // state, hands it to the listener registry, fires the pending answer with its callback id
    // and acknowledges it. Whatever it hands to the main queue is queued, never waited for:
    // the main queue may itself be waiting for the engine.
    void receiveEngineData(const fnd::Data& data);

    // The state handlers, on the main queue.
    // "Engine.SampleRate.Change": stores the rate (44100 without param1) and shows it in the
    // status item; a new rate first loads the first preset bound to it, unless it is current.
    void sampleRateChanged(const std::shared_ptr<MessageDataClass>& message);
    // "OutputDeviceVolume.Value": the device's UID in param1 and its volume in param2, kept in
    // deviceVolumes and the settings (not sent to the engine) and as volume.
    void deviceVolumeChanged(const std::shared_ptr<MessageDataClass>& message);
    // "Engine.BufferSize.Value": param1 in frames, for bufferSize and globalBufferSize.
    void bufferSizeChanged(const std::shared_ptr<MessageDataClass>& message);
    // "Engine.Main.Latency": param1 in milliseconds, for pluginLatency.
    void mainLatencyChanged(const std::shared_ptr<MessageDataClass>& message);

    // Named commands, built and sent through this object's connection (main queue).
    // "Preset.GUI.Update" with the preset that is current when it is sent.
    void sendPresetGUIUpdate();
    // "Preset.Load" with the preset and the settings; the completion runs on the main queue.
    // Nothing is sent when the settings cannot be written.
    void sendPresetLoad(const std::shared_ptr<PresetStruct>& preset, MessageCompletion completion);
    // "UpdateMIDIDevices" with the setting "MIDI Devices" when it is a list of texts, else an
    // empty list.
    void sendMIDIDevices();
    // "Engine.Quit"; the completion gets the answering message, on the delivering queue.
    void sendEngineQuit(std::function<void(std::any)> completion);
    // "MainMenu.OrderOut.Permission.Request"; answered on the delivering queue, because the
    // caller blocks the main thread while it waits for the answer.
    void requestMainMenuOrderOutPermission(MessageCompletion completion);
    // "Get.Visible.Windows.Query"; the completion runs on the main queue.
    void queryVisibleWindows(MessageCompletion completion);

    // Fetching the engine's copy of its running preset and putting it in place of the list
    // entry with its id and of the current preset (adoptEnginePreset), then a follow-up step.
    // Asynchronous fetches run their continuation on the main queue once the engine answers,
    // and nothing at all when it never does. A synchronous one waits up to the connection's
    // bound and runs the continuation on the calling thread. When no preset comes back (no
    // engine, an error, the bound passed, an answer that holds none), nothing is adopted and
    // the follow-up still runs.
    void fetchEnginePreset(bool sync = false, std::function<void()> then = {});
    // ... then stores the current preset into the presets folder.
    void fetchEnginePresetAndStore(bool sync);
    void fetchEnginePresetAndStoreOnResign(bool sync);
    // ... then clears the table's awaitingUpdate, when the table still exists.
    void fetchEnginePresetForTable(bool sync, std::weak_ptr<CustomTableView> table);
    // ... then CustomTableView.didFetchEnginePreset, when the table still exists.
    void fetchEnginePresetForCopyJob(bool sync, std::weak_ptr<CustomTableView> table);
    // For PresetLoader.load: hands the engine's preset (null when none came back) with the
    // requested one to PresetLoader.adoptLoadedPreset on the main queue.
    void fetchEnginePresetForLoad(bool sync, bool keepEngineCopy, std::shared_ptr<PresetStruct> requested);

    // The send step: hands the archived message to the engine's asynchronous proxy, or drops
    // it when the connection has none. Never blocks, never reports an error.
    void sendToEngine(fnd::Data data) const;
    // Archives the message and sends it the same way; a message that cannot be archived is
    // dropped. The last step of every command this object builds.
    void sendMessage(const std::shared_ptr<MessageDataClass>& message) const;
    // Hands a whole preset to the engine the same way (archived on the calling queue, which
    // is the main queue: encoding a preset reads the shortcut registry).
    void sendPresetToEngine(const std::shared_ptr<PresetStruct>& preset) const;
    // Asks the engine for its current preset. The reply runs on the connection's queue, where
    // the preset is decoded; it never runs when the engine does not answer with a preset or
    // there is no engine.
    void getEnginePreset(std::function<void(std::shared_ptr<PresetStruct>)> reply) const;
    // The same, waiting up to the connection's bound; null when no preset came back. Never
    // call it on the connection's queue.
    std::shared_ptr<PresetStruct> getEnginePresetSynchronously() const;

    std::weak_ptr<IPCNotification> sampleRateChangeNotification;
    std::weak_ptr<IPCNotification> mainLatencyChangeNotification;
    std::weak_ptr<IPCNotification> bufferSizeChangeNotification;
    std::weak_ptr<IPCNotification> outputVolumeChangeNotification;
    std::weak_ptr<IPCNotification> outputChangeNotification;  // never assigned

    // Written and read on the main queue.
    double sampleRate;  // Hz
    float outputDeviceVolume = 0.5f;
    std::uint32_t bufferSize = 512;  // frames
    float volume = 1.0f;
    std::optional<fnd::Date> lastPing;
    std::uint32_t pluginLatency = 0;  // milliseconds
    bool activeRecordingSession = false;

    // Shared between the receive path and the main queue.
    std::atomic<bool> connected{false};
    std::atomic<bool> presetLoaded{false};
    int numberOfRecorders() const { return numberOfRecorders_.load(); }
    // Logs "number of active recorders = " and the new count.
    void setNumberOfRecorders(int count);

    const std::shared_ptr<xpc::Connection> connection;

private:
    explicit IPCEngineConnection(std::shared_ptr<xpc::Connection> connection);
    std::shared_ptr<IPCNotification> registerFor(EngineWritesTypes type);
    // The receive path's update of the mirrored state: what the connection itself does with the
    // message before the registry hears of it.
    void actOn(EngineWritesTypes type, const std::shared_ptr<MessageDataClass>& message);
    // Queues the action on the main queue; it runs only while this object still exists.
    void onMainQueue(std::function<void(IPCEngineConnection&)> action);
    // A reply of the receive path ("Engine.Callback", "GUI.Callback"): no parameters.
    void sendReply(std::string_view name, const std::optional<std::string>& callbackID, std::optional<bool> result);
    // Asks the engine for its preset and hands what came back (null for nothing) to the
    // continuation: queued on the main queue when asynchronous, on the calling thread when not.
    void fetch(bool sync, std::function<void(std::shared_ptr<PresetStruct>)> continuation);
    // The answer to a preset request: runs with null when the answer holds no preset.
    void requestEnginePreset(std::function<void(std::shared_ptr<PresetStruct>)> answer) const;

    std::atomic<int> numberOfRecorders_{0};
};

// The current connection object. On first use it is a placeholder on a connection to
// nothing, through which every send is dropped. Callable from any thread.
std::shared_ptr<IPCEngineConnection> sharedEngineConnection();
// The application-wide isRecordingActive: true while the current connection counts at least one
// running recorder. Evaluated anew at every call; callable from any thread.
bool isRecordingActive();
// Puts a new connection object in place of the current one (main queue). The replaced object
// removes its registrations at once, so only the current one reacts to engine messages, and
// the answers still pending are given up: nothing will deliver them any more.
void setSharedEngineConnection(std::shared_ptr<IPCEngineConnection> connection);

// What the connection's interruption handler does, on the connection's queue: gives up every
// pending answer (the engine that would have given them is gone) and queues PresetLoader.load
// of the current preset, keeping the engine's copy, on the main queue; the next send starts
// the engine again.
void engineConnectionInterrupted();

// The application-wide buffer size in frames, initially 512, set from the engine's
// "Engine.BufferSize.Value"; a preset made from the presets container takes it. Main queue.
std::uint32_t& globalBufferSize();
