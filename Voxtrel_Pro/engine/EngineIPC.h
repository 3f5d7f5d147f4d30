// The application's end of the link to the engine service: the connection, the engine state
// that the rest of the application reads, and the one step by which anything is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/IPCNotificationManager.h"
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

    // IPCNotificationListener: both ids stay empty, so the connection hears messages that
    // concern no stage.
    std::string associatedPluginID() const override;
    void setAssociatedPluginID(std::string id) override;
    std::string associatedPresetID() const override;
    void setAssociatedPresetID(std::string id) override;
    // Never answers a request.
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                            const std::shared_ptr<IPCNotification>& notification) override;

    // Takes this object's registrations out of the registry; afterwards it hears nothing.
    void removeListeners();

    // The send step: hands the archived message to the engine's asynchronous proxy, or drops
    // it when the connection has none. Never blocks, never reports an error.
    void sendToEngine(fnd::Data data) const;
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

    mutable std::mutex idsLock_;
    std::string associatedPresetID_;
    std::string associatedPluginID_;
    std::atomic<int> numberOfRecorders_{0};
};

// The current connection object. On first use it is a placeholder on a connection to
// nothing, through which every send is dropped. Callable from any thread.
std::shared_ptr<IPCEngineConnection> sharedEngineConnection();
// Puts a new connection object in place of the current one (main queue). The replaced object
// removes its registrations at once, so only the current one reacts to engine messages.
void setSharedEngineConnection(std::shared_ptr<IPCEngineConnection> connection);

// Where a new connection object takes its first sample rate from: the nominal rate of the
// engine's virtual device, which the device layer knows. Until one is installed, 44100.
void setEngineDeviceSampleRateSource(std::function<double()> source);
