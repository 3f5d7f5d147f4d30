// Follows the rate of the engine's virtual device as the simulated audio server records it (see
// ca::recordDeviceRate): each rate that differs from the one seen before is handed to the
// callback, on the watcher's own thread. The rate recorded when it starts is only taken as the
// one seen. Stops when destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

class DeviceRateWatcher {
public:
    using Callback = std::function<void(double rate)>;
    // None when the settings file's folder cannot be watched (the reason is logged).
    static std::unique_ptr<DeviceRateWatcher> start(std::string uid, Callback callback);
    ~DeviceRateWatcher();
    DeviceRateWatcher(const DeviceRateWatcher&) = delete;
    DeviceRateWatcher& operator=(const DeviceRateWatcher&) = delete;

private:
    struct State;
    explicit DeviceRateWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace engine
