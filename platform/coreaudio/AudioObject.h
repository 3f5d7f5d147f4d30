// The audio object API: reading, writing and watching the properties of the system object
// and the devices of the audio server this process talks to.
//
// Every call goes to the process's current AudioServer (see AudioServer::current()). The
// calls may be made from any thread. Listeners are called asynchronously to the change: a
// listener function on the server's notification thread, a listener block on the queue it
// was added with (or the notification thread when that is null).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

#include "platform/coreaudio/AudioObjectTypes.h"
#include "platform/foundation/Dispatch.h"

namespace ca {

using AudioObjectPropertyListenerProc = OSStatus (*)(AudioObjectID inObjectID, UInt32 inNumberAddresses,
                                                     const AudioObjectPropertyAddress* inAddresses, void* inClientData);

// A listener block. Blocks are told apart by identity, so the pointer that was added is the
// one to remove.
using AudioObjectPropertyListenerBlock =
    std::shared_ptr<const std::function<void(UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses)>>;

AudioObjectPropertyListenerBlock makePropertyListenerBlock(
    std::function<void(UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses)> block);

bool AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress);

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                       bool& outIsSettable);

// The qualifier, when the property takes one ('uidd' takes the UID as a text), may be null.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                        const PropertyValue* inQualifier, UInt32& outDataSize);

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                    const PropertyValue* inQualifier, PropertyValue& outData);

// Typed read: answers kAudioHardwareBadPropertySizeError, leaving outData untouched, when the
// property's data is of another type.
template <class T>
    requires(!std::is_same_v<T, PropertyValue>)
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                    const PropertyValue* inQualifier, T& outData) {
    PropertyValue value;
    const OSStatus status = AudioObjectGetPropertyData(inObjectID, inAddress, inQualifier, value);
    if (status != kAudioHardwareNoError) return status;
    const T* typed = std::get_if<T>(&value);
    if (typed == nullptr) return kAudioHardwareBadPropertySizeError;
    outData = *typed;
    return kAudioHardwareNoError;
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                    const PropertyValue* inQualifier, const PropertyValue& inData);

OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                        AudioObjectPropertyListenerProc inListener, void* inClientData);
// After this returns the listener is not called again (unless it is the running listener
// that removes itself).
OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                           AudioObjectPropertyListenerProc inListener, void* inClientData);

// A null queue runs the block on the server's notification thread.
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                             fnd::DispatchQueue* inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener);
// Blocks already handed to their queue check, when they run, that they are still registered.
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                                fnd::DispatchQueue* inDispatchQueue,
                                                AudioObjectPropertyListenerBlock inListener);

}  // namespace ca
