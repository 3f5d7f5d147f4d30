// MIDI input, learn and feedback: one input port per enabled source that is present (the
// setting "MIDI Devices"), following devices as they come and go, and feedback to the
// controllers of bound messages. Main thread only; the receive thread only filters (MidiPort).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/MyMidiPacket.h"
#include "platform/coremidi/MidiBackend.h"
#include "shortcuts/MidiPort.h"

class MIDIListener {
public:
    // Makes the client "Voxtrel_MIDI_Client: APP" on the backend.
    explicit MIDIListener(std::shared_ptr<coremidi::MidiBackend> backend);
    MIDIListener(const MIDIListener&) = delete;
    MIDIListener& operator=(const MIDIListener&) = delete;

    // Device changes: after an object-removed notification the port of every enabled source
    // that is gone goes; after either, every enabled source that is present and not connected
    // is connected. Other notifications are ignored.
    void m_midiNotificationBlockWithNotification(const coremidi::MIDINotification& notification);
    // True only when a port for the source of that name was made and stored.
    bool connectMidiEndpointWithEndpointName(const std::string& name);
    // Drops every port, then connects each name in order.
    void updateEndpointsFromArrayWithEndpoints(const std::vector<std::string>& names);
    void disconnectAllMidiEndpoints();
    void disconnectMidiEndpointWithEndpointName(const std::string& name);
    void sendPacket() {}
    // The object's display name, or "Error".
    std::string getDisplayName(std::uint32_t object);
    // The first source / destination with the name; 0 when none has it.
    std::uint32_t getEndpointFromName(const std::string& name);
    std::uint32_t getOutputEndpointFromName(const std::string& name);
    // Every destination's name but "Voxtrel MIDI IN"; every source's but "Voxtrel MIDI IN" and
    // "Voxtrel MIDI OUT". An unreadable name is "Error".
    std::vector<std::string> getDestinationNames();
    std::vector<std::string> getSourceNames();

    // The bound message's status and first data byte with the value, to the controller paired
    // with its source. Nothing unless the source is connected, the message has at least three
    // bytes and starts with a status byte, and the paired destination has a readable name.
    void sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value);
    // Note-on with velocity 0 for every note on every channel, to every connected source's
    // controller: 2,048 packets each.
    void silenceMidiOutputs();

    coremidi::MidiBackend& backend() const { return *backend_; }

    std::map<std::string, std::unique_ptr<MidiPort>> namedPorts;
    std::uint32_t midiClient = 0;

private:
    std::optional<coremidi::MIDIObjectRef> sourceNamed(const std::string& name);
    // Makes and stores the port of the source; false when none was made.
    bool storePort(const std::string& name, coremidi::MIDIObjectRef source);
    // The destination that feedback for the port goes to, when it has a readable name.
    std::optional<coremidi::MIDIObjectRef> feedbackDestination(const MidiPort& port);

    std::shared_ptr<coremidi::MidiBackend> backend_;  // each port holds it too
    friend std::shared_ptr<coremidi::MidiBackend> installedMidiBackend();
};

// The one listener, made on first use: on the ALSA sequencer when it opens, else on an empty
// MIDI system.
MIDIListener& midiListener();
// Puts a new listener on the backend in place of the one there (tests); the old one's ports go.
// Null: no listener until the next use makes one. Returns the backend of the one it replaced
// (null when none was made).
std::shared_ptr<coremidi::MidiBackend> installMidiListener(std::shared_ptr<coremidi::MidiBackend> backend);
// The backend of the listener there now, null when none was made; makes none.
std::shared_ptr<coremidi::MidiBackend> installedMidiBackend();

// The names of "MIDI Devices" whose source is present now, in list order.
std::vector<std::string> presentMidiDevices();
// Appends the name to "MIDI Devices" unless it is there, and stores the list with sync.
void addMidiDevice(const std::string& name);
// Removes the name's first occurrence from "MIDI Devices" and stores the list with sync.
void removeMidiDevice(const std::string& name);

// midiListener's sendMidiFeedback and silenceMidiOutputs.
void sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value);
void silenceMidiOutputs();
