/*
 * Keeps the list of simulated devices, with an index by UID, and publishes them on whichever
 * server is running. The list outlives a stop: devices lose their ids but stay, and the next start
 * publishes them again. Devices can be added or removed in either state, and the server is told
 * only while there is one. The mutex is held across those calls into the server.
 */
#include "platform/coreaudio/SimulatedHardware.h"

#include <string_view>
#include <unordered_set>

#include "platform/coreaudio/AudioServer.h"

namespace ca {

SimulatedHardware::SimulatedHardware(const std::vector<DeviceDescription>& devices) {
    devices_.reserve(devices.size());
    byUID_.reserve(devices.size());
    for (const auto& d : devices) {
        // Entries with an empty or repeated UID are skipped here, the first of a UID winning,
        // whereas addDevices() refuses the whole batch.
        if (d.uid.empty() || byUID_.contains(d.uid)) continue;
        devices_.push_back({d.uid, std::make_shared<SimulatedDevice>(d)});
        byUID_.emplace(d.uid, devices_.back().device);
    }
}

void SimulatedHardware::start(AudioServer& server) {
    std::lock_guard lock(m_);
    server_ = &server;
    std::vector<std::shared_ptr<AudioDeviceObject>> objects;
    for (const auto& e : devices_) objects.push_back(e.device);
    const auto ids = server.addDevices(objects);
    // Ids are matched to devices by position, so the server must answer one for each object, in
    // order.
    for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i].id = ids[i];
}

void SimulatedHardware::stop() {
    std::lock_guard lock(m_);
    server_ = nullptr;
    for (auto& e : devices_) e.id = kAudioObjectUnknown;
}

bool SimulatedHardware::addDevices(const std::vector<DeviceDescription>& devices) {
    std::lock_guard lock(m_);
    std::unordered_set<std::string_view> adding;
    for (const auto& d : devices) {
        // The whole batch is checked before anything is stored: for UIDs a, b, a the third fails
        // and none is added.
        if (d.uid.empty() || byUID_.contains(d.uid) || !adding.insert(d.uid).second) return false;
    }
    const std::size_t first = devices_.size();
    std::vector<std::shared_ptr<AudioDeviceObject>> objects;
    for (const auto& d : devices) {
        devices_.push_back({d.uid, std::make_shared<SimulatedDevice>(d)});
        byUID_.emplace(d.uid, devices_.back().device);
        objects.push_back(devices_.back().device);
    }
    if (server_ != nullptr) {
        const auto ids = server_->addDevices(objects);
        for (std::size_t i = 0; i < ids.size(); ++i) devices_[first + i].id = ids[i];
    }
    return true;
}

void SimulatedHardware::removeDevices(const std::vector<std::string>& uids) {
    std::lock_guard lock(m_);
    const std::unordered_set<std::string_view> removing(uids.begin(), uids.end());
    std::vector<AudioObjectID> ids;
    std::erase_if(devices_, [&](const Entry& e) {
        if (!removing.contains(e.uid)) return false;
        // A device that was never published, or was stopped, has no id and is simply forgotten.
        if (e.id != kAudioObjectUnknown) ids.push_back(e.id);
        byUID_.erase(e.uid);
        return true;
    });
    if (server_ != nullptr && !ids.empty()) server_->removeDevices(ids);
}

std::shared_ptr<SimulatedDevice> SimulatedHardware::device(const std::string& uid) const {
    std::lock_guard lock(m_);
    const auto it = byUID_.find(uid);
    return it == byUID_.end() ? nullptr : it->second;
}

bool SimulatedHardware::setDataSource(const std::string& uid, UInt32 dataSource) {
    // device() has released the mutex on return, so the change is reported without holding it.
    auto d = device(uid);
    if (!d) return false;
    d->setDataSource(dataSource);
    return true;
}

}  // namespace ca
