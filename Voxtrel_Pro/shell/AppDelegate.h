// The application's delegate: the one object the application reports its life to, the object
// the engine service calls (the exported object of every engine connection), and the owner of
// that connection and of the watchdog that rebuilds it when the audio server loses the virtual
// device. Made once and kept for the run (appDelegate()); start-up gives it its phases.
#pragma once

#include <memory>

#include "platform/foundation/PropertyList.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ProtocolApplicationEngine.h"

// The engine service in the application bundle.
inline constexpr const char* kEngineServiceName = "com.quillmere.Voxtrel-Engine";

class AppDelegate : public xpc::ProtocolApplicationEngine, public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // MARK: the engine connection (main queue)

    // The connection to the engine service. Until the first connect, a connection object that
    // is never resumed; each connect replaces it.
    std::shared_ptr<xpc::Connection> engineConnection;
    // Starts the engine service for a connection; empty means the service of the main bundle.
    // Whatever starts it, the process id of a spawned engine is recorded for killRunningEngines.
    xpc::Launcher engineServiceLauncher;

    // What the driver check's success leads to (start-up installs it with setDriverReadyAction):
    // connects to the engine, then starts the two listeners on the system's device list, the
    // output-device monitor and the watchdog. Both stay for the run.
    void driverReady();
    // A new connection in place of engineConnection (the old one invalidated, so only one
    // engine link delivers events), a new sharedEngineConnection on it, and the current preset
    // handed over, keeping the engine's copy. Ends a device-loss recovery.
    void connectToEngine();

    // MARK: the virtual-device watchdog

    // The listener block on the device list, on the audio server's notification thread: when
    // the virtual device has gone, hands the recovery to the main queue, where it starts unless
    // one runs already. The recovery fetches the engine's preset, then (once the fetch has been
    // handled, or after the engine's answer bound) reconnectAfterEngineDeviceLoss.
    void watchEngineDevice();
    // Main queue: invalidates engineConnection and starts waitForVirtualDevice on a global queue.
    void reconnectAfterEngineDeviceLoss();
    // Global queue: looks for the virtual device once a second (timed by the dispatch clock)
    // until it is back, then connectToEngine on the main queue. No upper bound.
    void waitForVirtualDevice();

    // MARK: ProtocolApplicationEngine, called by the engine on the connection's queue

    // Hands the message to the current engine link's receive path, unchanged.
    void sendDataWithData(fnd::Data data) override;
    // The engine never needs a preset from the application: nothing happens, no reply.
    void setProcessPresetWithPreset(fnd::Data preset) override;
    void getProcessPresetWithPreset(xpc::PresetReply reply) override;

private:
    // One device-loss recovery at a time: set when its fetch starts, cleared by connectToEngine.
    bool recoveringFromDeviceLoss_ = false;
    // Main queue, from watchEngineDevice.
    void startDeviceLossRecovery();
    std::shared_ptr<xpc::Connection> makeEngineConnection() const;
};

// The one delegate, made on first use and kept for the run.
AppDelegate& appDelegate();
