// The plug-in host: loads an audio-server plug-in bundle (or takes a factory linked into this
// process) and drives it as the system audio daemon does. It gives the plug-in its host table
// (storage, property-change notifications, configuration changes performed on a control thread:
// stop IO, Perform or Abort, restart), registers device clients, and runs IO cycles for one
// device, either stepped (one call, one cycle; for tests) or on an IO thread against the clock.
//
// A plug-in keeps the host table it was initialised with for good (its queued blocks call it
// later), so a host lives as long as its plug-in may call it; tests stop the plug-in first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audioserverplugin/AudioServerPlugIn.h"
#include "platform/audioserverplugin/PlugInStorage.h"

namespace asp {

// What one IO cycle hands a client: the frames it read from the device (when it reads) and the
// buffer it fills with the frames it plays (when it plays). Interleaved Float32.
struct IOCycle {
    UInt64 cycle = 0;
    UInt32 frames = 0;
    UInt32 channels = 0;
    Float64 inputSampleTime = 0;
    Float64 outputSampleTime = 0;
    const float* input = nullptr;  // frames × channels, or null
    float* output = nullptr;       // frames × channels, zeroed before the call, or null
};
using IOProc = std::function<void(const IOCycle&)>;

// One recorded PropertiesChanged call.
struct PropertyChange {
    AudioObjectID object;
    std::vector<AudioObjectPropertyAddress> addresses;
};

class PlugInHost {
public:
    struct Options {
        std::shared_ptr<PlugInStorage> storage;  // memory storage when none is given
        // Answers configuration-change requests with Abort instead of Perform.
        bool abortConfigurationChanges = false;
        // Frames per IO cycle; at most kMaxBufferFrames.
        UInt32 bufferFrames = 512;
    };
    static constexpr UInt32 kMaxBufferFrames = 4096;

    // Loads a bundle: Contents/Info.plist names the executable and the factory
    // (CFPlugInFactories); the library is opened and never closed (the plug-in's threads and
    // queued blocks may outlive the host).
    static std::unique_ptr<PlugInHost> loadBundle(const std::filesystem::path& bundle, Options options,
                                                  std::string* error = nullptr);
    // A plug-in whose factory is linked into this process.
    static std::unique_ptr<PlugInHost> fromFactory(AudioServerPlugInFactoryFunction factory, Options options,
                                                   std::string* error = nullptr);
    ~PlugInHost();
    PlugInHost(const PlugInHost&) = delete;
    PlugInHost& operator=(const PlugInHost&) = delete;

    AudioServerPlugInDriverRef driver() const { return driver_; }
    const AudioServerPlugInDriverInterface& calls() const { return **driver_; }
    AudioServerPlugInHostRef hostInterface() const { return &table_.table; }
    PlugInStorage& storage() const { return *storage_; }

    OSStatus initialize();

    // ---- Properties (byte buffers, as the object API forwards them) ----
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const;
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable) const;
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32& size,
                                 const void* qualifier = nullptr, UInt32 qualifierSize = 0) const;
    // size: the buffer's capacity in, the bytes written out.
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, void* data,
                             UInt32& size, const void* qualifier = nullptr, UInt32 qualifierSize = 0) const;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, const void* data,
                             UInt32 size, const void* qualifier = nullptr, UInt32 qualifierSize = 0);

    // A fixed-size value; the answer must fill it exactly.
    template <class T>
    OSStatus get(AudioObjectID object, const AudioObjectPropertyAddress& address, T& value,
                 const void* qualifier = nullptr, UInt32 qualifierSize = 0) const {
        UInt32 size = sizeof(T);
        OSStatus status = getPropertyData(object, address, &value, size, qualifier, qualifierSize);
        if (status == kAudioHardwareNoError && size != sizeof(T)) return kAudioHardwareBadPropertySizeError;
        return status;
    }
    template <class T>
    OSStatus set(AudioObjectID object, const AudioObjectPropertyAddress& address, const T& value) {
        return setPropertyData(object, address, &value, sizeof(T));
    }

    // ---- Notifications from the plug-in ----
    // Called for every PropertiesChanged, on the plug-in's thread; must not call the plug-in.
    void setPropertiesChangedListener(std::function<void(const PropertyChange&)> listener);
    std::vector<PropertyChange> propertyChanges() const;
    void clearPropertyChanges();
    // Waits until a recorded change of the object names the selector; false after the timeout.
    bool waitForPropertyChange(AudioObjectID object, AudioObjectPropertySelector selector, double timeoutSeconds) const;

    // ---- Configuration changes ----
    struct ConfigurationChange {
        AudioObjectID device;
        UInt64 action;
        OSStatus result;  // of Perform or Abort
    };
    std::vector<ConfigurationChange> configurationChanges() const;
    // Called on the control thread after each request was performed (or aborted) and IO has
    // restarted, as the daemon tells its clients what the change did; may call the plug-in.
    void setConfigurationChangeListener(std::function<void(const ConfigurationChange&)> listener);
    // Waits until that many requests have been performed (or aborted); false after the timeout.
    bool waitForConfigurationChanges(std::size_t count, double timeoutSeconds) const;

    // ---- Clients and IO of one device ----
    // Adds a device client with a fresh id (never 0); the bundle id may be empty (none).
    OSStatus addClient(AudioObjectID device, pid_t pid, const std::string& bundleID, UInt32& clientID);
    OSStatus removeClient(UInt32 clientID);
    // Starts IO for a client: it reads the input stream and/or plays into the output stream;
    // the proc (optional) runs each cycle between the reads and the writes.
    OSStatus startIO(UInt32 clientID, bool reads, bool plays, IOProc proc = {});
    OSStatus stopIO(UInt32 clientID);
    // The device's channel count as its output stream reports it (0 when it cannot be read).
    UInt32 channels() const;

    // Stepped mode: runs exactly one cycle on the calling thread. Sample times are counted by
    // the host, from 0 at the first StartIO: input time = s - B, output time = s + B.
    void runCycle();
    // Real-clock mode: an IO thread runs cycles at the device's rate, timed from its zero time
    // stamps. stopIOThread() returns once the thread has finished its cycle.
    void startIOThread();
    void stopIOThread();
    // Cycles that started later than their deadline (real-clock mode).
    std::uint64_t overruns() const;
    std::uint64_t cyclesRun() const;

private:
    struct Client {
        UInt32 id = 0;
        pid_t pid = 0;
        std::string bundleID;
        AudioObjectID device = 0;
        bool running = false;
        bool reads = false;
        bool plays = false;
        IOProc proc;
        std::vector<float> input;
        std::vector<float> output;
    };
    struct Request {
        AudioObjectID device;
        UInt64 action;
        void* info;
    };
    // The host table the plug-in sees; it leads to the host object.
    struct Table {
        AudioServerPlugInHostInterface table;
        PlugInHost* host;
    };

    PlugInHost(AudioServerPlugInDriverRef driver, Options options);
    static PlugInHost& from(AudioServerPlugInHostRef host);
    static OSStatus propertiesChanged(AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress*);
    static OSStatus copyFromStorage(AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef*);
    static OSStatus writeToStorage(AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef);
    static OSStatus deleteFromStorage(AudioServerPlugInHostRef, CFStringRef);
    static OSStatus requestConfigurationChange(AudioServerPlugInHostRef, AudioObjectID, UInt64, void*);

    void controlLoop();
    void perform(const Request& request);
    Client* findClient(UInt32 id);
    void readDeviceFormat();  // ioMutex_ held; also sizes the clients' buffers
    // One cycle at sample time s; ioMutex_ held.
    void cycle(Float64 sampleTime, UInt64 hostTime);
    void ioLoop();

    AudioServerPlugInDriverRef driver_;
    Options options_;
    std::shared_ptr<PlugInStorage> storage_;
    Table table_;

    mutable std::mutex changesMutex_;
    mutable std::condition_variable changesCV_;
    std::vector<PropertyChange> changes_;
    std::function<void(const PropertyChange&)> listener_;
    std::vector<ConfigurationChange> performed_;
    std::function<void(const ConfigurationChange&)> configurationListener_;

    // Requests for the control thread.
    std::mutex requestMutex_;
    std::condition_variable requestCV_;
    std::deque<Request> requests_;
    bool stopping_ = false;
    std::thread control_;

    // Clients and IO; held for a whole cycle, so control calls never overlap one.
    mutable std::mutex ioMutex_;
    std::vector<Client> clients_;
    UInt32 nextClientID_ = 1;
    // The device's streams and format, read when IO starts and after each configuration change,
    // so that cycles never make property calls.
    AudioObjectID ioDevice_ = 0;
    AudioObjectID inputStream_ = 0;
    AudioObjectID outputStream_ = 0;
    UInt32 channels_ = 0;
    Float64 rate_ = 0;
    Float64 nextSampleTime_ = 0;  // stepped mode
    UInt64 cycleCounter_ = 0;
    std::uint64_t overruns_ = 0;

    std::thread ioThread_;
    std::atomic<bool> ioThreadRunning_{false};
};

}  // namespace asp
