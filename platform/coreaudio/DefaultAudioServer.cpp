/*
 * Builds servers whose devices are simulated from a configuration: one form publishes just those
 * devices, the other loads the configuration file and adds a file watcher and a plug-in provider.
 */
#include "platform/coreaudio/DefaultAudioServer.h"

#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/HardwareFileWatcher.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/coreaudio/SimulatedHardware.h"

namespace ca {

std::shared_ptr<AudioServer> makeSimulatedAudioServer(const HardwareConfiguration& configuration,
                                                      std::shared_ptr<SimulatedHardware>& hardware) {
    auto server = AudioServer::create();
    // Both UIDs go in before the provider, because addProvider starts it at once and its devices
    // should find the wanted outputs already set.
    server->setDefaultOutputUID(configuration.defaultOutputUID);
    server->setSystemOutputUID(configuration.alertOutputUID);
    hardware = std::make_shared<SimulatedHardware>(configuration.devices);
    server->addProvider(hardware);
    return server;
}

std::shared_ptr<AudioServer> makeDefaultAudioServer() {
    const auto file = hardwareConfigurationPath();
    auto configuration = HardwareConfiguration::load(file);
    std::shared_ptr<SimulatedHardware> hardware;
    auto server = makeSimulatedAudioServer(configuration, hardware);
    // Shares the hardware object the server already has; the configuration is moved only after its
    // last use here.
    server->addProvider(std::make_shared<HardwareFileWatcher>(file, hardware, std::move(configuration)));
    server->addProvider(std::make_shared<PlugInDeviceProvider>());
    return server;
}

}  // namespace ca
