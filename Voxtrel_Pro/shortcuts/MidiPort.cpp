#include "shortcuts/MidiPort.h"

#include <array>

#include "model/GuiLog.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Dispatch.h"
#include "shortcuts/MIDIListener.h"

std::unique_ptr<MidiPort> MidiPort::make(std::shared_ptr<coremidi::MidiBackend> backend, coremidi::MIDIObjectRef client,
                                         coremidi::MIDIObjectRef source) {
    std::unique_ptr<MidiPort> port(new MidiPort(backend));
    port->endpoint = source;
    const auto input = backend->createInputPort(client, backend->displayName(source).value_or("Error"), midiReadCallback);
    if (!input) return nullptr;
    port->newPort = *input;
    if (!backend->connectSource(port->newPort, source, port.get())) return nullptr;
    port->connected_ = true;
    if (const auto output = backend->createOutputPort(client, applicationName() + " Midi Out")) {
        port->outPort = *output;
    } else {
        guiLog("Midi Output Port: FAILED");
    }
    return port;
}

MidiPort::~MidiPort() {
    if (connected_) backend_->disconnectSource(newPort, endpoint);
    if (newPort != 0) backend_->disposePort(newPort);
    if (outPort != 0) backend_->disposePort(outPort);
}

void midiReadCallback(const coremidi::MIDIPacketList& packets, void* connectionContext) {
    if (!connectionContext) return;
    // The port outlives every callback with its context: the backend waits for a delivery in
    // progress before a disconnect returns.
    const coremidi::MIDIObjectRef source = static_cast<const MidiPort*>(connectionContext)->endpoint;
    for (const auto& packet : packets) {
        if (packet.data.size() < 3) continue;
        const std::uint8_t kind = packet.data[0] & 0xF0;
        if ((kind != 0x90 && kind != 0xB0) || packet.data[2] == 0) continue;
        const std::array<std::uint8_t, 3> bytes{packet.data[0], packet.data[1], packet.data[2]};
        fnd::DispatchQueue::main().async([bytes, source] {
            shortcutManager().handleMidiPacket(std::make_shared<MyMidiPacket>(
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()), midiListener().getDisplayName(source)));
        });
    }
}
