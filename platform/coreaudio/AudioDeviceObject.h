// One device as the audio server sees it: whatever answers the device's property calls.
// The simulated hardware implements it; a device served by an audio-server plug-in
// implements it by forwarding to the plug-in.
#pragma once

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
};

}  // namespace ca
