#include "platform/coreaudio/ScopedSimulatedAudioServer.h"

#include "platform/coreaudio/DefaultAudioServer.h"

namespace ca {

ScopedSimulatedAudioServer::ScopedSimulatedAudioServer(const HardwareConfiguration& configuration)
    : hardware_(), server_(makeSimulatedAudioServer(configuration, hardware_)), scope_(server_) {}

}  // namespace ca
