// A MIDI system in memory, for tests and for a machine without a sequencer: named endpoints
// (a name can be unreadable) that come and go with notifications, ports and connections that
// can be made to fail, a record of what was made, connected, disposed of and sent, packet
// lists injected from any thread, and a pairing of sources with destinations set by hand
// (none by default). An empty one is a system with no devices.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/coremidi/MidiBackend.h"

namespace coremidi {

class InMemoryMidiSystem final : public MidiBackend {
public:
    struct Port {
        MIDIObjectRef ref;
        std::string name;
        bool isInput;
    };
    struct Connection {
        MIDIObjectRef port;
        MIDIObjectRef source;
        void* context;
    };
    struct Sent {
        MIDIObjectRef port;
        MIDIObjectRef destination;
        MIDIPacket packet;
    };

    // Endpoints; each posts an object-added notification. An unnamed one has no readable name.
    MIDIObjectRef addSource(std::optional<std::string> name);
    MIDIObjectRef addDestination(std::optional<std::string> name);
    // Takes the endpoint away (its connections with it) and posts an object-removed notification.
    void removeEndpoint(MIDIObjectRef endpoint);
    // Posts any notification to the client.
    void postNotification(std::int32_t messageID);
    void setPairedDestination(MIDIObjectRef source, std::optional<MIDIObjectRef> destination);

    // Hands the packets to every input port connected to the source, on the calling thread.
    void inject(MIDIObjectRef source, const MIDIPacketList& packets);

    bool failInputPorts = false;
    bool failConnections = false;
    bool failOutputPorts = false;

    // What was done, in order. Main thread only, like the calls that fill them.
    std::vector<Port> ports;
    std::vector<Connection> connections;  // those still connected
    std::vector<std::pair<MIDIObjectRef, MIDIObjectRef>> disconnections;  // (port, source)
    std::vector<MIDIObjectRef> disposedPorts;
    std::vector<Sent> sent;
    std::string clientName;
    // Told of each packet just before it is recorded in `sent`.
    std::function<void(const Sent&)> willSend;

    std::optional<MIDIObjectRef> createClient(const std::string& name, MIDINotifyCallback notify) override;
    std::vector<MIDIObjectRef> sources() override;
    std::vector<MIDIObjectRef> destinations() override;
    std::optional<std::string> displayName(MIDIObjectRef object) override;
    std::optional<MIDIObjectRef> createInputPort(MIDIObjectRef client, const std::string& name,
                                                 MIDIReadCallback read) override;
    bool connectSource(MIDIObjectRef inputPort, MIDIObjectRef source, void* connectionContext) override;
    void disconnectSource(MIDIObjectRef inputPort, MIDIObjectRef source) override;
    std::optional<MIDIObjectRef> createOutputPort(MIDIObjectRef client, const std::string& name) override;
    bool send(MIDIObjectRef outputPort, MIDIObjectRef destination, const MIDIPacket& packet) override;
    void disposePort(MIDIObjectRef port) override;
    std::optional<MIDIObjectRef> pairedDestination(MIDIObjectRef source) override;

private:
    struct Endpoint {
        MIDIObjectRef ref;
        std::optional<std::string> name;
        bool isSource;
    };

    MIDIObjectRef addEndpoint(std::optional<std::string> name, bool isSource);

    std::vector<Endpoint> endpoints_;
    std::map<MIDIObjectRef, MIDIObjectRef> pairing_;
    MIDINotifyCallback notify_;
    MIDIObjectRef nextRef_ = 1;  // 0 names nothing
    // Read callbacks and connections as the injecting thread sees them; held while a callback
    // runs, so a disconnect waits for it.
    std::mutex deliveryMutex_;
    std::map<MIDIObjectRef, MIDIReadCallback> readCallbacks_;
    std::vector<Connection> liveConnections_;
};

}  // namespace coremidi
