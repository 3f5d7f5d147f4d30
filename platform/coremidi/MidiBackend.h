// MIDI as the application uses it: one named client that hears of devices coming and going,
// ordered sources and destinations with display names, input ports that deliver packet lists
// from a receive thread, output ports that send single packets, and the destination that
// answers a source. Every call but the read callbacks is made on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace coremidi {

// Names an endpoint, a port or the client.
using MIDIObjectRef = std::uint32_t;

// Message ids of device-change notifications; the application handles only these two.
inline constexpr std::int32_t kMIDIMsgObjectAdded = 2;
inline constexpr std::int32_t kMIDIMsgObjectRemoved = 3;

struct MIDINotification {
    std::int32_t messageID = 0;
    std::uint32_t messageSize = 0;
};

// One packet: a time stamp and the bytes of one or more messages.
struct MIDIPacket {
    std::uint64_t timeStamp = 0;
    std::vector<std::uint8_t> data;
};
using MIDIPacketList = std::vector<MIDIPacket>;

// Runs on the receive thread with the context given when the source was connected. It must
// not wait for the main thread.
using MIDIReadCallback = std::function<void(const MIDIPacketList& packets, void* connectionContext)>;
// Runs on the main queue.
using MIDINotifyCallback = std::function<void(const MIDINotification& notification)>;

class MidiBackend {
public:
    virtual ~MidiBackend() = default;

    // The application's client; device changes reach `notify` from then on.
    virtual std::optional<MIDIObjectRef> createClient(const std::string& name, MIDINotifyCallback notify) = 0;
    // Endpoints of other programs and devices, in the system's order; never our own ports.
    virtual std::vector<MIDIObjectRef> sources() = 0;
    virtual std::vector<MIDIObjectRef> destinations() = 0;
    // None when the name cannot be read (the object is gone, among others).
    virtual std::optional<std::string> displayName(MIDIObjectRef object) = 0;

    virtual std::optional<MIDIObjectRef> createInputPort(MIDIObjectRef client, const std::string& name,
                                                         MIDIReadCallback read) = 0;
    virtual bool connectSource(MIDIObjectRef inputPort, MIDIObjectRef source, void* connectionContext) = 0;
    // Once it returns, no read callback runs with that connection's context; the same holds
    // for disposing of the port.
    virtual void disconnectSource(MIDIObjectRef inputPort, MIDIObjectRef source) = 0;
    virtual std::optional<MIDIObjectRef> createOutputPort(MIDIObjectRef client, const std::string& name) = 0;
    // One packet from the output port to the destination; false when it could not be sent.
    virtual bool send(MIDIObjectRef outputPort, MIDIObjectRef destination, const MIDIPacket& packet) = 0;
    virtual void disposePort(MIDIObjectRef port) = 0;

    // The destination of the same device that answers a source (where feedback goes); none
    // when the device takes no input.
    virtual std::optional<MIDIObjectRef> pairedDestination(MIDIObjectRef source) = 0;
};

}  // namespace coremidi
