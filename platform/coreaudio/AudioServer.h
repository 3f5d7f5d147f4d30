// The simulated audio server: the system object (device list, default and alert output,
// UID look-up), the table of devices that providers publish (simulated hardware, and the
// devices of the audio-server plug-ins in its plug-in folder), the property listeners with
// their notification thread, and the clients and IO of the devices that carry audio.
//
// Device ids are never reused: a device published again (after a restart, or plugged in
// again) gets a new id. The default and alert outputs are remembered by UID, so they come
// back to a device that returns; while it is absent the first device with output channels
// stands in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/coreaudio/AudioDeviceObject.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/DeviceProvider.h"

namespace ca {

class AudioServer final : public PropertyChangeSink {
public:
    // A server without devices or providers. Its last owner may let go of it anywhere, even
    // inside one of its own listener calls.
    static std::shared_ptr<AudioServer> create();
    ~AudioServer() override;
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    // The server the audio object API of this process talks to. Made on first use from the
    // simulated hardware configuration (HardwareConfiguration.h) unless one was installed.
    static std::shared_ptr<AudioServer> current();
    // Installs the process's server; null brings back the one made on first use.
    static void setCurrent(std::shared_ptr<AudioServer> server);

    // MARK: providers and devices

    // Keeps the provider and starts it at once.
    void addProvider(std::shared_ptr<DeviceProvider> provider);
    // Publishes devices after the present ones, in order, with one device-list notification.
    // A device whose UID is already published is refused: its id comes back as 0.
    std::vector<AudioObjectID> addDevices(const std::vector<std::shared_ptr<AudioDeviceObject>>& devices);
    // Drops devices with one device-list notification; unknown ids are ignored. Listeners on
    // the dropped devices are removed.
    void removeDevices(const std::vector<AudioObjectID>& ids);
    void propertiesChanged(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses) override;

    // The UIDs the default and alert outputs follow; empty means the first output device.
    void setDefaultOutputUID(std::string uid);
    void setSystemOutputUID(std::string uid);

    // MARK: the audio object API (AudioObject.h forwards here)

    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address);
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable);
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 const PropertyValue* qualifier, UInt32& size);
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             const PropertyValue* qualifier, PropertyValue& data);
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             const PropertyValue* qualifier, const PropertyValue& data);
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 AudioObjectPropertyListenerProc proc, void* clientData);
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    AudioObjectPropertyListenerProc proc, void* clientData);
    OSStatus addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                      fnd::DispatchQueue* queue, AudioObjectPropertyListenerBlock block);
    OSStatus removePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         fnd::DispatchQueue* queue, const AudioObjectPropertyListenerBlock& block);

    // MARK: clients and IO
    // A small client side of the devices that carry audio (those of plug-ins): a client joins
    // a device with its process id and bundle id, then starts IO to read the device's input
    // side and/or play into its output side. Unknown devices answer kAudioHardwareBadObjectError,
    // devices without audio kAudioHardwareUnsupportedOperationError.
    OSStatus addClient(AudioObjectID device, pid_t pid, const std::string& bundleID, UInt32& clientID);
    OSStatus removeClient(AudioObjectID device, UInt32 clientID);
    OSStatus startIO(AudioObjectID device, UInt32 clientID, bool reads, bool plays, IOProc proc = {});
    OSStatus stopIO(AudioObjectID device, UInt32 clientID);
    // Runs one IO cycle of the device's running clients on the calling thread.
    OSStatus runIOCycle(AudioObjectID device);

    // MARK: test controls

    // Drops every device (one notification), stops and restarts every provider, which
    // publish their devices again under new ids. Listeners on the system object stay.
    void restart();
    // Returns when every notification made before the call has been delivered: listener
    // functions and queue-less blocks have returned, blocks for a queue are on that queue.
    void flushNotifications();

    enum Access : unsigned { Read = 1, Write = 2, ReadWrite = 3 };
    // Makes calls for the selector (on one object, or on any when object is 0) answer the
    // status: reads (size, data, settable) and/or writes. Has-property calls are unaffected.
    void injectFailure(AudioObjectPropertySelector selector, OSStatus status, Access access = ReadWrite,
                       AudioObjectID object = kAudioObjectUnknown);
    void clearInjectedFailures();

    // Property calls (has, settable, size, read, write) that reached the server.
    std::size_t callCount(AudioObjectPropertySelector selector) const;
    std::size_t totalCallCount() const;
    void resetCallCounts();

    // Listener functions and blocks registered on the object, so tests can tell that none
    // was left behind.
    std::size_t listenerCount(AudioObjectID object) const;

private:
    AudioServer();

    struct Listener;
    struct DeviceEntry {
        std::string uid;
        std::shared_ptr<AudioDeviceObject> device;
    };
    // One notification: the listeners it concerns, each with its matching addresses, chosen
    // when the change is made so that a listener added later does not hear of it.
    struct Batch {
        AudioObjectID object;
        std::vector<std::pair<std::shared_ptr<Listener>, std::vector<AudioObjectPropertyAddress>>> calls;
    };
    struct InjectedFailure {
        AudioObjectPropertySelector selector;
        OSStatus status;
        Access access;
        AudioObjectID object;
    };

    // What a property call starts with, found under one lock: an injected failure (checked
    // for calls with an access), else the device's object (none for the system object).
    struct Call {
        std::optional<OSStatus> failure;
        std::shared_ptr<AudioDeviceObject> device;
    };
    Call beginCall(AudioObjectID object, AudioObjectPropertySelector selector, std::optional<Access> access);
    std::shared_ptr<AudioDeviceObject> device(AudioObjectID id) const;
    bool objectExistsLocked(AudioObjectID id) const;  // caller holds mutex_

    OSStatus getSystemProperty(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                               PropertyValue& data) const;
    OSStatus setDefaultDevice(AudioObjectPropertySelector selector, const PropertyValue& data);
    // Works out the default and alert outputs again; adds the addresses that changed.
    void updateDefaults(std::vector<AudioObjectPropertyAddress>& changed);
    // The output a default follows: the device with the wanted UID when it has output
    // channels, else the first device that has them.
    AudioObjectID chooseOutput(const std::string& wanted) const;
    // Stores a remembered default or alert output UID and reports what that changes.
    void rememberOutputUID(std::string& slot, std::string uid);
    void dropDevices(const std::vector<AudioObjectID>& ids);

    OSStatus addListener(std::shared_ptr<Listener> listener);
    OSStatus removeListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                            AudioObjectPropertyListenerProc proc, void* clientData,
                            const AudioObjectPropertyListenerBlock* block, fnd::DispatchQueue* queue);
    void enqueue(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses);
    void deliverNotifications();

    // Serialises changes of the device table and the defaults, which ask devices for data
    // without holding mutex_.
    std::mutex controlMutex_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // Keyed by id: ids only grow, so the map's order is the order devices were published in.
    std::map<AudioObjectID, DeviceEntry> devices_;
    std::unordered_map<std::string, AudioObjectID> idsByUID_;  // devices with a UID
    std::unordered_map<const AudioDeviceObject*, AudioObjectID> idsByObject_;
    AudioObjectID nextID_ = kAudioObjectSystemObject + 1;
    std::string defaultOutputUID_;
    std::string systemOutputUID_;
    AudioObjectID defaultOutput_ = kAudioObjectUnknown;
    AudioObjectID systemOutput_ = kAudioObjectUnknown;
    std::vector<std::shared_ptr<DeviceProvider>> providers_;
    // By object, each in the order added, so a change walks only its own object's listeners.
    std::unordered_map<AudioObjectID, std::vector<std::shared_ptr<Listener>>> listeners_;
    std::vector<InjectedFailure> failures_;
    std::map<AudioObjectPropertySelector, std::size_t> callCounts_;

    std::deque<Batch> pending_;
    std::uint64_t enqueued_ = 0;
    std::uint64_t delivered_ = 0;
    const Listener* calling_ = nullptr;  // the listener the notification thread is running
    bool stopping_ = false;
    std::thread notifier_;
};

// Test seam: installs a server as the process's current one for a scope.
class ScopedAudioServer {
public:
    explicit ScopedAudioServer(std::shared_ptr<AudioServer> server);
    ~ScopedAudioServer();
    ScopedAudioServer(const ScopedAudioServer&) = delete;
    ScopedAudioServer& operator=(const ScopedAudioServer&) = delete;

private:
    std::shared_ptr<AudioServer> previous_;
};

}  // namespace ca
