/*
 * Turns inotify events on a folder into callbacks about one file in it. start() fills a State and
 * adds the watch before launching the thread, which loops in run(): poll, drain, call back.
 * Destroying the watcher wakes that thread through the second descriptor and waits for it, so a
 * callback in progress finishes first.
 */
#include "platform/foundation/FileWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace fnd {

struct FileWatcher::State {
    std::string name;
    Callback changed;
    int inotify = -1;
    int stop = -1;  // written once to end the thread
    std::thread thread;

    // Joins before closing, since the thread uses both descriptors until it returns. After a
    // failed start() there is no thread, and only descriptors that were opened are closed.
    ~State() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop, &one, sizeof one);
            thread.join();
        }
        if (inotify >= 0) ::close(inotify);
        if (stop >= 0) ::close(stop);
    }

    // Whether any event read now names the file or says events were lost. Reads until the
    // (non-blocking) descriptor is empty, so one wake-up answers a burst of events once.
    bool drain() const {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        bool ours = false;
        ssize_t length = 0;
        while ((length = ::read(inotify, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // len counts the null padding after the name, so the comparison goes by the
                // terminator, not by len.
                if ((event->len > 0 && name == event->name) || (event->mask & IN_Q_OVERFLOW) != 0) ours = true;
                // Records vary in size: a 16-byte header with len 16 moves on by 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return ours;
    }

    void run() {
        for (;;) {
            std::array<pollfd, 2> fds{{{inotify, POLLIN, 0}, {stop, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before draining, so events that arrive together with the stop bring no
            // further callback.
            if (fds[1].revents != 0) return;
            if (drain()) changed();
        }
    }
};

FileWatcher::FileWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

FileWatcher::~FileWatcher() = default;

std::unique_ptr<FileWatcher> FileWatcher::start(const std::filesystem::path& file, Callback changed, std::string& error) {
    auto state = std::make_unique<State>();
    state->name = file.filename().string();
    state->changed = std::move(changed);
    state->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state->stop = ::eventfd(0, EFD_CLOEXEC);
    constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
    if (state->inotify < 0 || state->stop < 0 ||
        ::inotify_add_watch(state->inotify, file.parent_path().c_str(), kChanges) < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Moving the unique_ptr below leaves the State at the same address, so the thread's pointer
    // stays valid.
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(state)));
}

}  // namespace fnd
