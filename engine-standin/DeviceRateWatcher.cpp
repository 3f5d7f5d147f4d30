#include "engine-standin/DeviceRateWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/foundation/Log.h"

namespace engine {

struct DeviceRateWatcher::State {
    std::string uid;
    Callback callback;
    int inotify = -1;
    int stop = -1;
    std::optional<double> seen;
    std::thread thread;

    ~State() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop, &one, sizeof one);
            thread.join();
        }
        if (inotify >= 0) ::close(inotify);
        if (stop >= 0) ::close(stop);
    }

    void run() {
        // The file is replaced by a rename at every write: the folder is what is watched.
        const std::string fileName = ca::audioServerSettingsPath().filename().string();
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t n = ::read(inotify, buffer, sizeof buffer);
            if (n <= 0) continue;
            bool touched = false;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && fileName == event->name) touched = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!touched) continue;
            const auto rate = ca::recordedDeviceRate(uid);
            if (!rate || rate == seen) continue;
            seen = rate;
            callback(*rate);
        }
    }
};

DeviceRateWatcher::DeviceRateWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

DeviceRateWatcher::~DeviceRateWatcher() = default;

std::unique_ptr<DeviceRateWatcher> DeviceRateWatcher::start(std::string uid, Callback callback) {
    auto state = std::make_unique<State>();
    state->uid = std::move(uid);
    state->callback = std::move(callback);
    state->inotify = ::inotify_init1(IN_CLOEXEC);
    state->stop = ::eventfd(0, EFD_CLOEXEC);
    const auto folder = ca::audioServerSettingsPath().parent_path();
    if (state->inotify < 0 || state->stop < 0 ||
        ::inotify_add_watch(state->inotify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        fnd::systemLog("engine: the device rate is not followed: " + folder.string() + ": " + std::strerror(errno));
        return nullptr;
    }
    state->seen = ca::recordedDeviceRate(state->uid);
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<DeviceRateWatcher>(new DeviceRateWatcher(std::move(state)));
}

}  // namespace engine
