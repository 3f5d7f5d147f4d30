/*
 * Keeps a table of audio devices and answers property, client and IO calls by object id: device
 * calls are forwarded to the device object, while the system object's properties are answered
 * here. Property calls pass through beginCall(), which counts them and lets an injected failure
 * answer first. Device table changes and the choice of default outputs run under controlMutex_,
 * with mutex_ taken inside it for short stretches, so the lock order is controlMutex_ first.
 * Changes become batches in enqueue(), and one notification thread delivers them. Device, provider
 * and listener code is called without mutex_ held, since it may call back into the server.
 */
#include "platform/coreaudio/AudioServer.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/coreaudio/DefaultAudioServer.h"

namespace ca {

// One registration. Either proc with clientData is set or block with an optional queue, never
// both. It is shared between the table, undelivered batches and queued blocks, so it outlives its
// removal for as long as one of them still refers to it.
struct AudioServer::Listener {
    AudioObjectID object = kAudioObjectUnknown;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc = nullptr;
    void* clientData = nullptr;
    AudioObjectPropertyListenerBlock block;
    // Null means the block runs directly on the server's notification thread.
    fnd::DispatchQueue* queue = nullptr;
    // Cleared on removal; a delivery already on its way checks it before calling.
    std::atomic<bool> active{true};
};

namespace {

// An installed server takes precedence, but the one made on first use is kept beside it, so
// uninstalling brings back that same default server with its devices and listeners.
struct CurrentServer {
    std::mutex m;
    std::shared_ptr<AudioServer> installed;
    std::shared_ptr<AudioServer> madeOnFirstUse;
};

CurrentServer& currentServer() {
    static auto* c = new CurrentServer;  // never destroyed: listener threads may still call in at exit
    return *c;
}

// The wildcard counts on either side, so a change reported with a wildcard also reaches listeners
// registered for one specific value.
bool matches(UInt32 a, UInt32 b, UInt32 wildcard) { return a == b || a == wildcard || b == wildcard; }

// All three parts have to match. A listener on ('dev#', '****', 0) hears a change of ('dev#',
// 'glob', 0), but not one of ('dOut', 'glob', 0).
bool addressMatches(const AudioObjectPropertyAddress& listened, const AudioObjectPropertyAddress& changed) {
    return matches(listened.mSelector, changed.mSelector, kAudioObjectPropertySelectorWildcard) &&
           matches(listened.mScope, changed.mScope, kAudioObjectPropertyScopeWildcard) &&
           matches(listened.mElement, changed.mElement, kAudioObjectPropertyElementWildcard);
}

AudioObjectPropertyAddress systemAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

bool isSystemSelector(AudioObjectPropertySelector s) {
    return s == kAudioHardwarePropertyDevices || s == kAudioHardwarePropertyDefaultOutputDevice ||
           s == kAudioHardwarePropertyDefaultSystemOutputDevice || s == kAudioHardwarePropertyTranslateUIDToDevice;
}

// Decides whether a device can serve as a default output. A failed read or data of another type
// counts as no output. Buffers of 0 and 2 channels qualify; an empty list or only 0-channel
// buffers do not. Call it without mutex_ held, since it runs device code.
bool hasOutputChannels(const AudioDeviceObject& device) {
    PropertyValue value;
    const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput,
                                             kAudioObjectPropertyElementMain};
    if (device.getPropertyData(address, nullptr, value) != kAudioHardwareNoError) return false;
    const auto* list = std::get_if<AudioBufferList>(&value);
    if (list == nullptr) return false;
    return std::any_of(list->mBuffers.begin(), list->mBuffers.end(),
                       [](const AudioBuffer& b) { return b.mNumberChannels > 0; });
}

// An empty result stands for a failed read, data of another type or a UID that really is empty;
// addDevices() treats them alike.
std::string deviceUID(const AudioDeviceObject& device) {
    PropertyValue value;
    const AudioObjectPropertyAddress address{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    if (device.getPropertyData(address, nullptr, value) != kAudioHardwareNoError) return {};
    const auto* uid = std::get_if<std::string>(&value);
    return uid != nullptr ? *uid : std::string();
}

}  // namespace

// MARK: the process's server

std::shared_ptr<AudioServer> AudioServer::current() {
    auto& c = currentServer();
    std::lock_guard lock(c.m);
    if (c.installed) return c.installed;
    // Made under the lock so that two threads calling at once get the same server. The mutex is
    // not recursive, so makeDefaultAudioServer() must not call current() or setCurrent() on this
    // thread.
    if (!c.madeOnFirstUse) c.madeOnFirstUse = makeDefaultAudioServer();
    return c.madeOnFirstUse;
}

void AudioServer::setCurrent(std::shared_ptr<AudioServer> server) {
    auto& c = currentServer();
    std::shared_ptr<AudioServer> replaced;
    {
        std::lock_guard lock(c.m);
        replaced = std::exchange(c.installed, std::move(server));
    }
    // The replaced server may be destroyed here, outside the lock: its notification thread
    // may be calling current() right now.
}

// The replaced server moves into previous_, which keeps it alive, so nothing is destroyed while
// the lock is held. Scopes have to end in reverse order: each one restores whatever was installed
// when it began.
ScopedAudioServer::ScopedAudioServer(std::shared_ptr<AudioServer> server) {
    auto& c = currentServer();
    std::lock_guard lock(c.m);
    previous_ = std::exchange(c.installed, std::move(server));
}

// A null previous_ is restored too, and current() then answers with the default server again.
ScopedAudioServer::~ScopedAudioServer() { AudioServer::setCurrent(std::move(previous_)); }

// MARK: life cycle

AudioServer::AudioServer() { notifier_ = std::thread([this] { deliverNotifications(); }); }

// The custom deleter is what allows the last reference to be dropped on any thread, including from
// inside a listener: the destructor joins notifier_, and a thread cannot join itself.
std::shared_ptr<AudioServer> AudioServer::create() {
    return std::shared_ptr<AudioServer>(new AudioServer, [](AudioServer* server) {
        // Released by a listener on the notification thread: that thread cannot wait for
        // itself, so another one ends the server once the listener has returned.
        if (std::this_thread::get_id() == server->notifier_.get_id()) {
            std::thread([server] { delete server; }).detach();
        } else {
            delete server;
        }
    });
}

// The order matters: first no new deliveries, then the join, so that no directly called listener
// is still running, and only then are the devices detached and the providers stopped.
AudioServer::~AudioServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [object, list] : listeners_) {
            // Blocks already handed to a dispatch queue may run after the server is gone. They
            // hold their own reference to the listener and find it inactive.
            for (auto& l : list) l->active = false;
        }
    }
    // Wakes the notification thread, and also threads in flushNotifications(), whose wait ends on
    // stopping_ as well.
    cv_.notify_all();
    notifier_.join();
    std::vector<AudioObjectID> ids;
    for (const auto& [id, entry] : devices_) ids.push_back(id);
    // dropDevices() rather than removeDevices(): with the notification thread gone there is nobody
    // to tell, and new defaults need not be chosen.
    dropDevices(ids);
    for (auto& provider : providers_) provider->stop();
}

void AudioServer::addProvider(std::shared_ptr<DeviceProvider> provider) {
    {
        std::lock_guard lock(mutex_);
        providers_.push_back(provider);
    }
    // Started outside the lock because a provider may add its devices from within start(), and
    // addDevices() takes mutex_ itself.
    provider->start(*this);
}

// Empties the device table, including devices added without a provider, then stops all providers
// before starting any again. nextID_ is not reset, so returning devices get new ids, and listeners
// on the old ids are gone. Listeners on the system object and the remembered output UIDs survive,
// so a device coming back with the same UID becomes the default again.
void AudioServer::restart() {
    std::vector<std::shared_ptr<DeviceProvider>> providers;
    std::vector<AudioObjectID> ids;
    {
        std::lock_guard lock(mutex_);
        providers = providers_;
        for (const auto& [id, entry] : devices_) ids.push_back(id);
    }
    removeDevices(ids);
    for (auto& provider : providers) provider->stop();
    for (auto& provider : providers) provider->start(*this);
}

// MARK: device table

std::vector<AudioObjectID> AudioServer::addDevices(const std::vector<std::shared_ptr<AudioDeviceObject>>& devices) {
    std::lock_guard control(controlMutex_);
    // Stays parallel to the input, with kAudioObjectUnknown for each refused device. If nextID_ is
    // 5, the input {A, null, B} yields {5, 0, 6}.
    std::vector<AudioObjectID> ids;
    std::vector<std::pair<AudioObjectID, std::shared_ptr<AudioDeviceObject>>> added;
    for (const auto& device : devices) {
        // Read before mutex_ is taken, because it calls into the device.
        const std::string uid = device ? deviceUID(*device) : std::string();
        std::lock_guard lock(mutex_);
        // Entries go into the maps inside the loop, so a repeat within the same call is refused as
        // well. Devices without a UID are accepted, but cannot be found by UID or made the default
        // through setDefaultDevice().
        const bool taken = !device || idsByObject_.contains(device.get()) || (!uid.empty() && idsByUID_.contains(uid));
        if (taken) {
            ids.push_back(kAudioObjectUnknown);
            continue;
        }
        const AudioObjectID id = nextID_++;
        devices_.emplace(id, DeviceEntry{uid, device});
        idsByObject_.emplace(device.get(), id);
        if (!uid.empty()) idsByUID_.emplace(uid, id);
        ids.push_back(id);
        added.emplace_back(id, device);
    }
    if (added.empty()) return ids;
    // Attached only after every new device is in the table and mutex_ is free, so a device calling
    // the server from attach() finds its id known.
    for (auto& [id, device] : added) device->attach(id, *this);
    std::vector<AudioObjectPropertyAddress> changed{systemAddress(kAudioHardwarePropertyDevices)};
    // The defaults are settled before the batch is queued, so a listener told about the device
    // list already reads the matching default output. Both changes travel in one batch.
    updateDefaults(changed);
    enqueue(kAudioObjectSystemObject, std::move(changed));
    return ids;
}

void AudioServer::removeDevices(const std::vector<AudioObjectID>& ids) {
    std::lock_guard control(controlMutex_);
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        for (AudioObjectID id : ids) {
            // Unknown ids are tolerated, but if none is known there is no change and so no
            // notification. controlMutex_ keeps other additions and removals out between this
            // check and the drop.
            any = any || devices_.contains(id);
        }
    }
    if (!any) return;
    dropDevices(ids);
    std::vector<AudioObjectPropertyAddress> changed{systemAddress(kAudioHardwarePropertyDevices)};
    updateDefaults(changed);
    enqueue(kAudioObjectSystemObject, std::move(changed));
}

// Removes devices and their listeners from the tables without choosing defaults or notifying;
// removeDevices() adds both. Ids that are unknown or repeated are skipped.
void AudioServer::dropDevices(const std::vector<AudioObjectID>& ids) {
    std::vector<std::shared_ptr<AudioDeviceObject>> dropped;
    {
        std::lock_guard lock(mutex_);
        for (AudioObjectID id : ids) {
            auto it = devices_.find(id);
            if (it == devices_.end()) continue;
            const DeviceEntry& entry = it->second;
            // This reference keeps the device alive until detach() below, which runs without
            // mutex_.
            dropped.push_back(entry.device);
            idsByObject_.erase(entry.device.get());
            if (!entry.uid.empty()) idsByUID_.erase(entry.uid);
            // Erased only after the UID and object lookups, because entry refers into this map
            // node.
            devices_.erase(it);
            if (auto listening = listeners_.find(id); listening != listeners_.end()) {
                for (auto& l : listening->second) l->active = false;
                listeners_.erase(listening);
            }
        }
    }
    for (auto& device : dropped) device->detach();
}

// Any UID is accepted, even that of an absent device; it takes effect once such a device with
// output channels is added. An empty UID leaves the choice to the fallback in chooseOutput(). The
// same holds for setSystemOutputUID().
void AudioServer::setDefaultOutputUID(std::string uid) { rememberOutputUID(defaultOutputUID_, std::move(uid)); }

void AudioServer::setSystemOutputUID(std::string uid) { rememberOutputUID(systemOutputUID_, std::move(uid)); }

// slot is one of the two remembered UID members, which mutex_ guards. The lock is released before
// updateDefaults(), which takes it again.
void AudioServer::rememberOutputUID(std::string& slot, std::string uid) {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(mutex_);
        slot = std::move(uid);
    }
    std::vector<AudioObjectPropertyAddress> changed;
    updateDefaults(changed);
    if (!changed.empty()) enqueue(kAudioObjectSystemObject, std::move(changed));
}

// Chooses both outputs anew and appends an address for each one that really changed, leaving
// earlier entries in place. Callers hold controlMutex_, so the device table stays put between
// choosing and storing. The remembered UIDs are not touched: when the wanted device disappears
// another takes over, and when it returns it is chosen again.
void AudioServer::updateDefaults(std::vector<AudioObjectPropertyAddress>& changed) {
    std::string wantedDefault, wantedSystem;
    {
        std::lock_guard lock(mutex_);
        wantedDefault = defaultOutputUID_;
        wantedSystem = systemOutputUID_;
    }
    const AudioObjectID newDefault = chooseOutput(wantedDefault);
    const AudioObjectID newSystem = chooseOutput(wantedSystem);
    std::lock_guard lock(mutex_);
    if (newDefault != defaultOutput_) {
        defaultOutput_ = newDefault;
        changed.push_back(systemAddress(kAudioHardwarePropertyDefaultOutputDevice));
    }
    if (newSystem != systemOutput_) {
        systemOutput_ = newSystem;
        changed.push_back(systemAddress(kAudioHardwarePropertyDefaultSystemOutputDevice));
    }
}

// Devices are asked for their channels without mutex_ held (a plug-in's device may report a
// change while it answers), so each step takes the lock only to find the next device.
AudioObjectID AudioServer::chooseOutput(const std::string& wanted) const {
    if (!wanted.empty()) {
        std::shared_ptr<AudioDeviceObject> named;
        AudioObjectID id = kAudioObjectUnknown;
        {
            std::lock_guard lock(mutex_);
            if (auto it = idsByUID_.find(wanted); it != idsByUID_.end()) {
                id = it->second;
                // at() cannot fail, because idsByUID_ and devices_ are changed together under
                // mutex_.
                named = devices_.at(id).device;
            }
        }
        if (named && hasOutputChannels(*named)) return id;
    }
    // Fallback: the lowest id with output channels wins. With devices 2 (input only), 4 and 7, the
    // walk looks past 0, finds 2, rejects it, then finds 4 and returns it. Searching by the last
    // id instead of keeping an iterator survives changes to the map while the lock is free.
    for (AudioObjectID after = kAudioObjectUnknown;;) {
        std::shared_ptr<AudioDeviceObject> next;
        {
            std::lock_guard lock(mutex_);
            auto it = devices_.upper_bound(after);
            if (it == devices_.end()) return kAudioObjectUnknown;
            after = it->first;
            next = it->second.device;
        }
        if (hasOutputChannels(*next)) return after;
    }
}

// The returned reference keeps the device alive for the caller even if another thread removes it
// meanwhile. The system object has no entry and gives null.
std::shared_ptr<AudioDeviceObject> AudioServer::device(AudioObjectID id) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.device;
}

// The caller holds mutex_.
bool AudioServer::objectExistsLocked(AudioObjectID id) const {
    return id == kAudioObjectSystemObject || devices_.contains(id);
}

// MARK: test controls

void AudioServer::injectFailure(AudioObjectPropertySelector selector, OSStatus status, Access access,
                                AudioObjectID object) {
    std::lock_guard lock(mutex_);
    failures_.push_back({selector, status, access, object});
}

void AudioServer::clearInjectedFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

AudioServer::Call AudioServer::beginCall(AudioObjectID object, AudioObjectPropertySelector selector,
                                         std::optional<Access> access) {
    // One lock for what a property call first needs: it is counted, a failure injected for it
    // answers instead, and a device's object is found.
    std::lock_guard lock(mutex_);
    // Counted before anything can fail, so calls on unknown objects and calls answered by an
    // injected failure are included.
    ++callCounts_[selector];
    Call call;
    if (access) {
        for (const auto& f : failures_) {
            // access is a bit mask, so one entry can cover reads and writes, and
            // kAudioObjectUnknown as its object applies it to every object. The first match in
            // order of injection wins; a later entry for the same call stays hidden until the list
            // is cleared.
            if (f.selector == selector && (f.access & *access) != 0 && (f.object == kAudioObjectUnknown || f.object == object)) {
                call.failure = f.status;
                return call;
            }
        }
    }
    if (object != kAudioObjectSystemObject) {
        if (auto it = devices_.find(object); it != devices_.end()) call.device = it->second.device;
    }
    return call;
}

std::size_t AudioServer::callCount(AudioObjectPropertySelector selector) const {
    std::lock_guard lock(mutex_);
    auto it = callCounts_.find(selector);
    return it == callCounts_.end() ? 0 : it->second;
}

std::size_t AudioServer::totalCallCount() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [selector, count] : callCounts_) total += count;
    return total;
}

void AudioServer::resetCallCounts() {
    std::lock_guard lock(mutex_);
    callCounts_.clear();
}

// Counts registrations, so the same listener added twice counts as two.
std::size_t AudioServer::listenerCount(AudioObjectID object) const {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(object);
    return it == listeners_.end() ? 0 : it->second.size();
}

// MARK: properties

bool AudioServer::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    // Passing no access skips the injected failures: a bool answer has no room for a status. The
    // call is still counted.
    const Call call = beginCall(object, address.mSelector, std::nullopt);
    if (object == kAudioObjectSystemObject) {
        return isSystemSelector(address.mSelector) && address.mScope == kAudioObjectPropertyScopeGlobal;
    }
    return call.device != nullptr && call.device->hasProperty(address);
}

OSStatus AudioServer::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         bool& settable) {
    // Asking whether a property is settable counts as a read, so failures injected only for writes
    // leave it alone. On an error from the server itself, settable keeps its old value.
    const Call call = beginCall(object, address.mSelector, Read);
    if (call.failure) return *call.failure;
    if (object == kAudioObjectSystemObject) {
        if (!isSystemSelector(address.mSelector) || address.mScope != kAudioObjectPropertyScopeGlobal) {
            return kAudioHardwareUnknownPropertyError;
        }
        settable = address.mSelector == kAudioHardwarePropertyDefaultOutputDevice ||
                   address.mSelector == kAudioHardwarePropertyDefaultSystemOutputDevice;
        return kAudioHardwareNoError;
    }
    if (!call.device) return kAudioHardwareBadObjectError;
    return call.device->isPropertySettable(address, settable);
}

// Fetches the whole value and measures it, so the size always fits what a read would give at that
// moment. It needs the same qualifier as the read, counts as one call, and leaves size alone on
// failure.
OSStatus AudioServer::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          const PropertyValue* qualifier, UInt32& size) {
    PropertyValue value;
    const OSStatus status = getPropertyData(object, address, qualifier, value);
    if (status == kAudioHardwareNoError) size = propertyDataSize(value);
    return status;
}

OSStatus AudioServer::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                      const PropertyValue* qualifier, PropertyValue& data) {
    const Call call = beginCall(object, address.mSelector, Read);
    if (call.failure) return *call.failure;
    if (object == kAudioObjectSystemObject) return getSystemProperty(address, qualifier, data);
    if (!call.device) return kAudioHardwareBadObjectError;
    return call.device->getPropertyData(address, qualifier, data);
}

OSStatus AudioServer::getSystemProperty(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                                        PropertyValue& data) const {
    // The scope has to be exactly global, so the wildcard is refused too; the element is not
    // looked at.
    if (address.mScope != kAudioObjectPropertyScopeGlobal) return kAudioHardwareUnknownPropertyError;
    std::lock_guard lock(mutex_);
    switch (address.mSelector) {
        case kAudioHardwarePropertyDevices: {
            std::vector<UInt32> ids;
            ids.reserve(devices_.size());
            for (const auto& [id, entry] : devices_) ids.push_back(id);
            data = std::move(ids);
            return kAudioHardwareNoError;
        }
        case kAudioHardwarePropertyDefaultOutputDevice:
            data = UInt32{defaultOutput_};
            return kAudioHardwareNoError;
        case kAudioHardwarePropertyDefaultSystemOutputDevice:
            data = UInt32{systemOutput_};
            return kAudioHardwareNoError;
        case kAudioHardwarePropertyTranslateUIDToDevice: {
            const auto* uid = qualifier != nullptr ? std::get_if<std::string>(qualifier) : nullptr;
            // The UID to translate arrives as the qualifier; without one, or with one of another
            // type, there is nothing to look up.
            if (uid == nullptr) return kAudioHardwareBadPropertySizeError;
            auto it = uid->empty() ? idsByUID_.end() : idsByUID_.find(*uid);
            // An unknown or empty UID is not an error: the call succeeds and answers
            // kAudioObjectUnknown, so callers must check the id as well as the status.
            data = UInt32{it == idsByUID_.end() ? kAudioObjectUnknown : it->second};
            return kAudioHardwareNoError;
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioServer::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                      const PropertyValue* qualifier, const PropertyValue& data) {
    const Call call = beginCall(object, address.mSelector, Write);
    if (call.failure) return *call.failure;
    if (object == kAudioObjectSystemObject) {
        if (!isSystemSelector(address.mSelector) || address.mScope != kAudioObjectPropertyScopeGlobal) {
            return kAudioHardwareUnknownPropertyError;
        }
        // The device list and the UID translation exist but are read-only, hence a different error
        // from the unknown selectors above.
        if (address.mSelector != kAudioHardwarePropertyDefaultOutputDevice &&
            address.mSelector != kAudioHardwarePropertyDefaultSystemOutputDevice) {
            return kAudioHardwareUnsupportedOperationError;
        }
        return setDefaultDevice(address.mSelector, data);
    }
    if (!call.device) return kAudioHardwareBadObjectError;
    return call.device->setPropertyData(address, qualifier, data);
}

// Stores the device's UID, not its id, since ids change when a device is added again. A refused
// device leaves the earlier choice standing, and choosing the current default again succeeds
// without a notification.
OSStatus AudioServer::setDefaultDevice(AudioObjectPropertySelector selector, const PropertyValue& data) {
    const auto* id = std::get_if<UInt32>(&data);
    if (id == nullptr) return kAudioHardwareBadPropertySizeError;
    std::lock_guard control(controlMutex_);
    std::string uid;
    std::shared_ptr<AudioDeviceObject> target;
    {
        std::lock_guard lock(mutex_);
        if (auto it = devices_.find(*id); it != devices_.end()) {
            uid = it->second.uid;
            target = it->second.device;
        }
    }
    // A device without a UID could not be found again by chooseOutput(), so it is refused. The
    // channels are queried with only controlMutex_ held, which keeps the device in the table
    // meanwhile.
    if (!target || uid.empty() || !hasOutputChannels(*target)) return kAudioHardwareBadDeviceError;
    {
        std::lock_guard lock(mutex_);
        (selector == kAudioHardwarePropertyDefaultOutputDevice ? defaultOutputUID_ : systemOutputUID_) = uid;
    }
    std::vector<AudioObjectPropertyAddress> changed;
    updateDefaults(changed);
    if (!changed.empty()) enqueue(kAudioObjectSystemObject, std::move(changed));
    return kAudioHardwareNoError;
}

// MARK: clients and IO

OSStatus AudioServer::addClient(AudioObjectID object, pid_t pid, const std::string& bundleID, UInt32& clientID) {
    // Client and IO calls go straight to the device, without counting or injected failures. The
    // local reference keeps the device alive during the call, also if it is removed from the
    // table.
    auto d = device(object);
    return d ? d->addClient(pid, bundleID, clientID) : kAudioHardwareBadObjectError;
}

OSStatus AudioServer::removeClient(AudioObjectID object, UInt32 clientID) {
    auto d = device(object);
    return d ? d->removeClient(clientID) : kAudioHardwareBadObjectError;
}

OSStatus AudioServer::startIO(AudioObjectID object, UInt32 clientID, bool reads, bool plays, IOProc proc) {
    auto d = device(object);
    return d ? d->startIO(clientID, reads, plays, std::move(proc)) : kAudioHardwareBadObjectError;
}

OSStatus AudioServer::stopIO(AudioObjectID object, UInt32 clientID) {
    auto d = device(object);
    return d ? d->stopIO(clientID) : kAudioHardwareBadObjectError;
}

OSStatus AudioServer::runIOCycle(AudioObjectID object) {
    auto d = device(object);
    return d ? d->runIOCycle() : kAudioHardwareBadObjectError;
}

// MARK: listeners

OSStatus AudioServer::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          AudioObjectPropertyListenerProc proc, void* clientData) {
    if (proc == nullptr) return kAudioHardwareIllegalOperationError;
    auto l = std::make_shared<Listener>();
    l->object = object;
    l->address = address;
    l->proc = proc;
    l->clientData = clientData;
    return addListener(std::move(l));
}

OSStatus AudioServer::addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               fnd::DispatchQueue* queue, AudioObjectPropertyListenerBlock block) {
    // An empty handle and a handle to an empty function are both refused here, so delivery can
    // call the block without checking.
    if (!block || !*block) return kAudioHardwareIllegalOperationError;
    auto l = std::make_shared<Listener>();
    l->object = object;
    l->address = address;
    l->block = std::move(block);
    l->queue = queue;
    return addListener(std::move(l));
}

OSStatus AudioServer::addListener(std::shared_ptr<Listener> listener) {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so a device being dropped at that moment
    // cannot leave a listener behind in the table.
    if (!objectExistsLocked(listener->object)) return kAudioHardwareBadObjectError;
    listeners_[listener->object].push_back(std::move(listener));
    return kAudioHardwareNoError;
}

OSStatus AudioServer::removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             AudioObjectPropertyListenerProc proc, void* clientData) {
    return removeListener(object, address, proc, clientData, nullptr, nullptr);
}

OSStatus AudioServer::removePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  fnd::DispatchQueue* queue,
                                                  const AudioObjectPropertyListenerBlock& block) {
    return removeListener(object, address, nullptr, nullptr, &block, queue);
}

OSStatus AudioServer::removeListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     AudioObjectPropertyListenerProc proc, void* clientData,
                                     const AudioObjectPropertyListenerBlock* block, fnd::DispatchQueue* queue) {
    std::unique_lock lock(mutex_);
    if (!objectExistsLocked(object)) return kAudioHardwareBadObjectError;
    auto listening = listeners_.find(object);
    if (listening == listeners_.end()) return kAudioHardwareIllegalOperationError;
    auto& list = listening->second;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<Listener>& l) {
        if (!(l->address == address)) return false;
        // The block handle itself is compared, so removal needs the same handle and queue that
        // were registered. Only the first match goes: a listener added twice has to be removed
        // twice.
        if (block != nullptr) return l->block == *block && l->queue == queue;
        return !l->block && l->proc == proc && l->clientData == clientData;
    });
    if (it == list.end()) return kAudioHardwareIllegalOperationError;
    std::shared_ptr<Listener> removed = *it;
    list.erase(it);
    if (list.empty()) listeners_.erase(listening);
    removed->active = false;
    // Once removal returns the listener's client data may be freed, so wait for a call in
    // progress, unless that call is the one removing it.
    if (std::this_thread::get_id() != notifier_.get_id()) {
        // calling_ is set under mutex_ together with the check of active, so here either the call
        // has not begun and will be skipped, or it is visible and waited for.
        cv_.wait(lock, [&] { return calling_ != removed.get(); });
    }
    return kAudioHardwareNoError;
}

// MARK: notifications

void AudioServer::propertiesChanged(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses) {
    if (addresses.empty()) return;
    enqueue(object, std::move(addresses));
}

// Fixes the recipients at the time of the change: a listener added later does not hear of it, and
// one removed before delivery is skipped through its active flag.
void AudioServer::enqueue(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        static const std::vector<std::shared_ptr<Listener>> noListeners;
        Batch batch{object, {}};
        auto listening = listeners_.find(object);
        const auto& list = listening != listeners_.end() ? listening->second : noListeners;
        for (const auto& l : list) {
            std::vector<AudioObjectPropertyAddress> matching;
            for (const auto& a : addresses) {
                // Each listener gets just the addresses it asked for. If the device list and
                // default output change together, a listener on 'dOut' is called with one address
                // and a wildcard listener with both.
                if (addressMatches(l->address, a)) matching.push_back(a);
            }
            if (!matching.empty()) batch.calls.emplace_back(l, std::move(matching));
        }
        // Queued even when nobody listens, and counted in step with delivered_, which
        // flushNotifications() compares against.
        pending_.push_back(std::move(batch));
        ++enqueued_;
    }
    cv_.notify_all();
}

void AudioServer::flushNotifications() {
    std::unique_lock lock(mutex_);
    // On the notification thread the wait could never end, because the batch being delivered is
    // counted only after its listeners return.
    if (std::this_thread::get_id() == notifier_.get_id()) return;
    // Later batches do not prolong the wait: with 5 enqueued and 3 delivered it ends at 5, even if
    // a sixth arrives meanwhile. A block with a queue counts as delivered once it is handed over,
    // so it may not have run yet.
    const std::uint64_t target = enqueued_;
    cv_.wait(lock, [&] { return stopping_ || delivered_ >= target; });
}

void AudioServer::deliverNotifications() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            // Stopping takes precedence over waiting batches, which are then discarded.
            if (stopping_) return;
            batch = std::move(pending_.front());
            pending_.pop_front();
        }
        for (auto& [listener, addresses] : batch.calls) {
            if (listener->queue != nullptr) {
                // The copies keep the listener and its addresses valid after this batch is gone,
                // and active is checked when the block runs, not when it is queued.
                listener->queue->async([listener = listener, addresses = addresses] {
                    if (listener->active) (*listener->block)(UInt32(addresses.size()), addresses.data());
                });
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                // Checked for each call, so a listener can also cancel another one that comes
                // later in the same batch.
                if (!listener->active) continue;
                calling_ = listener.get();
            }
            if (listener->block) {
                (*listener->block)(UInt32(addresses.size()), addresses.data());
            } else {
                // Called without mutex_ held, so the listener may use the server, including to
                // remove itself.
                listener->proc(batch.object, UInt32(addresses.size()), addresses.data(), listener->clientData);
            }
            {
                std::lock_guard lock(mutex_);
                calling_ = nullptr;
            }
            // Wakes a removeListener() that is waiting for this call to end.
            cv_.notify_all();
        }
        {
            std::lock_guard lock(mutex_);
            // Raised only after the whole batch, so a flush returns after the directly called
            // listeners have finished.
            ++delivered_;
        }
        cv_.notify_all();
    }
}

}  // namespace ca
