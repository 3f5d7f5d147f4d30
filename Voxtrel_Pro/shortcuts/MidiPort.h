// One connected MIDI source: the input port that hears it, and the output port through which
// its controller gets feedback. Going, it disconnects the source and disposes of both ports.
// Main thread only, apart from the read callback.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/coremidi/MidiBackend.h"

class MidiPort {
public:
    // Connects the source; none when the input port or the connection cannot be made. Without
    // an output port (debug line "Midi Output Port: FAILED") the port still hears its source.
    static std::unique_ptr<MidiPort> make(std::shared_ptr<coremidi::MidiBackend> backend,
                                          coremidi::MIDIObjectRef client, coremidi::MIDIObjectRef source);
    ~MidiPort();
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    std::uint32_t endpoint = 0;  // the source
    std::uint32_t outPort = 0;   // 0 without one
    std::uint32_t newPort = 0;   // the input port

private:
    explicit MidiPort(std::shared_ptr<coremidi::MidiBackend> backend) : backend_(std::move(backend)) {}
    std::shared_ptr<coremidi::MidiBackend> backend_;
    bool connected_ = false;
};

// The input filter, on the receive thread: each packet of at least three bytes whose first
// message is a note-on or a control change with a non-zero value goes, as those three bytes,
// to the registry on the main queue, named after its source. Nothing else is read.
void midiReadCallback(const coremidi::MIDIPacketList& packets, void* connectionContext);
