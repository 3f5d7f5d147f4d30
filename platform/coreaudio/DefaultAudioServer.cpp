#include "platform/coreaudio/DefaultAudioServer.h"

#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/coreaudio/SimulatedHardware.h"

namespace ca {

std::shared_ptr<AudioServer> makeSimulatedAudioServer(const HardwareConfiguration& configuration,
                                                      std::shared_ptr<SimulatedHardware>& hardware) {
    auto server = AudioServer::create();
    server->setDefaultOutputUID(configuration.defaultOutputUID);
    server->setSystemOutputUID(configuration.alertOutputUID);
    hardware = std::make_shared<SimulatedHardware>(configuration.devices);
    server->addProvider(hardware);
    return server;
}

std::shared_ptr<AudioServer> makeDefaultAudioServer() {
    std::shared_ptr<SimulatedHardware> hardware;
    auto server = makeSimulatedAudioServer(HardwareConfiguration::load(hardwareConfigurationPath()), hardware);
    server->addProvider(std::make_shared<PlugInDeviceProvider>());
    return server;
}

}  // namespace ca
