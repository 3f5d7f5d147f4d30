// One device as the audio server sees it: whatever answers the device's property calls.
// The simulated hardware implements it; a device served by an audio-server plug-in
// implements it by forwarding to the plug-in.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioObjectTypes.h"

namespace ca {

// Where a device reports the changes of its properties; the server turns them into
// listener calls. Callable from any thread; never calls back into the device.
class PropertyChangeSink {
public:
    virtual ~PropertyChangeSink() = default;
    // One call is one notification: every listener it concerns is called once with the
    // matching addresses.
    virtual void propertiesChanged(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses) = 0;
};

// Where an attached device sends the reports of its changes: the server's sink and the
// device's id there. A report on its way finishes before detach() returns.
class PropertyChangeReporter {
public:
    void attach(AudioObjectID id, PropertyChangeSink& sink);
    void detach();
    // One notification; nothing while detached or for no addresses.
    void report(std::vector<AudioObjectPropertyAddress> addresses);

private:
    std::mutex m_;
    PropertyChangeSink* sink_ = nullptr;
    AudioObjectID id_ = kAudioObjectUnknown;
};

// One IO cycle as a client of a device sees it, in interleaved Float32 frames: what it read
// from the device's input side (when it reads) and the buffer it fills with what it plays
// into the output side (when it plays; silent when handed over).
struct IOCycle {
    std::uint64_t cycle = 0;
    UInt32 frames = 0;
    UInt32 channels = 0;
    Float64 inputSampleTime = 0;
    Float64 outputSampleTime = 0;
    const float* input = nullptr;  // frames × channels, or null
    float* output = nullptr;       // frames × channels, or null
};
using IOProc = std::function<void(const IOCycle&)>;

class AudioDeviceObject {
public:
    virtual ~AudioDeviceObject() = default;

    // The server calls attach when it publishes the device under an id and detach when it
    // drops it; a device reports changes only while attached. Neither is called while the
    // server holds a lock, and the device must not call the server from inside them.
    virtual void attach(AudioObjectID id, PropertyChangeSink& sink) = 0;
    virtual void detach() = 0;

    virtual bool hasProperty(const AudioObjectPropertyAddress& address) const = 0;
    virtual OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const = 0;
    virtual OSStatus getPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                                     PropertyValue& data) const = 0;
    // A successful write that changes the value reports the change through the sink.
    virtual OSStatus setPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                                     const PropertyValue& data) = 0;

    // Clients and their IO, for devices that carry audio. The simulated hardware carries none
    // and answers kAudioHardwareUnsupportedOperationError. A client id is the device's own.
    virtual OSStatus addClient(pid_t pid, const std::string& bundleID, UInt32& clientID);
    virtual OSStatus removeClient(UInt32 clientID);
    // The client reads the input side and/or plays into the output side; its proc (optional)
    // runs each cycle between the reads and the writes, and must not call the client calls.
    virtual OSStatus startIO(UInt32 clientID, bool reads, bool plays, IOProc proc);
    virtual OSStatus stopIO(UInt32 clientID);
    // Runs one IO cycle for the running clients on the calling thread (stepped time).
    virtual OSStatus runIOCycle();
};

}  // namespace ca
