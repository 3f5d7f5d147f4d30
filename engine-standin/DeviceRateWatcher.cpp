/*
 * Turns changes of the settings file into callbacks for one device's rate, by reading the rate
 * again on each notification and comparing it with the last one kept in the watcher's closure.
 */
#include "engine-standin/DeviceRateWatcher.h"

#include <optional>
#include <utility>

#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/foundation/Log.h"

namespace engine {

std::unique_ptr<fnd::FileWatcher> watchDeviceRate(std::string uid, std::function<void(double rate)> callback) {
    const auto file = ca::audioServerSettingsPath();
    std::optional<double> seen = ca::recordedDeviceRate(uid);
    std::string error;
    auto watcher = fnd::FileWatcher::start(
        file,
        [uid = std::move(uid), callback = std::move(callback), seen]() mutable {
            const auto rate = ca::recordedDeviceRate(uid);
            // The file can change for other reasons, and a missing rate leaves the last one in
            // place: 48000, none, 48000 calls nothing.
            if (!rate || rate == seen) return;
            seen = rate;
            callback(*rate);
        },
        error);
    if (!watcher) fnd::systemLog("engine: the device rate is not followed: " + file.parent_path().string() + ": " + error);
    return watcher;
}

}  // namespace engine
