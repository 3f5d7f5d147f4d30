/*
 * Passes a device's property changes to the server's sink while attached, and gives devices
 * without audio a refusal for each client and IO call.
 */
#include "platform/coreaudio/AudioDeviceObject.h"

namespace ca {

void PropertyChangeReporter::attach(AudioObjectID id, PropertyChangeSink& sink) {
    std::lock_guard lock(m_);
    id_ = id;
    sink_ = &sink;
}

void PropertyChangeReporter::detach() {
    std::lock_guard lock(m_);
    id_ = kAudioObjectUnknown;
    sink_ = nullptr;
}

void PropertyChangeReporter::report(std::vector<AudioObjectPropertyAddress> addresses) {
    if (addresses.empty()) return;
    std::lock_guard lock(m_);
    // The sink runs with m_ held, which is what makes detach() wait for it. It must therefore not
    // call attach, detach or report on this reporter, or it would deadlock.
    if (sink_ != nullptr) sink_->propertiesChanged(id_, std::move(addresses));
}

// A refusal leaves the client id untouched.
OSStatus AudioDeviceObject::addClient(pid_t, const std::string&, UInt32&) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus AudioDeviceObject::removeClient(UInt32) { return kAudioHardwareUnsupportedOperationError; }

OSStatus AudioDeviceObject::startIO(UInt32, bool, bool, IOProc) { return kAudioHardwareUnsupportedOperationError; }

OSStatus AudioDeviceObject::stopIO(UInt32) { return kAudioHardwareUnsupportedOperationError; }

OSStatus AudioDeviceObject::runIOCycle() { return kAudioHardwareUnsupportedOperationError; }

}  // namespace ca
