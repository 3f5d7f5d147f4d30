/*
 * Makes a server together with its simulated hardware, installs it for this object's lifetime, and
 * adds the plug-in provider afterwards when asked.
 */
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"

#include "platform/coreaudio/DefaultAudioServer.h"

namespace ca {

ScopedSimulatedAudioServer::ScopedSimulatedAudioServer(const HardwareConfiguration& configuration, PlugIns plugIns)
    : hardware_(), server_(makeSimulatedAudioServer(configuration, hardware_)), scope_(server_) {
    if (plugIns == PlugIns::None) return;
    plugIns_ = std::make_shared<PlugInDeviceProvider>();
    server_->addProvider(plugIns_);
}

}  // namespace ca
