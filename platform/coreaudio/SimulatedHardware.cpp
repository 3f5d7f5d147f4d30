#include "platform/coreaudio/SimulatedHardware.h"

#include <algorithm>
#include <set>

#include "platform/coreaudio/AudioServer.h"

namespace ca {

SimulatedHardware::SimulatedHardware(const std::vector<DeviceDescription>& devices) {
    std::set<std::string> seen;
    for (const auto& d : devices) {
        if (d.uid.empty() || !seen.insert(d.uid).second) continue;
        devices_.push_back({d.uid, std::make_shared<SimulatedDevice>(d)});
    }
}

void SimulatedHardware::start(AudioServer& server) {
    std::lock_guard lock(m_);
    server_ = &server;
    std::vector<std::shared_ptr<AudioDeviceObject>> objects;
    for (const auto& e : devices_) objects.push_back(e.device);
    const auto ids = server.addDevices(objects);
    for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i].id = ids[i];
}

void SimulatedHardware::stop() {
    std::lock_guard lock(m_);
    server_ = nullptr;
    for (auto& e : devices_) e.id = kAudioObjectUnknown;
}

bool SimulatedHardware::addDevices(const std::vector<DeviceDescription>& devices) {
    std::lock_guard lock(m_);
    std::set<std::string> uids;
    for (const auto& e : devices_) uids.insert(e.uid);
    for (const auto& d : devices) {
        if (d.uid.empty() || !uids.insert(d.uid).second) return false;
    }
    const std::size_t first = devices_.size();
    std::vector<std::shared_ptr<AudioDeviceObject>> objects;
    for (const auto& d : devices) {
        devices_.push_back({d.uid, std::make_shared<SimulatedDevice>(d)});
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
    std::vector<AudioObjectID> ids;
    std::erase_if(devices_, [&](const Entry& e) {
        if (std::find(uids.begin(), uids.end(), e.uid) == uids.end()) return false;
        if (e.id != kAudioObjectUnknown) ids.push_back(e.id);
        return true;
    });
    if (server_ != nullptr && !ids.empty()) server_->removeDevices(ids);
}

std::shared_ptr<SimulatedDevice> SimulatedHardware::device(const std::string& uid) const {
    std::lock_guard lock(m_);
    for (const auto& e : devices_) {
        if (e.uid == uid) return e.device;
    }
    return nullptr;
}

bool SimulatedHardware::setDataSource(const std::string& uid, UInt32 dataSource) {
    auto d = device(uid);
    if (!d) return false;
    d->setDataSource(dataSource);
    return true;
}

}  // namespace ca
