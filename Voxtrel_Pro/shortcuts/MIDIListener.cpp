#include "shortcuts/MIDIListener.h"

#include <algorithm>
#include <filesystem>

#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/SettingsVocabulary.h"
#include "platform/coremidi/AlsaSequencerBackend.h"
#include "platform/coremidi/InMemoryMidiSystem.h"

namespace {

constexpr std::string_view kClientName = "Voxtrel_MIDI_Client: APP";
constexpr std::string_view kOwnInputName = "Voxtrel MIDI IN";
constexpr std::string_view kOwnOutputName = "Voxtrel MIDI OUT";

// "MIDI Devices" as stored: a list (anything else counts as an empty one).
fnd::Array storedDevices() {
    const auto value = sharedDefaults().value(std::string(kMIDIDevicesKey));
    const fnd::Array* list = value ? value->array() : nullptr;
    return list ? *list : fnd::Array{};
}

// The names in "MIDI Devices", in order; entries that are no text are skipped.
std::vector<std::string> enabledDeviceNames() {
    std::vector<std::string> names;
    for (const auto& entry : storedDevices())
        if (const auto* name = entry.string()) names.push_back(*name);
    return names;
}

void storeDevices(fnd::Array devices) {
    sharedDefaults().set(std::string(kMIDIDevicesKey), fnd::Value(std::move(devices)), true);
}

std::shared_ptr<coremidi::MidiBackend> systemBackend() {
    std::string why = "no sequencer device";
    if (std::filesystem::exists("/dev/snd/seq")) {
        if (auto alsa = coremidi::AlsaSequencerBackend::open(&why)) return alsa;
    }
    guiLog("MIDI: " + why + "; no MIDI source can be used");
    return std::make_shared<coremidi::InMemoryMidiSystem>();
}

std::unique_ptr<MIDIListener>& listenerSlot() {
    static auto* slot = new std::unique_ptr<MIDIListener>;  // lives for the whole run
    return *slot;
}

}  // namespace

MIDIListener::MIDIListener(std::shared_ptr<coremidi::MidiBackend> backend) : backend_(std::move(backend)) {
    midiClient = backend_
                     ->createClient(std::string(kClientName),
                                    [](const coremidi::MIDINotification& n) {
                                        midiListener().m_midiNotificationBlockWithNotification(n);
                                    })
                     .value_or(0);
}

std::optional<coremidi::MIDIObjectRef> MIDIListener::sourceNamed(const std::string& name) {
    for (const auto source : backend_->sources())
        if (backend_->displayName(source) == name) return source;
    return std::nullopt;
}

bool MIDIListener::storePort(const std::string& name, coremidi::MIDIObjectRef source) {
    auto port = MidiPort::make(backend_, midiClient, source);
    if (!port) return false;
    namedPorts[name] = std::move(port);
    return true;
}

void MIDIListener::m_midiNotificationBlockWithNotification(const coremidi::MIDINotification& notification) {
    const auto id = notification.messageID;
    if (id != coremidi::kMIDIMsgObjectAdded && id != coremidi::kMIDIMsgObjectRemoved) return;
    if (id == coremidi::kMIDIMsgObjectRemoved) {
        // Every enabled source that is gone loses its port, so each can connect again when
        // it comes back.
        for (const auto& name : enabledDeviceNames()) {
            if (sourceNamed(name)) continue;
            guiLog("MIDI Device Removed " + name);
            namedPorts.erase(name);
        }
    }
    for (const auto& name : enabledDeviceNames()) {
        guiLog("MIDI Device Added " + name);
        const auto source = sourceNamed(name);
        if (!source || namedPorts.contains(name)) {
            guiLog("Connect To " + name + " FAILED");
            continue;
        }
        storePort(name, *source);
    }
}

bool MIDIListener::connectMidiEndpointWithEndpointName(const std::string& name) {
    const auto source = sourceNamed(name);
    if (!source || namedPorts.contains(name)) return false;
    return storePort(name, *source);
}

void MIDIListener::updateEndpointsFromArrayWithEndpoints(const std::vector<std::string>& names) {
    namedPorts.clear();
    for (const auto& name : names) {
        const auto source = sourceNamed(name);
        if (!source || namedPorts.contains(name)) {
            guiLog("Connect To Endpoint " + name + " FAILED");
            continue;
        }
        storePort(name, *source);
    }
}

void MIDIListener::disconnectAllMidiEndpoints() { namedPorts.clear(); }

void MIDIListener::disconnectMidiEndpointWithEndpointName(const std::string& name) { namedPorts.erase(name); }

std::string MIDIListener::getDisplayName(std::uint32_t object) { return backend_->displayName(object).value_or("Error"); }

std::uint32_t MIDIListener::getEndpointFromName(const std::string& name) { return sourceNamed(name).value_or(0); }

std::uint32_t MIDIListener::getOutputEndpointFromName(const std::string& name) {
    for (const auto destination : backend_->destinations())
        if (backend_->displayName(destination) == name) return destination;
    return 0;
}

std::vector<std::string> MIDIListener::getDestinationNames() {
    std::vector<std::string> names;
    for (const auto destination : backend_->destinations()) {
        auto name = getDisplayName(destination);
        if (name != kOwnInputName) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> MIDIListener::getSourceNames() {
    std::vector<std::string> names;
    for (const auto source : backend_->sources()) {
        auto name = getDisplayName(source);
        if (name != kOwnInputName && name != kOwnOutputName) names.push_back(std::move(name));
    }
    return names;
}

std::optional<coremidi::MIDIObjectRef> MIDIListener::feedbackDestination(const MidiPort& port) {
    if (port.outPort == 0) return std::nullopt;
    const auto destination = backend_->pairedDestination(port.endpoint);
    if (!destination || getDisplayName(*destination) == "Error") return std::nullopt;
    return destination;
}

void MIDIListener::sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) {
    const auto it = namedPorts.find(packet.endpoint);
    if (it == namedPorts.end()) return;
    // Only a message can be answered: [0, 0, value] would be none.
    if (packet.packet.size() < 3 || (packet.packet[0] & 0x80) == 0) return;
    const auto destination = feedbackDestination(*it->second);
    if (!destination) return;
    backend_->send(it->second->outPort, *destination, {0, {packet.packet[0], packet.packet[1], value}});
}

void MIDIListener::silenceMidiOutputs() {
    for (const auto& [name, port] : namedPorts) {
        const auto destination = feedbackDestination(*port);
        if (!destination) continue;
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            for (std::uint8_t note = 0; note < 128; ++note)
                backend_->send(port->outPort, *destination,
                               {0, {static_cast<std::uint8_t>(0x90 + channel), note, 0}});
    }
}

MIDIListener& midiListener() {
    auto& slot = listenerSlot();
    if (!slot) slot = std::make_unique<MIDIListener>(systemBackend());
    return *slot;
}

std::shared_ptr<coremidi::MidiBackend> installMidiListener(std::shared_ptr<coremidi::MidiBackend> backend) {
    auto& slot = listenerSlot();
    auto replaced = installedMidiBackend();
    slot.reset();
    if (backend) slot = std::make_unique<MIDIListener>(std::move(backend));
    return replaced;
}

std::shared_ptr<coremidi::MidiBackend> installedMidiBackend() {
    const auto& slot = listenerSlot();
    return slot ? slot->backend_ : nullptr;
}

std::vector<std::string> presentMidiDevices() {
    std::vector<std::string> present;
    auto& listener = midiListener();
    for (const auto& name : enabledDeviceNames())
        if (listener.getEndpointFromName(name) != 0) present.push_back(name);
    return present;
}

void addMidiDevice(const std::string& name) {
    auto devices = storedDevices();
    for (const auto& entry : devices)
        if (entry.string() && *entry.string() == name) return;
    devices.emplace_back(name);
    storeDevices(std::move(devices));
}

void removeMidiDevice(const std::string& name) {
    auto devices = storedDevices();
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const fnd::Value& entry) { return entry.string() && *entry.string() == name; });
    if (it == devices.end()) return;
    devices.erase(it);
    storeDevices(std::move(devices));
}

void sendMidiFeedback(const MyMidiPacket& packet, std::uint8_t value) { midiListener().sendMidiFeedback(packet, value); }

void silenceMidiOutputs() { midiListener().silenceMidiOutputs(); }
