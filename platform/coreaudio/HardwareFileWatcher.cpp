#include "platform/coreaudio/HardwareFileWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/coreaudio/SimulatedHardware.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace ca {

namespace {

const DeviceDescription* findDevice(const HardwareConfiguration& c, const std::string& uid) {
    auto it = std::find_if(c.devices.begin(), c.devices.end(), [&](const auto& d) { return d.uid == uid; });
    return it == c.devices.end() ? nullptr : &*it;
}

bool sameApartFromNames(DeviceDescription a, const DeviceDescription& b) {
    a.manufacturer = b.manufacturer;
    a.name = b.name;
    return a == b;
}

}  // namespace

HardwareFileWatcher::HardwareFileWatcher(std::filesystem::path file, std::shared_ptr<SimulatedHardware> hardware,
                                         HardwareConfiguration applied)
    : file_(std::move(file)), hardware_(std::move(hardware)), applied_(std::move(applied)) {}

HardwareFileWatcher::~HardwareFileWatcher() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFD_, &one, sizeof one);
        watcher_.join();
    }
    if (inotifyFD_ >= 0) ::close(inotifyFD_);
    if (wakeFD_ >= 0) ::close(wakeFD_);
}

void HardwareFileWatcher::start(AudioServer&) {
    if (inotifyFD_ >= 0) return;
    const auto folder = file_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    inotifyFD_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFD_ = ::eventfd(0, EFD_CLOEXEC);
    constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
    if (inotifyFD_ < 0 || wakeFD_ < 0 || ::inotify_add_watch(inotifyFD_, folder.c_str(), kChanges) < 0) {
        fnd::systemLog("Simulated audio hardware: " + folder.string() + " cannot be watched (" +
                       std::strerror(errno) + "); changes of the file are not followed");
        return;
    }
    watcher_ = std::thread([this, fd = inotifyFD_] { watch(fd); });
}

void HardwareFileWatcher::watch(int inotifyFD) {
    const std::string name = file_.filename().string();
    std::weak_ptr<HardwareFileWatcher> weak = weak_from_this();
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds{{{inotifyFD, POLLIN, 0}, {wakeFD_, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        bool ours = false;
        ssize_t length = 0;
        while ((length = ::read(inotifyFD, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0 && name == event->name) ours = true;
                // A lost event may have been ours.
                if ((event->mask & IN_Q_OVERFLOW) != 0) ours = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (ours) {
            fnd::DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->fileChanged();
            });
        }
    }
}

void HardwareFileWatcher::fileChanged() {
    const unsigned generation = ++generation_;
    std::weak_ptr<HardwareFileWatcher> weak = weak_from_this();
    fnd::DispatchQueue::main().asyncAfter(kSettleSeconds, [weak, generation] {
        auto self = weak.lock();
        if (self && self->generation_ == generation) self->reload();
    });
}

void HardwareFileWatcher::reload() {
    std::string error;
    auto next = HardwareConfiguration::read(file_, error);
    if (!next) {
        HardwareConfiguration::logUnusable(file_, error);
        return;
    }
    apply(*next);
}

void HardwareFileWatcher::apply(const HardwareConfiguration& next) {
    std::vector<std::string> unplugged;
    std::set<std::string> replaced;
    for (const auto& before : applied_.devices) {
        const DeviceDescription* after = findDevice(next, before.uid);
        if (after == nullptr) {
            unplugged.push_back(before.uid);
        } else if (!sameApartFromNames(before, *after)) {
            unplugged.push_back(before.uid);
            replaced.insert(before.uid);
        } else if (before.manufacturer != after->manufacturer || before.name != after->name) {
            if (auto device = hardware_->device(before.uid)) device->setNames(after->manufacturer, after->name);
        }
    }
    if (!unplugged.empty()) hardware_->removeDevices(unplugged);

    std::vector<DeviceDescription> plugged;
    for (const auto& d : next.devices) {
        const bool arrives = replaced.count(d.uid) != 0 || findDevice(applied_, d.uid) == nullptr;
        // A device plugged in meanwhile by other means stays as it is.
        if (arrives && !hardware_->device(d.uid)) plugged.push_back(d);
    }
    if (!plugged.empty()) hardware_->addDevices(plugged);
    applied_ = next;
}

}  // namespace ca
