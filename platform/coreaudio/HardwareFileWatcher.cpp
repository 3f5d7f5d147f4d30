/*
 * Turns edits of the configuration file into devices unplugged, plugged in or renamed on the
 * running hardware. The watcher's callback hops to the main queue, where a settle timer is
 * started, the file is read, and the result is compared with the configuration applied last.
 * Everything after the hop runs on that queue, so the state it uses has no lock. Callbacks hold
 * weak pointers, so a pending one does nothing once the object is gone.
 */
#include "platform/coreaudio/HardwareFileWatcher.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/coreaudio/SimulatedHardware.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace ca {

namespace {

// A configuration's devices by UID (UIDs are unique in a configuration that was read).
std::unordered_map<std::string_view, const DeviceDescription*> byUID(const HardwareConfiguration& c) {
    // The keys and pointers refer into `c`, which must outlive the map and stay unchanged.
    std::unordered_map<std::string_view, const DeviceDescription*> devices;
    devices.reserve(c.devices.size());
    for (const auto& d : c.devices) devices.emplace(d.uid, &d);
    return devices;
}

// `a` is a copy, so its names can be overwritten before the whole descriptions are compared.
bool sameApartFromNames(DeviceDescription a, const DeviceDescription& b) {
    a.manufacturer = b.manufacturer;
    a.name = b.name;
    return a == b;
}

}  // namespace

HardwareFileWatcher::HardwareFileWatcher(std::filesystem::path file, std::shared_ptr<SimulatedHardware> hardware,
                                         HardwareConfiguration applied)
    : file_(std::move(file)), hardware_(std::move(hardware)), applied_(std::move(applied)) {}

HardwareFileWatcher::~HardwareFileWatcher() = default;

void HardwareFileWatcher::start(AudioServer&) {
    // After a failed start watcher_ is still null, so a later call tries again.
    if (watcher_) return;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string error;
    watcher_ = fnd::FileWatcher::start(
        file_,
        [weak = weak_from_this()] {
            fnd::DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->fileChanged();
            });
        },
        error);
    if (!watcher_) {
        fnd::systemLog("Simulated audio hardware: " + file_.parent_path().string() + " cannot be watched (" + error +
                       "); changes of the file are not followed");
    }
}

void HardwareFileWatcher::fileChanged() {
    // Changes at 0 and 0.1 s take generations 1 and 2: the timer at 0.2 s finds 2 and does
    // nothing, the one at 0.3 s reads.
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
    const auto nextDevices = byUID(next);
    const auto appliedDevices = byUID(applied_);
    std::vector<std::string> unplugged;
    std::unordered_set<std::string_view> replaced;
    for (const auto& before : applied_.devices) {
        const auto found = nextDevices.find(before.uid);
        const DeviceDescription* after = found == nextDevices.end() ? nullptr : found->second;
        if (after == nullptr) {
            unplugged.push_back(before.uid);
        } else if (!sameApartFromNames(before, *after)) {
            unplugged.push_back(before.uid);
            replaced.insert(before.uid);
        } else if (before.manufacturer != after->manufacturer || before.name != after->name) {
            if (auto device = hardware_->device(before.uid)) device->setNames(after->manufacturer, after->name);
        }
    }
    // Removal comes first: a replaced device keeps its UID, and the lookup below would otherwise
    // find the old one and skip the new.
    if (!unplugged.empty()) hardware_->removeDevices(unplugged);

    std::vector<DeviceDescription> plugged;
    for (const auto& d : next.devices) {
        // With A and B applied and a changed B and a new C in the file, A only leaves, B leaves
        // and arrives, C arrives.
        const bool arrives = replaced.contains(d.uid) || !appliedDevices.contains(d.uid);
        // A device plugged in meanwhile by other means stays as it is.
        if (arrives && !hardware_->device(d.uid)) plugged.push_back(d);
    }
    if (!plugged.empty()) hardware_->addDevices(plugged);
    applied_ = next;  // last: the views above point into the configuration applied before
}

}  // namespace ca
