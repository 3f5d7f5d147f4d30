/*
 * Plays the audio daemon's part for one plug-in: it obtains the driver interface, hands over a
 * table of callbacks, then queries properties, adds clients and runs IO cycles through the driver.
 * Configuration requests are queued by the callback and carried out on a control thread. IO cycles
 * run either on a second thread or in the caller's own, through runCycle. ioMutex_ guards the
 * clients, the device format and the cycle state, requestMutex_ the request queue, and
 * changesMutex_ the recorded changes and their listeners. The driver has no callback table until
 * initialize passes it one.
 */
#include "platform/audioserverplugin/PlugInHost.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <dlfcn.h>

#include "platform/audioserverplugin/PropertyListBridge.h"
#include "platform/foundation/Paths.h"
#include "platform/mach/HostTime.h"

namespace asp {
namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Writes the 16 bytes as upper-case hex in groups of 8-4-4-4-12 digits, the form factoryName uses
// as a key. That is 32 digits and 4 hyphens, so 37 chars with the NUL.
std::string uuidText(const CFUUIDBytes& u) {
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  u.byte[0], u.byte[1], u.byte[2], u.byte[3], u.byte[4], u.byte[5], u.byte[6], u.byte[7], u.byte[8],
                  u.byte[9], u.byte[10], u.byte[11], u.byte[12], u.byte[13], u.byte[14], u.byte[15]);
    return text;
}

// The factory the bundle names for the plug-in type: CFPlugInTypes[type] lists factory UUIDs,
// CFPlugInFactories[uuid] names the function.
std::optional<std::string> factoryName(const fnd::Dictionary& info) {
    const fnd::Value* types = nullptr;
    const fnd::Value* factories = nullptr;
    if (auto it = info.find("CFPlugInTypes"); it != info.end()) types = &it->second;
    if (auto it = info.find("CFPlugInFactories"); it != info.end()) factories = &it->second;
    if (!types || !factories) return std::nullopt;
    const fnd::Value* ids = types->find(uuidText(kAudioServerPlugInTypeUUID));
    if (!ids || !ids->array()) return std::nullopt;
    for (const fnd::Value& id : *ids->array()) {
        // An entry that isn't a string, or whose UUID names no function, is passed over; the first
        // one that leads to a name wins.
        if (!id.string()) continue;
        if (const fnd::Value* name = factories->find(*id.string()); name && name->string()) return *name->string();
    }
    return std::nullopt;
}

// The name is appended to the bundle's executable folder, so it must be a single path component:
// "Driver" passes, while an empty name, ".." and "a/b" are refused.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// Takes an absolute time in nanoseconds on CLOCK_MONOTONIC: 2,500,000,000 becomes 2 s and
// 500,000,000 ns. Because the deadline is absolute, a retry after a signal doesn't lengthen the
// sleep, and a time already past returns at once.
void sleepUntil(UInt64 hostTime) {
    timespec when{static_cast<time_t>(hostTime / 1'000'000'000u), static_cast<long>(hostTime % 1'000'000'000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

}  // namespace

// ---- Loading ----

std::unique_ptr<PlugInHost> PlugInHost::loadBundle(const std::filesystem::path& bundlePath, Options options,
                                                   std::string* error) {
    fnd::Bundle bundle(bundlePath);
    auto executable = bundle.infoString("CFBundleExecutable");
    if (!executable || !isPlainFileName(*executable)) {
        setError(error, bundlePath.string() + ": no executable named in Contents/Info.plist");
        return nullptr;
    }
    auto name = factoryName(bundle.infoDictionary());
    if (!name) {
        setError(error, bundlePath.string() + ": no factory for the audio-server plug-in type");
        return nullptr;
    }
    const std::filesystem::path library = bundle.executableFolder() / *executable;
    // RTLD_NOW makes unresolved functions fail here, where the error can be reported, and not at
    // the first call during IO. RTLD_LOCAL keeps the plug-in's symbols from serving libraries
    // loaded later.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        setError(error, dlerror());
        return nullptr;
    }
    auto factory = reinterpret_cast<AudioServerPlugInFactoryFunction>(dlsym(handle, name->c_str()));
    if (!factory) {
        setError(error, library.string() + ": no function " + *name);
        return nullptr;
    }
    return fromFactory(factory, std::move(options), error);
}

std::unique_ptr<PlugInHost> PlugInHost::fromFactory(AudioServerPlugInFactoryFunction factory, Options options,
                                                    std::string* error) {
    // Ref keeps the UUID alive for the factory call and releases it on every return path.
    vxcf::Ref<CFUUIDRef> type(CFUUIDCreateFromUUIDBytes(kAudioServerPlugInTypeUUID));
    void* made = factory ? factory(nullptr, type.get()) : nullptr;
    if (!made) {
        setError(error, "the factory made no plug-in");
        return nullptr;
    }
    auto unknown = static_cast<AudioServerPlugInDriverRef>(made);
    void* driver = nullptr;
    // Both the status and the pointer are checked, since the driver is called through this pointer
    // from here on.
    if ((*unknown)->QueryInterface(unknown, kAudioServerPlugInDriverInterfaceUUID, &driver) != S_OK || !driver) {
        setError(error, "the plug-in has no driver interface");
        return nullptr;
    }
    return std::unique_ptr<PlugInHost>(new PlugInHost(static_cast<AudioServerPlugInDriverRef>(driver), std::move(options)));
}

PlugInHost::PlugInHost(AudioServerPlugInDriverRef driver, Options options)
    : driver_(driver), options_(std::move(options)) {
    storage_ = options_.storage ? options_.storage : std::make_shared<MemoryStorage>();
    // At least one frame is needed because ioLoop divides by the buffer size; a requested 0
    // becomes 1.
    options_.bufferFrames = std::clamp<UInt32>(options_.bufferFrames, 1, kMaxBufferFrames);
    table_.table = {propertiesChanged, copyFromStorage, writeToStorage, deleteFromStorage, requestConfigurationChange};
    // The callbacks receive only the table's address, and from() gets back to the host through
    // this pointer, so the host must stay at the same address while the plug-in holds the table.
    table_.host = this;
    // Started last, once the options, the storage and the table are in place.
    control_ = std::thread([this] { controlLoop(); });
}

PlugInHost::~PlugInHost() {
    // The IO thread goes first, while the clients and the driver it uses are still there. It must
    // be joined before ioMutex_ is taken below, as its loop needs that mutex to finish.
    stopIOThread();
    {
        // Setting the flag under the mutex closes the queue: requestConfigurationChange refuses
        // from here on. With the control thread joined as well, the loop over requests_ below
        // needs no lock.
        std::lock_guard lock(requestMutex_);
        stopping_ = true;
    }
    requestCV_.notify_all();
    control_.join();
    // Requests never performed go back to the plug-in, which frees their info.
    for (const Request& request : requests_) calls().AbortDeviceConfigurationChange(driver_, request.device, request.action, request.info);
    // Clients leave as they would from a daemon that shuts down.
    std::lock_guard lock(ioMutex_);
    for (Client& client : clients_) {
        if (client.running) calls().StopIO(driver_, client.device, client.id);
        vxcf::Ref<CFStringRef> bundleID(client.bundleID.empty() ? nullptr : CFStringCreateWithUTF8(client.bundleID.c_str()));
        const AudioServerPlugInClientInfo info{client.id, client.pid, true, bundleID.get()};
        calls().RemoveDeviceClient(driver_, client.device, &info);
    }
}

// The plug-in may call back through the table from inside Initialize, so nothing is locked here.
OSStatus PlugInHost::initialize() { return calls().Initialize(driver_, &table_.table); }

// ---- Properties ----

bool PlugInHost::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const {
    return calls().HasProperty(driver_, object, 0, &address);
}

OSStatus PlugInHost::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        bool& settable) const {
    // Starts as false, so a plug-in that fails without writing an answer reports the property as
    // not settable.
    Boolean answer = false;
    OSStatus status = calls().IsPropertySettable(driver_, object, 0, &address, &answer);
    settable = answer;
    return status;
}

OSStatus PlugInHost::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         UInt32& size, const void* qualifier, UInt32 qualifierSize) const {
    return calls().GetPropertyDataSize(driver_, object, 0, &address, qualifierSize, qualifier, &size);
}

// size is the capacity of data on entry and the number of bytes written on return: a 64-byte
// buffer that receives two 4-byte ids comes back as 8. On failure size keeps its old value.
OSStatus PlugInHost::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, void* data,
                                     UInt32& size, const void* qualifier, UInt32 qualifierSize) const {
    UInt32 written = 0;
    OSStatus status = calls().GetPropertyData(driver_, object, 0, &address, qualifierSize, qualifier, size, &written, data);
    if (status == kAudioHardwareNoError) size = written;
    return status;
}

OSStatus PlugInHost::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     const void* data, UInt32 size, const void* qualifier, UInt32 qualifierSize) {
    return calls().SetPropertyData(driver_, object, 0, &address, qualifierSize, qualifier, size, data);
}

// ---- The host table ----

PlugInHost& PlugInHost::from(AudioServerPlugInHostRef host) {
    // Casts the address of the inner table back to the Table around it, which works only while
    // table is the first member of Table.
    return *reinterpret_cast<const Table*>(host)->host;
}

OSStatus PlugInHost::propertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                       const AudioObjectPropertyAddress* addresses) {
    if (!host || (count && !addresses)) return kAudioHardwareIllegalOperationError;
    PlugInHost& self = from(host);
    // The addresses are copied, as the plug-in's array need not outlive this call.
    PropertyChange change{object, std::vector<AudioObjectPropertyAddress>(addresses, addresses + count)};
    std::function<void(const PropertyChange&)> listener;
    {
        // Notified under the lock: a waiter that wakes may go on to destroy the host, and this
        // thread must not touch it after unlocking.
        std::lock_guard lock(self.changesMutex_);
        self.changes_.push_back(change);
        listener = self.listener_;
        self.changesCV_.notify_all();
    }
    // The listener is a copy called without the lock, so it may itself read or clear the recorded
    // changes. It runs on the thread that the plug-in called from.
    if (listener) listener(change);
    return kAudioHardwareNoError;
}

OSStatus PlugInHost::copyFromStorage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* outData) {
    // A null key is refused too, because CFGetTypeID gives 0 for null and that matches no type.
    if (!host || !outData || CFGetTypeID(key) != kCFTypeIDString) return kAudioHardwareIllegalOperationError;
    *outData = nullptr;
    auto value = from(host).storage_->read(std::string(vxcf::view(key)));
    if (!value) return kAudioHardwareUnspecifiedError;
    // object owns the new reference until release() passes it to the plug-in, which then has to
    // release it. On the failure paths outData stays null.
    vxcf::Ref<CFTypeRef> object = makeObject(*value);
    if (!object) return kAudioHardwareUnspecifiedError;
    *outData = object.release();
    return kAudioHardwareNoError;
}

OSStatus PlugInHost::writeToStorage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data) {
    if (!host || CFGetTypeID(key) != kCFTypeIDString) return kAudioHardwareIllegalOperationError;
    auto value = valueOf(data);
    // Data that has no storable form is refused as an illegal operation before storage is touched;
    // a failed write gives the unspecified error instead.
    if (!value) return kAudioHardwareIllegalOperationError;
    return from(host).storage_->write(std::string(vxcf::view(key)), std::move(*value)) ? kAudioHardwareNoError
                                                                                       : kAudioHardwareUnspecifiedError;
}

OSStatus PlugInHost::deleteFromStorage(AudioServerPlugInHostRef host, CFStringRef key) {
    if (!host || CFGetTypeID(key) != kCFTypeIDString) return kAudioHardwareIllegalOperationError;
    from(host).storage_->remove(std::string(vxcf::view(key)));
    // The status is the same whether or not the key was there.
    return kAudioHardwareNoError;
}

// Only queues the request and returns at once, so success means accepted, not performed. The
// control thread later passes info back through the perform or the abort call. A refused request
// is not queued, so neither call follows for it.
OSStatus PlugInHost::requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID device, UInt64 action,
                                                void* info) {
    if (!host) return kAudioHardwareIllegalOperationError;
    PlugInHost& self = from(host);
    {
        std::lock_guard lock(self.requestMutex_);
        if (self.stopping_) return kAudioHardwareIllegalOperationError;
        self.requests_.push_back({device, action, info});
    }
    self.requestCV_.notify_all();
    return kAudioHardwareNoError;
}

// ---- Notifications and configuration changes ----

void PlugInHost::setPropertiesChangedListener(std::function<void(const PropertyChange&)> listener) {
    // A notification already under way works on its own copy, so the previous listener may still
    // be called once after this returns.
    std::lock_guard lock(changesMutex_);
    listener_ = std::move(listener);
}

std::vector<PropertyChange> PlugInHost::propertyChanges() const {
    std::lock_guard lock(changesMutex_);
    return changes_;
}

void PlugInHost::clearPropertyChanges() {
    std::lock_guard lock(changesMutex_);
    changes_.clear();
}

// Searches the changes recorded so far as well as new ones, so a match from before the call
// returns true at once. To wait for a fresh change, call clearPropertyChanges before triggering
// it. A timeout returns false.
bool PlugInHost::waitForPropertyChange(AudioObjectID object, AudioObjectPropertySelector selector,
                                       double timeoutSeconds) const {
    std::unique_lock lock(changesMutex_);
    return changesCV_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        return std::any_of(changes_.begin(), changes_.end(), [&](const PropertyChange& change) {
            return change.object == object &&
                   std::any_of(change.addresses.begin(), change.addresses.end(),
                               [&](const AudioObjectPropertyAddress& a) { return a.mSelector == selector; });
        });
    });
}

void PlugInHost::setConfigurationChangeListener(std::function<void(const ConfigurationChange&)> listener) {
    std::lock_guard lock(changesMutex_);
    configurationListener_ = std::move(listener);
}

std::vector<PlugInHost::ConfigurationChange> PlugInHost::configurationChanges() const {
    std::lock_guard lock(changesMutex_);
    return performed_;
}

// count is a total, not a number of new changes: with two already recorded, waiting for the next
// one takes a count of 3.
bool PlugInHost::waitForConfigurationChanges(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(changesMutex_);
    return changesCV_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                               [&] { return performed_.size() >= count; });
}

void PlugInHost::controlLoop() {
    std::unique_lock lock(requestMutex_);
    for (;;) {
        requestCV_.wait(lock, [this] { return stopping_ || !requests_.empty(); });
        // Stopping wins over requests still in the queue; the destructor aborts those.
        if (stopping_) return;
        Request request = requests_.front();
        requests_.pop_front();
        // The mutex is free while the request runs, so the plug-in can ask for another change from
        // inside the current one without blocking. That request waits its turn at the back of the
        // queue.
        lock.unlock();
        perform(request);
        lock.lock();
    }
}

// As the daemon does it: IO stops for every running client of the device, the plug-in performs
// (or aborts) the change, IO restarts, and the format is read again.
void PlugInHost::perform(const Request& request) {
    OSStatus result;
    {
        // Held from the first StopIO to the last StartIO, so no IO cycle or client change can fall
        // in between.
        std::lock_guard lock(ioMutex_);
        // Remembers who was running by id. The running flags stay set throughout, as the pause is
        // the host's own and not a stop by the client.
        std::vector<UInt32> running;
        for (const Client& client : clients_)
            if (client.running && client.device == request.device) running.push_back(client.id);
        for (UInt32 id : running) calls().StopIO(driver_, request.device, id);
        result = options_.abortConfigurationChanges
                     ? calls().AbortDeviceConfigurationChange(driver_, request.device, request.action, request.info)
                     : calls().PerformDeviceConfigurationChange(driver_, request.device, request.action, request.info);
        for (UInt32 id : running) calls().StartIO(driver_, request.device, id);
        // Only the device that the cycles run on has its format cached here. The change may have
        // altered rate, channels or streams, so the client buffers are sized again as well.
        if (request.device == ioDevice_) {
            nextSampleTime_ = 0;  // the device's clock starts again with its IO
            readDeviceFormat();
        }
    }
    std::function<void(const ConfigurationChange&)> listener;
    const ConfigurationChange change{request.device, request.action, result};
    {
        std::lock_guard lock(changesMutex_);
        performed_.push_back(change);
        listener = configurationListener_;
    }
    changesCV_.notify_all();
    // The host outlives this call: its destructor joins the control thread first.
    if (listener) listener(change);
}

// ---- Clients and IO ----

PlugInHost::Client* PlugInHost::findClient(UInt32 id) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [id](const Client& c) { return c.id == id; });
    return it == clients_.end() ? nullptr : &*it;
}

OSStatus PlugInHost::addClient(AudioObjectID device, pid_t pid, const std::string& bundleID, UInt32& clientID) {
    std::lock_guard lock(ioMutex_);
    // The number is used up even if the plug-in refuses the client, so a later client doesn't get
    // the same id. clientID is written only on success.
    const UInt32 id = nextClientID_++;
    vxcf::Ref<CFStringRef> bundle(bundleID.empty() ? nullptr : CFStringCreateWithUTF8(bundleID.c_str()));
    // info and the bundle id it points to last only for this call. An empty bundle id is passed as
    // null.
    const AudioServerPlugInClientInfo info{id, pid, true, bundle.get()};
    OSStatus status = calls().AddDeviceClient(driver_, device, &info);
    if (status != kAudioHardwareNoError) return status;
    Client client;
    client.id = id;
    client.pid = pid;
    client.bundleID = bundleID;
    client.device = device;
    clients_.push_back(std::move(client));
    clientID = id;
    return kAudioHardwareNoError;
}

OSStatus PlugInHost::removeClient(UInt32 clientID) {
    std::lock_guard lock(ioMutex_);
    Client* client = findClient(clientID);
    if (!client) return kAudioHardwareBadObjectError;
    // A running client is stopped first, so the plug-in sees StopIO before RemoveDeviceClient.
    if (client->running) calls().StopIO(driver_, client->device, client->id);
    vxcf::Ref<CFStringRef> bundle(client->bundleID.empty() ? nullptr : CFStringCreateWithUTF8(client->bundleID.c_str()));
    const AudioServerPlugInClientInfo info{client->id, client->pid, true, bundle.get()};
    OSStatus status = calls().RemoveDeviceClient(driver_, client->device, &info);
    // The subtraction turns the pointer into an index. The client is dropped even when the plug-in
    // reports an error, and the pointer must not be used afterwards.
    clients_.erase(clients_.begin() + (client - clients_.data()));
    return status;
}

OSStatus PlugInHost::startIO(UInt32 clientID, bool reads, bool plays, IOProc proc) {
    std::lock_guard lock(ioMutex_);
    Client* client = findClient(clientID);
    if (!client) return kAudioHardwareBadObjectError;
    if (client->running) return kAudioHardwareIllegalOperationError;
    // Must be worked out before this client is marked as running, or it would never be true.
    const bool first = std::none_of(clients_.begin(), clients_.end(), [](const Client& c) { return c.running; });
    OSStatus status = calls().StartIO(driver_, client->device, client->id);
    if (status != kAudioHardwareNoError) return status;
    client->running = true;
    client->reads = reads;
    client->plays = plays;
    client->proc = std::move(proc);
    // The first client to start picks the device for the cycles and sets the clock and the counter
    // back to 0. Clients that join later leave the running count alone.
    if (first) {
        ioDevice_ = client->device;
        nextSampleTime_ = 0;
        cycleCounter_ = 0;
    }
    readDeviceFormat();
    return kAudioHardwareNoError;
}

OSStatus PlugInHost::stopIO(UInt32 clientID) {
    std::lock_guard lock(ioMutex_);
    Client* client = findClient(clientID);
    if (!client) return kAudioHardwareBadObjectError;
    if (!client->running) return kAudioHardwareIllegalOperationError;
    // The client counts as stopped from here even if StopIO returns an error, so the next cycle
    // leaves it out.
    client->running = false;
    return calls().StopIO(driver_, client->device, client->id);
}

void PlugInHost::readDeviceFormat() {
    AudioStreamBasicDescription format{};
    // Cleared first, so a failed query leaves 0 and no value from the previous format. With rate_
    // at 0, ioLoop idles and runs no cycles.
    inputStream_ = outputStream_ = 0;
    channels_ = 0;
    rate_ = 0;
    get(ioDevice_, address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput), inputStream_);
    if (get(ioDevice_, address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput), outputStream_) ==
            kAudioHardwareNoError &&
        get(outputStream_, address(kAudioStreamPropertyVirtualFormat), format) == kAudioHardwareNoError) {
        channels_ = format.mChannelsPerFrame;
        rate_ = format.mSampleRate;
    }
    // Samples are interleaved floats: 512 frames of 2 channels take 1024 per buffer. assign may
    // move the memory, so the pointers given to an IOProc are good only during that call.
    const std::size_t samples = static_cast<std::size_t>(options_.bufferFrames) * channels_;
    for (Client& client : clients_) {
        client.input.assign(samples, 0.0f);
        client.output.assign(samples, 0.0f);
    }
}

UInt32 PlugInHost::channels() const {
    // The control thread may be reading the format again at this moment, hence the lock.
    std::lock_guard lock(ioMutex_);
    return channels_;
}

// Runs one buffer for the running clients: input is read for all of them, then their procs run,
// then their output is written. The caller holds ioMutex_, so the procs run with it held too.
void PlugInHost::cycle(Float64 sampleTime, UInt64 hostTime) {
    const UInt32 frames = options_.bufferFrames;

    AudioServerPlugInIOCycleInfo info{};
    info.mIOCycleCounter = cycleCounter_++;
    info.mNominalIOBufferFrameSize = frames;
    info.mCurrentTime.mSampleTime = sampleTime;
    info.mCurrentTime.mHostTime = hostTime;
    // Input lies one buffer behind the current time and output one ahead: at sample 1024 with 512
    // frames, input is 512 and output 1536. The first cycle at 0 therefore has input time -512.
    info.mInputTime.mSampleTime = sampleTime - frames;
    info.mOutputTime.mSampleTime = sampleTime + frames;
    info.mMainHostTime = hostTime;

    // Asks the plug-in whether it takes part in the operation for this client, and brackets the
    // work with Begin and End only if it does.
    auto operate = [&](Client& client, UInt32 operation, AudioObjectID stream, float* buffer) {
        Boolean willDo = false, inPlace = false;
        calls().WillDoIOOperation(driver_, ioDevice_, client.id, operation, &willDo, &inPlace);
        if (!willDo) return;
        calls().BeginIOOperation(driver_, ioDevice_, client.id, operation, frames, &info);
        calls().DoIOOperation(driver_, ioDevice_, stream, client.id, operation, frames, &info, buffer, nullptr);
        calls().EndIOOperation(driver_, ioDevice_, client.id, operation, frames, &info);
    };
    for (Client& client : clients_)
        if (client.running && client.reads) operate(client, kAudioServerPlugInIOOperationReadInput, inputStream_, client.input.data());
    for (Client& client : clients_) {
        if (!client.running || !client.proc) continue;
        // Cleared each cycle, so a proc that writes nothing plays silence and not the previous
        // buffer again.
        std::fill(client.output.begin(), client.output.end(), 0.0f);
        client.proc(IOCycle{info.mIOCycleCounter, frames, channels_, info.mInputTime.mSampleTime,
                            info.mOutputTime.mSampleTime, client.reads ? client.input.data() : nullptr,
                            client.plays ? client.output.data() : nullptr});
    }
    for (Client& client : clients_)
        if (client.running && client.plays) operate(client, kAudioServerPlugInIOOperationWriteMix, outputStream_, client.output.data());
}

void PlugInHost::runCycle() {
    std::lock_guard lock(ioMutex_);
    const Client* anyRunning = nullptr;
    for (const Client& client : clients_)
        if (client.running) anyRunning = &client;
    if (!anyRunning) return;
    Float64 sampleTime = 0;
    UInt64 hostTime = 0, seed = 0;
    calls().GetZeroTimeStamp(driver_, ioDevice_, anyRunning->id, &sampleTime, &hostTime, &seed);
    // Sample time here is counted and not derived from the clock: with 512 frames, successive
    // calls run at 0, 512 and 1024, however far apart they come.
    cycle(nextSampleTime_, mach::absoluteTime());
    nextSampleTime_ += options_.bufferFrames;
}

void PlugInHost::startIOThread() {
    // exchange makes a second start do nothing; assigning over a thread that is still joinable
    // would end the program.
    if (ioThreadRunning_.exchange(true)) return;
    ioThread_ = std::thread([this] { ioLoop(); });
}

void PlugInHost::stopIOThread() {
    // Waits for the loop to wake and see the flag, which can take about one buffer. It must not be
    // called from the IO thread, which would be joining itself.
    if (!ioThreadRunning_.exchange(false)) return;
    ioThread_.join();
}

std::uint64_t PlugInHost::overruns() const {
    std::lock_guard lock(ioMutex_);
    return overruns_;
}

std::uint64_t PlugInHost::cyclesRun() const {
    std::lock_guard lock(ioMutex_);
    return cycleCounter_;
}

// Real-clock cycles: the current sample time comes from the device's zero time stamps, and the
// thread sleeps until the next buffer's worth of time has passed.
void PlugInHost::ioLoop() {
    const UInt32 frames = options_.bufferFrames;
    bool haveLast = false;
    Float64 last = 0;
    while (ioThreadRunning_.load()) {
        UInt64 wake;
        {
            std::lock_guard lock(ioMutex_);
            const Client* running = nullptr;
            for (const Client& client : clients_)
                if (client.running) running = &client;
            Float64 zeroSample = 0;
            UInt64 zeroHost = 0, seed = 0;
            // The negated test treats a NaN rate like 0. The time stamp is asked for last, so
            // ioDevice_ is queried only when there is a running client and a rate.
            if (!running || !(rate_ > 0) ||
                calls().GetZeroTimeStamp(driver_, ioDevice_, running->id, &zeroSample, &zeroHost, &seed) != kAudioHardwareNoError) {
                wake = mach::absoluteTime() + 1'000'000;  // nothing to run yet
                haveLast = false;
            } else {
                const mach::TimebaseInfo timebase = mach::timebase();
                // With a 1/1 timebase and 48000 Hz, one frame is about 20833.3 ticks.
                const Float64 ticksPerFrame = timebase.denom * 1e9 / (timebase.numer * rate_);
                const UInt64 now = mach::absoluteTime();
                // Both times are unsigned, so a zero time still ahead of now would wrap to a huge
                // difference; it counts as 0.
                const Float64 elapsed = now > zeroHost ? static_cast<Float64>(now - zeroHost) / ticksPerFrame : 0;
                // Rounds down to the start of the current buffer: with zeroSample 0, 512 frames
                // and 1300 frames elapsed, floor(1300 / 512) is 2 and sample is 1024.
                Float64 sample = zeroSample + std::floor(elapsed / frames) * frames;
                if (haveLast && sample < last) haveLast = false;  // the device's clock started again
                // More than one buffer since the last cycle means some were missed. From 1024 to
                // 2048 with 512 frames counts as one overrun, as would any longer gap, and the
                // loop carries on at the later time.
                if (haveLast && sample > last + frames) ++overruns_;
                // Wake times are cut to whole ticks, so the thread can wake just inside the buffer
                // it has already run. It then moves on to the next one, from 1024 to 1536, and
                // doesn't repeat it.
                if (haveLast && sample <= last) sample = last + frames;
                cycle(sample, now);
                last = sample;
                haveLast = true;
                // The end of this buffer, measured from the zero time stamp so that rounding
                // doesn't add up over cycles. For sample 1024 and 512 frames at 48000 Hz it is
                // 1536 frames, or 32,000,000 ticks, after zeroHost.
                wake = zeroHost + static_cast<UInt64>((sample + frames - zeroSample) * ticksPerFrame);
            }
        }
        // Sleeps with ioMutex_ released, which is when clients can start or stop and the control
        // thread can change the configuration.
        sleepUntil(wake);
    }
}

}  // namespace asp
