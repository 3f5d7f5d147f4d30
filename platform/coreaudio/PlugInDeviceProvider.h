// The audio-server plug-ins of the simulated server. At every start (the server's first and
// each restart) the bundles named *.driver in the plug-in folder are loaded with the plug-in
// host, initialised with their storage in the server's settings file (the entry "Plug-In."
// followed by the bundle identifier, see audioServerSettingsPath), and the devices each one
// lists are published after the hardware's.
//
// A plug-in's code stays loaded for the life of the process and keeps the host it was
// initialised with, so a stopped plug-in's host is retired rather than destroyed: its clients
// are removed and the server no longer hears from it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioObjectTypes.h"
#include "platform/coreaudio/DeviceProvider.h"

namespace ca {

// The nominal rate each plug-in device last took, kept in the server's settings file (the entry
// "Device Rates", by device UID). Every process has a server of its own here: this is how the
// engine's process follows a rate the application set, as it would on one shared server.
void recordDeviceRate(const std::string& uid, Float64 rate);
std::optional<Float64> recordedDeviceRate(const std::string& uid);

// <Library>/Audio/Plug-Ins/HAL: where the simulated server looks for plug-ins.
std::filesystem::path audioServerPlugInFolder();

class PlugInDeviceProvider final : public DeviceProvider {
public:
    // Frames per IO cycle of the plug-ins' devices.
    static constexpr std::uint32_t kBufferFrames = 512;

    // An empty folder stands for audioServerPlugInFolder() as it is at each start.
    explicit PlugInDeviceProvider(std::filesystem::path folder = {});
    ~PlugInDeviceProvider() override;

    void start(AudioServer& server) override;
    void stop() override;

    // One line for each bundle of the last start that could not be loaded.
    std::vector<std::string> loadErrors() const;

private:
    struct PlugIn;
    std::shared_ptr<PlugIn> load(const std::filesystem::path& bundle, std::string& error) const;

    // Held across calls into the server, which never calls back into this object from them.
    mutable std::mutex m_;
    const std::filesystem::path folder_;
    std::vector<std::shared_ptr<PlugIn>> plugIns_;
    std::vector<std::string> errors_;
};

}  // namespace ca
