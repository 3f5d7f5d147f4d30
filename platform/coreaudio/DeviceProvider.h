// A source of devices for the audio server: the simulated hardware, and the audio-server
// plug-ins loaded from the server's plug-in folder. A provider publishes its devices with
// AudioServer::addDevices and withdraws them with AudioServer::removeDevices.
#pragma once

namespace ca {

class AudioServer;

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;
    // Publishes the provider's devices. Called when the provider is added to the server and
    // again after every restart of the server (a plug-in provider loads its plug-in here).
    virtual void start(AudioServer& server) = 0;
    // The server has dropped every device of the provider (restart, or the server is going
    // away): forget their ids and the server until the next start.
    virtual void stop() = 0;
};

}  // namespace ca
