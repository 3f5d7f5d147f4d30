// Test seam: a fresh audio server with simulated hardware, installed as the process's
// server for a scope.
#pragma once

#include <memory>

#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/SimulatedHardware.h"

namespace ca {

class ScopedSimulatedAudioServer {
public:
    explicit ScopedSimulatedAudioServer(const HardwareConfiguration& configuration = {});
    ScopedSimulatedAudioServer(const ScopedSimulatedAudioServer&) = delete;
    ScopedSimulatedAudioServer& operator=(const ScopedSimulatedAudioServer&) = delete;

    AudioServer& server() { return *server_; }
    SimulatedHardware& hardware() { return *hardware_; }

private:
    std::shared_ptr<SimulatedHardware> hardware_;  // filled while server_ is made
    std::shared_ptr<AudioServer> server_;
    ScopedAudioServer scope_;
};

}  // namespace ca
