// Keeps the simulated hardware in step with its configuration file while the server runs, so
// a person plugs devices in and out by editing the file: a device added is plugged in, one
// removed is unplugged, one renamed reports its new name, one changed otherwise is unplugged
// and plugged in again. A file that cannot be used leaves the devices as they are.
//
// The file's folder is watched (inotify), so both an edit in place and an atomic replace are
// seen. Writes that come close together are read once, after they settle.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/coreaudio/DeviceProvider.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/foundation/FileWatcher.h"

namespace ca {

class SimulatedHardware;

// A provider of no devices of its own: it changes those of the hardware it follows.
class HardwareFileWatcher final : public DeviceProvider, public std::enable_shared_from_this<HardwareFileWatcher> {
public:
    // How long the file must stay unchanged before it is read, in seconds.
    static constexpr double kSettleSeconds = 0.2;

    // `applied` is the configuration the hardware was made from.
    HardwareFileWatcher(std::filesystem::path file, std::shared_ptr<SimulatedHardware> hardware,
                        HardwareConfiguration applied);
    ~HardwareFileWatcher() override;
    HardwareFileWatcher(const HardwareFileWatcher&) = delete;
    HardwareFileWatcher& operator=(const HardwareFileWatcher&) = delete;

    // Starts watching the file's folder (once).
    void start(AudioServer& server) override;
    void stop() override {}

    // The file changed: it is read once no further change came for kSettleSeconds. Main queue.
    void fileChanged();

private:
    void reload();
    void apply(const HardwareConfiguration& next);

    const std::filesystem::path file_;
    const std::shared_ptr<SimulatedHardware> hardware_;
    HardwareConfiguration applied_;  // main queue
    unsigned generation_ = 0;        // main queue: the latest change, so only its timer reads
    std::unique_ptr<fnd::FileWatcher> watcher_;  // destroyed first: its thread ends before the rest goes
};

}  // namespace ca
