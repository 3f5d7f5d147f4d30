/*
 * Gives the object API its free functions, each of which forwards its arguments to the current
 * audio server and returns the answer unchanged. The server is looked up anew at every call and no
 * state is kept here. The remaining helpers size a property value, print a code and wrap a
 * listener block.
 */
#include "platform/coreaudio/AudioObject.h"

#include "platform/coreaudio/AudioServer.h"

namespace ca {

UInt32 propertyDataSize(const PropertyValue& value) {
    // std::visit needs an answer for each type a PropertyValue can hold, so a type added there
    // needs its size here.
    struct Size {
        UInt32 operator()(UInt32) const { return 4; }
        UInt32 operator()(Float32) const { return 4; }
        UInt32 operator()(Float64) const { return 8; }
        // A text counts as one 8-byte reference, not by its length: an empty name and a name of
        // 100 characters both give 8. The same holds for a property list.
        UInt32 operator()(const std::string&) const { return 8; }
        UInt32 operator()(const PropertyListValue&) const { return 8; }
        // The size grows with the elements: three values give 12 bytes and an empty list gives 0,
        // so a caller can divide by 4 to get the count.
        UInt32 operator()(const std::vector<UInt32>& v) const { return UInt32(4 * v.size()); }
        UInt32 operator()(const AudioValueRange&) const { return 16; }
        // Two ranges give 32 bytes.
        UInt32 operator()(const std::vector<AudioValueRange>& v) const { return UInt32(16 * v.size()); }
        // A count padded to 8 bytes, then 16 bytes per buffer (channels, byte size, data).
        UInt32 operator()(const AudioBufferList& l) const { return UInt32(8 + 16 * l.mBuffers.size()); }
    };
    return std::visit(Size{}, value);
}

std::string fourCCText(UInt32 code) {
    std::string text;
    // Goes from the highest byte down, so the characters come out in the order fourCC packed them.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        // One unprintable byte discards the text gathered so far and gives the whole code in
        // decimal: 0x61756678 reads as 'aufx' in quotes, but 2 reads as 2. Bytes above 0x7E fail
        // whether char is signed or not.
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        text += c;
    }
    return "'" + text + "'";
}

AudioObjectPropertyListenerBlock makePropertyListenerBlock(
    std::function<void(UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses)> block) {
    // Each call makes a new pointer, so wrapping the same function twice gives two different
    // blocks. Keep the returned one, as removal needs it.
    return std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress*)>>(std::move(block));
}

bool AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress) {
    return AudioServer::current()->hasProperty(inObjectID, inAddress);
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                       bool& outIsSettable) {
    return AudioServer::current()->isPropertySettable(inObjectID, inAddress, outIsSettable);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                        const PropertyValue* inQualifier, UInt32& outDataSize) {
    return AudioServer::current()->getPropertyDataSize(inObjectID, inAddress, inQualifier, outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                    const PropertyValue* inQualifier, PropertyValue& outData) {
    // The typed template in the header calls this first and then picks the wanted type out of the
    // value.
    return AudioServer::current()->getPropertyData(inObjectID, inAddress, inQualifier, outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                    const PropertyValue* inQualifier, const PropertyValue& inData) {
    return AudioServer::current()->setPropertyData(inObjectID, inAddress, inQualifier, inData);
}

OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                        AudioObjectPropertyListenerProc inListener, void* inClientData) {
    // No handle comes back for the registration, so a removal has to repeat the object, address,
    // function and client data given here.
    return AudioServer::current()->addPropertyListener(inObjectID, inAddress, inListener, inClientData);
}

OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                           AudioObjectPropertyListenerProc inListener, void* inClientData) {
    return AudioServer::current()->removePropertyListener(inObjectID, inAddress, inListener, inClientData);
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                             fnd::DispatchQueue* inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener) {
    // This function's share of the block is handed on to the server; a caller that wants to remove
    // the block later keeps its own copy of the pointer.
    return AudioServer::current()->addPropertyListenerBlock(inObjectID, inAddress, inDispatchQueue,
                                                            std::move(inListener));
}

OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress& inAddress,
                                                fnd::DispatchQueue* inDispatchQueue,
                                                AudioObjectPropertyListenerBlock inListener) {
    return AudioServer::current()->removePropertyListenerBlock(inObjectID, inAddress, inDispatchQueue, inListener);
}

}  // namespace ca
