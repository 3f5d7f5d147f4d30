// Building servers of simulated hardware.
#pragma once

#include <memory>

namespace ca {

class AudioServer;
class SimulatedHardware;
struct HardwareConfiguration;

// A server publishing the configuration's devices, with its default and alert outputs.
std::shared_ptr<AudioServer> makeSimulatedAudioServer(const HardwareConfiguration& configuration,
                                                      std::shared_ptr<SimulatedHardware>& hardware);

// The server a process gets when it installed none: the simulated hardware of the
// configuration file in the data folder, or the default configuration, following the file
// while it runs (HardwareFileWatcher.h), and after it the devices of the plug-ins in the
// plug-in folder (PlugInDeviceProvider.h).
std::shared_ptr<AudioServer> makeDefaultAudioServer();

}  // namespace ca
