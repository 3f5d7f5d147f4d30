/*
 * Plays the part of a MIDI system with plain containers: endpoints are added and removed by hand,
 * and calls leave a record that can be read back. Connections are held twice, in the public list
 * for the main thread and in liveConnections_ for inject(), which may run on another thread. Only
 * liveConnections_ and readCallbacks_ are guarded by deliveryMutex_. Endpoints, ports and the
 * client draw their references from one counter, so an endpoint and a port do not share a number.
 */
#include "platform/coremidi/InMemoryMidiSystem.h"

#include <algorithm>

#include "platform/foundation/Dispatch.h"

namespace coremidi {

MIDIObjectRef InMemoryMidiSystem::addEndpoint(std::optional<std::string> name, bool isSource) {
    const MIDIObjectRef ref = nextRef_++;
    endpoints_.push_back({ref, std::move(name), isSource});
    postNotification(kMIDIMsgObjectAdded);
    return ref;
}

MIDIObjectRef InMemoryMidiSystem::addSource(std::optional<std::string> name) { return addEndpoint(std::move(name), true); }

MIDIObjectRef InMemoryMidiSystem::addDestination(std::optional<std::string> name) {
    return addEndpoint(std::move(name), false);
}

void InMemoryMidiSystem::removeEndpoint(MIDIObjectRef endpoint) {
    std::erase_if(endpoints_, [&](const Endpoint& e) { return e.ref == endpoint; });
    {
        // Waits for an injection in progress; once the entries are gone, inject() finds no one to
        // call for this source.
        std::lock_guard lock(deliveryMutex_);
        std::erase_if(liveConnections_, [&](const Connection& c) { return c.source == endpoint; });
    }
    postNotification(kMIDIMsgObjectRemoved);
}

void InMemoryMidiSystem::postNotification(std::int32_t messageID) {
    if (!notify_) return;
    // Without a client the message is dropped, not kept for later. Otherwise a copy of the
    // callback runs from the main queue, after the call that caused the change, and not inside it.
    fnd::DispatchQueue::main().async([notify = notify_, messageID] { notify({messageID, 0}); });
}

void InMemoryMidiSystem::setPairedDestination(MIDIObjectRef source, std::optional<MIDIObjectRef> destination) {
    if (destination) {
        pairing_[source] = *destination;
    } else {
        pairing_.erase(source);
    }
}

// The mutex is held through every callback, so a callback must not connect, disconnect, create an
// input port or dispose of a port: each would wait for the same mutex. A source connected twice to
// one port is delivered twice, once with each context.
void InMemoryMidiSystem::inject(MIDIObjectRef source, const MIDIPacketList& packets) {
    std::lock_guard lock(deliveryMutex_);
    for (const auto& c : liveConnections_) {
        if (c.source != source) continue;
        const auto it = readCallbacks_.find(c.port);
        if (it != readCallbacks_.end() && it->second) it->second(packets, c.context);
    }
}

std::optional<MIDIObjectRef> InMemoryMidiSystem::createClient(const std::string& name, MIDINotifyCallback notify) {
    clientName = name;
    notify_ = std::move(notify);
    return nextRef_++;
}

std::vector<MIDIObjectRef> InMemoryMidiSystem::sources() {
    std::vector<MIDIObjectRef> refs;
    for (const auto& e : endpoints_)
        if (e.isSource) refs.push_back(e.ref);
    return refs;
}

std::vector<MIDIObjectRef> InMemoryMidiSystem::destinations() {
    std::vector<MIDIObjectRef> refs;
    for (const auto& e : endpoints_)
        if (!e.isSource) refs.push_back(e.ref);
    return refs;
}

std::optional<std::string> InMemoryMidiSystem::displayName(MIDIObjectRef object) {
    for (const auto& e : endpoints_)
        if (e.ref == object) return e.name;
    return std::nullopt;
}

std::optional<MIDIObjectRef> InMemoryMidiSystem::createInputPort(MIDIObjectRef, const std::string& name,
                                                                 MIDIReadCallback read) {
    // Refuses before a reference is taken or anything is recorded, so a simulated failure leaves
    // no trace.
    if (failInputPorts) return std::nullopt;
    const MIDIObjectRef ref = nextRef_++;
    ports.push_back({ref, name, true});
    std::lock_guard lock(deliveryMutex_);
    readCallbacks_[ref] = std::move(read);
    return ref;
}

bool InMemoryMidiSystem::connectSource(MIDIObjectRef inputPort, MIDIObjectRef source, void* connectionContext) {
    // The reference must be a present endpoint added as a source; a destination's is refused like
    // an unknown one.
    const bool known = std::any_of(endpoints_.begin(), endpoints_.end(),
                                   [&](const Endpoint& e) { return e.ref == source && e.isSource; });
    if (failConnections || !known) return false;
    connections.push_back({inputPort, source, connectionContext});
    std::lock_guard lock(deliveryMutex_);
    liveConnections_.push_back({inputPort, source, connectionContext});
    return true;
}

void InMemoryMidiSystem::disconnectSource(MIDIObjectRef inputPort, MIDIObjectRef source) {
    // Recorded even when there was no such connection, so the list shows the calls made, not their
    // effect.
    disconnections.emplace_back(inputPort, source);
    std::erase_if(connections, [&](const Connection& c) { return c.port == inputPort && c.source == source; });
    std::lock_guard lock(deliveryMutex_);
    std::erase_if(liveConnections_, [&](const Connection& c) { return c.port == inputPort && c.source == source; });
}

std::optional<MIDIObjectRef> InMemoryMidiSystem::createOutputPort(MIDIObjectRef, const std::string& name) {
    if (failOutputPorts) return std::nullopt;
    const MIDIObjectRef ref = nextRef_++;
    ports.push_back({ref, name, false});
    return ref;
}

bool InMemoryMidiSystem::send(MIDIObjectRef outputPort, MIDIObjectRef destination, const MIDIPacket& packet) {
    Sent record{outputPort, destination, packet};
    // Runs while `sent` still lacks this packet: at the first send the hook sees an empty list.
    if (willSend) willSend(record);
    sent.push_back(std::move(record));
    return true;
}

// The entry in `ports` stays, as that list tells what was created; disposedPorts tells what was
// given up.
void InMemoryMidiSystem::disposePort(MIDIObjectRef port) {
    disposedPorts.push_back(port);
    std::erase_if(connections, [&](const Connection& c) { return c.port == port; });
    std::lock_guard lock(deliveryMutex_);
    readCallbacks_.erase(port);
    std::erase_if(liveConnections_, [&](const Connection& c) { return c.port == port; });
}

std::optional<MIDIObjectRef> InMemoryMidiSystem::pairedDestination(MIDIObjectRef source) {
    const auto it = pairing_.find(source);
    if (it == pairing_.end()) return std::nullopt;
    return it->second;
}

}  // namespace coremidi
