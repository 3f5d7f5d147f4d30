// Follows the rate of the engine's virtual device as the simulated audio server records it (see
// ca::recordDeviceRate): each rate that differs from the one seen before is handed to the
// callback, on the watcher's own thread. The rate recorded when it starts is only taken as the
// one seen. Stops when the returned watcher is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/FileWatcher.h"

namespace engine {

// None when the settings file's folder cannot be watched (the reason is logged).
std::unique_ptr<fnd::FileWatcher> watchDeviceRate(std::string uid, std::function<void(double rate)> callback);

}  // namespace engine
