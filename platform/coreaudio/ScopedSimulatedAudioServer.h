// Test seam: a fresh audio server with simulated hardware, and when asked the plug-ins of
// the plug-in folder, installed as the process's server for a scope.
#pragma once

#include <memory>

#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/coreaudio/SimulatedHardware.h"

namespace ca {

class ScopedSimulatedAudioServer {
public:
    enum class PlugIns { None, FromPlugInFolder };
    explicit ScopedSimulatedAudioServer(const HardwareConfiguration& configuration = {},
                                        PlugIns plugIns = PlugIns::None);
    ScopedSimulatedAudioServer(const ScopedSimulatedAudioServer&) = delete;
    ScopedSimulatedAudioServer& operator=(const ScopedSimulatedAudioServer&) = delete;

    AudioServer& server() { return *server_; }
    SimulatedHardware& hardware() { return *hardware_; }
    // Null unless the plug-ins were asked for.
    PlugInDeviceProvider* plugIns() { return plugIns_.get(); }

private:
    std::shared_ptr<SimulatedHardware> hardware_;  // filled while server_ is made
    std::shared_ptr<AudioServer> server_;
    ScopedAudioServer scope_;
    std::shared_ptr<PlugInDeviceProvider> plugIns_;
};

}  // namespace ca
