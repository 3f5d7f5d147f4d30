// MIDI over the ALSA sequencer. Sources are the readable, subscribable ports of other clients,
// destinations their writable, subscribable ones (our own ports are never listed); an
// endpoint's reference is client × 256 + port and its display name the port's name. Devices
// coming and going are read from the System Announce port. One receive thread waits on the
// sequencer and turns note-on and control-change events into their three bytes; sending
// makes one direct event of three bytes. A source is answered at the same client:port when
// that takes input, else at the client's first port that does.
#pragma once

#include <memory>
#include <string>

#include "platform/coremidi/MidiBackend.h"

namespace coremidi {

class AlsaSequencerBackend final : public MidiBackend {
public:
    // The sequencer opened for input and output; none, with the reason in `why`, when it
    // cannot be opened (no /dev/snd/seq on machines without sound devices).
    static std::unique_ptr<AlsaSequencerBackend> open(std::string* why = nullptr);
    // Stops and joins the receive thread, then closes the sequencer.
    ~AlsaSequencerBackend() override;
    AlsaSequencerBackend(const AlsaSequencerBackend&) = delete;
    AlsaSequencerBackend& operator=(const AlsaSequencerBackend&) = delete;

    // Our client's number on the sequencer.
    int clientID() const;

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
    struct Impl;
    explicit AlsaSequencerBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace coremidi
