/*
 * Carries the backend's calls to the ALSA sequencer through one non-blocking handle shared by the
 * calling thread and one receive thread. open() makes the handle, the wake pipe and the thread in
 * that order, and Impl's destructor undoes them in reverse. Incoming events go from run() to
 * drain() to deliver(), which looks up the port's callback and the connection's context, or hands
 * a system announcement to announce(). The mutex m guards the handle and the tables; a read
 * callback runs under it, so it must not call a backend method that takes it again.
 */
#include "platform/coremidi/AlsaSequencerBackend.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/Dispatch.h"

namespace coremidi {

namespace {

constexpr unsigned kSourceCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kDestinationCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Our own ports take part in no subscription but ours, and no other program lists them as
// endpoints of its own.
constexpr unsigned kOwnInputCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT;
constexpr unsigned kOwnOutputCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT;
constexpr unsigned kOwnPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

// Client and port packed into one number: 20:1 becomes 20 × 256 + 1 = 5121, and 5121 / 256 and
// 5121 % 256 give 20 and 1 back. This holds only while the port number is below 256.
MIDIObjectRef refOf(int client, int port) { return static_cast<MIDIObjectRef>(client * 256 + port); }
int clientOf(MIDIObjectRef ref) { return static_cast<int>(ref / 256); }
int portOf(MIDIObjectRef ref) { return static_cast<int>(ref % 256); }

// ALSA keeps this structure opaque, so it has to come from the library's allocator. The wrapper
// owns it and frees it on every return path; a copy would free it twice, hence no copying.
struct PortInfo {
    snd_seq_port_info_t* info = nullptr;
    PortInfo() { snd_seq_port_info_malloc(&info); }
    ~PortInfo() { snd_seq_port_info_free(info); }
    PortInfo(const PortInfo&) = delete;
    PortInfo& operator=(const PortInfo&) = delete;
};

struct ClientInfo {
    snd_seq_client_info_t* info = nullptr;
    ClientInfo() { snd_seq_client_info_malloc(&info); }
    ~ClientInfo() { snd_seq_client_info_free(info); }
    ClientInfo(const ClientInfo&) = delete;
    ClientInfo& operator=(const ClientInfo&) = delete;
};

// All the wanted bits must be set, not just one: a port that can be read but not subscribed to is
// no source. A port marked as not for export is refused whatever else it offers.
bool hasCaps(const snd_seq_port_info_t* info, unsigned wanted) {
    const unsigned caps = snd_seq_port_info_get_capability(info);
    return (caps & wanted) == wanted && (caps & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

}  // namespace

struct AlsaSequencerBackend::Impl {
    snd_seq_t* seq = nullptr;
    int client = -1;
    int wake[2] = {-1, -1};
    std::thread receiver;
    // The handle and the tables; held while a read callback runs, so a disconnect or a
    // disposal waits for a delivery in progress.
    std::mutex m;
    std::map<int, MIDIReadCallback> readCallbacks;                 // our input port → callback
    std::map<std::pair<int, MIDIObjectRef>, void*> connections;    // (our port, source) → context
    MIDINotifyCallback notify;
    int announcePort = -1;

    // Also runs on an Impl that open() gave up half-way, so each part is checked before it is
    // released. The thread has to be joined first, since it polls the pipe and reads from the
    // handle that are closed after it.
    ~Impl() {
        if (receiver.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const auto written = write(wake[1], &stop, 1);
            receiver.join();
        }
        for (int fd : wake)
            if (fd >= 0) close(fd);
        if (seq) snd_seq_close(seq);
    }

    // Ports of other clients with the capabilities, in the sequencer's order.
    std::vector<MIDIObjectRef> endpoints(unsigned caps) {
        std::lock_guard lock(m);
        std::vector<MIDIObjectRef> refs;
        ClientInfo clientInfo;
        PortInfo portInfo;
        // The queries answer with the next number above the one in the structure, so -1 makes
        // client 0 the first candidate. The port is put back to -1 for each client for the same
        // reason; otherwise the search would go on from the previous client's last port.
        snd_seq_client_info_set_client(clientInfo.info, -1);
        while (snd_seq_query_next_client(seq, clientInfo.info) >= 0) {
            const int c = snd_seq_client_info_get_client(clientInfo.info);
            if (c == SND_SEQ_CLIENT_SYSTEM || c == client) continue;
            snd_seq_port_info_set_client(portInfo.info, c);
            snd_seq_port_info_set_port(portInfo.info, -1);
            while (snd_seq_query_next_port(seq, portInfo.info) >= 0) {
                if (hasCaps(portInfo.info, caps)) refs.push_back(refOf(c, snd_seq_port_info_get_port(portInfo.info)));
            }
        }
        return refs;
    }

    // Body of the receive thread: sleeps in poll() without a timeout until the sequencer has input
    // or the destructor writes to the pipe. The lock is not held while it sleeps, so other calls
    // can use the handle meanwhile.
    void run() {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(m);
            const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
            fds.resize(static_cast<std::size_t>(std::max(count, 0)));
            snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        }
        // The pipe's read end is kept last, which is why the loop tests fds.back() for the stop
        // signal and leaves the last element out of its error check.
        fds.push_back({wake[0], POLLIN, 0});
        for (;;) {
            for (auto& fd : fds) fd.revents = 0;
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds.back().revents != 0) return;
            // A sequencer that went away would wake the loop for ever.
            for (std::size_t i = 0; i + 1 < fds.size(); ++i)
                if (fds[i].revents & (POLLERR | POLLNVAL)) return;
            drain();
        }
    }

    // Every event the sequencer holds now (the handle does not block).
    void drain() {
        std::lock_guard lock(m);
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq, &event);
            if (result == -ENOSPC) continue;  // an overrun lost events; the rest still count
            // Usually -EAGAIN, meaning that nothing is left. Reading up to this point matters
            // because the library may fetch several events at once into its own buffer, and poll()
            // would not wake for those already taken from the kernel.
            if (result < 0) return;
            if (event) deliver(*event);
        }
    }

    // Called from drain() with m held. Rebuilds the MIDI bytes from the decoded event: note 60 at
    // velocity 100 on channel 2 becomes 0x92 0x3C 0x64. The masks keep the channel within 0–15 and
    // the data bytes within 0–127.
    void deliver(const snd_seq_event_t& event) {
        if (event.source.client == SND_SEQ_CLIENT_SYSTEM && event.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE)
            return announce(event);
        std::vector<std::uint8_t> bytes;
        if (event.type == SND_SEQ_EVENT_NOTEON) {
            bytes = {static_cast<std::uint8_t>(0x90 | (event.data.note.channel & 0x0f)),
                     static_cast<std::uint8_t>(event.data.note.note & 0x7f),
                     static_cast<std::uint8_t>(event.data.note.velocity & 0x7f)};
        } else if (event.type == SND_SEQ_EVENT_CONTROLLER) {
            bytes = {static_cast<std::uint8_t>(0xB0 | (event.data.control.channel & 0x0f)),
                     static_cast<std::uint8_t>(event.data.control.param & 0x7f),
                     static_cast<std::uint8_t>(event.data.control.value & 0x7f)};
        } else {
            // Every other event type, note-off among them, is dropped here.
            return;
        }
        // Both tables must know the port. An event still queued when its source was disconnected
        // or its port disposed of finds no entry and is discarded, so its old context is not used
        // again.
        const auto connection = connections.find({event.dest.port, refOf(event.source.client, event.source.port)});
        const auto callback = readCallbacks.find(event.dest.port);
        if (connection == connections.end() || callback == readCallbacks.end() || !callback->second) return;
        callback->second(MIDIPacketList{{0, std::move(bytes)}}, connection->second);
    }

    // Client and port events both map to the same two messages, so a device that appears with one
    // port can cause two added notifications.
    void announce(const snd_seq_event_t& event) {
        std::int32_t message = 0;
        switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_PORT_START: message = kMIDIMsgObjectAdded; break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_PORT_EXIT: message = kMIDIMsgObjectRemoved; break;
        default: return;
        }
        if (event.data.addr.client == client || !notify) return;  // our own ports coming and going
        // The callback is copied into the task and run later on the main queue, outside m, so it
        // can call sources() or displayName() without deadlock. The copy also lets the task
        // outlive this object.
        fnd::DispatchQueue::main().async([notify = notify, message] { notify({message, 0}); });
    }
};

std::unique_ptr<AlsaSequencerBackend> AlsaSequencerBackend::open(std::string* why) {
    auto impl = std::make_unique<Impl>();
    if (const int err = snd_seq_open(&impl->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); err < 0) {
        // Leaves the destructor nothing to close after a failed open.
        impl->seq = nullptr;
        if (why) *why = std::string("the ALSA sequencer does not open: ") + snd_strerror(err);
        return nullptr;
    }
    impl->client = snd_seq_client_id(impl->seq);
    if (impl->client < 0 || pipe2(impl->wake, O_CLOEXEC) != 0) {
        if (why) *why = "the ALSA sequencer gives no client";
        return nullptr;
    }
    // Started last, when the handle, client number and pipe that run() and announce() read are in
    // place. The raw pointer stays valid as the unique_ptr moves, because the Impl itself stays
    // where it is on the heap.
    impl->receiver = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<AlsaSequencerBackend>(new AlsaSequencerBackend(std::move(impl)));
}

AlsaSequencerBackend::AlsaSequencerBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AlsaSequencerBackend::~AlsaSequencerBackend() = default;

int AlsaSequencerBackend::clientID() const { return impl_->client; }

std::optional<MIDIObjectRef> AlsaSequencerBackend::createClient(const std::string& name, MIDINotifyCallback notify) {
    std::lock_guard lock(impl_->m);
    snd_seq_set_client_name(impl_->seq, name.c_str());
    impl_->notify = std::move(notify);
    // A later call changes the name and the callback but keeps the existing announcement port, so
    // one change is not announced twice.
    if (impl_->announcePort < 0) {
        impl_->announcePort = snd_seq_create_simple_port(impl_->seq, "announcements", kOwnInputCaps,
                                                         SND_SEQ_PORT_TYPE_APPLICATION);
        if (impl_->announcePort >= 0)
            snd_seq_connect_from(impl_->seq, impl_->announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    }
    // The bare client number, not the client × 256 + port form of the other references.
    return static_cast<MIDIObjectRef>(impl_->client);
}

std::vector<MIDIObjectRef> AlsaSequencerBackend::sources() { return impl_->endpoints(kSourceCaps); }
std::vector<MIDIObjectRef> AlsaSequencerBackend::destinations() { return impl_->endpoints(kDestinationCaps); }

std::optional<std::string> AlsaSequencerBackend::displayName(MIDIObjectRef object) {
    std::lock_guard lock(impl_->m);
    PortInfo port;
    if (snd_seq_get_any_port_info(impl_->seq, clientOf(object), portOf(object), port.info) < 0) return std::nullopt;
    const char* name = snd_seq_port_info_get_name(port.info);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<MIDIObjectRef> AlsaSequencerBackend::createInputPort(MIDIObjectRef, const std::string& name,
                                                                   MIDIReadCallback read) {
    std::lock_guard lock(impl_->m);
    const int port = snd_seq_create_simple_port(impl_->seq, name.c_str(), kOwnInputCaps, kOwnPortType);
    if (port < 0) return std::nullopt;
    impl_->readCallbacks[port] = std::move(read);
    return refOf(impl_->client, port);
}

// The lock spans both the subscription and the table entry. An event that arrives between the two
// waits in drain() until the context is recorded; without that, deliver() would drop it.
bool AlsaSequencerBackend::connectSource(MIDIObjectRef inputPort, MIDIObjectRef source, void* connectionContext) {
    std::lock_guard lock(impl_->m);
    if (snd_seq_connect_from(impl_->seq, portOf(inputPort), clientOf(source), portOf(source)) < 0) return false;
    impl_->connections[{portOf(inputPort), source}] = connectionContext;
    return true;
}

void AlsaSequencerBackend::disconnectSource(MIDIObjectRef inputPort, MIDIObjectRef source) {
    std::lock_guard lock(impl_->m);
    snd_seq_disconnect_from(impl_->seq, portOf(inputPort), clientOf(source), portOf(source));
    impl_->connections.erase({portOf(inputPort), source});
}

std::optional<MIDIObjectRef> AlsaSequencerBackend::createOutputPort(MIDIObjectRef, const std::string& name) {
    std::lock_guard lock(impl_->m);
    const int port = snd_seq_create_simple_port(impl_->seq, name.c_str(), kOwnOutputCaps, kOwnPortType);
    if (port < 0) return std::nullopt;
    return refOf(impl_->client, port);
}

// Takes the message kind from the high half of the first byte and the channel from the low half:
// 0x91 0x3C 0x40 is a note-on on channel 1, note 60, velocity 64. Fewer than three bytes, or a
// kind other than note-off, note-on or control change, gives false and sends nothing.
bool AlsaSequencerBackend::send(MIDIObjectRef outputPort, MIDIObjectRef destination, const MIDIPacket& packet) {
    if (packet.data.size() < 3) return false;
    const std::uint8_t channel = packet.data[0] & 0x0f;
    const std::uint8_t first = packet.data[1] & 0x7f;
    const std::uint8_t second = packet.data[2] & 0x7f;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    switch (packet.data[0] & 0xf0) {
    case 0x80: snd_seq_ev_set_noteoff(&event, channel, first, second); break;
    case 0x90: snd_seq_ev_set_noteon(&event, channel, first, second); break;
    case 0xb0: snd_seq_ev_set_controller(&event, channel, first, second); break;
    default: return false;
    }
    snd_seq_ev_set_source(&event, portOf(outputPort));
    snd_seq_ev_set_dest(&event, clientOf(destination), portOf(destination));
    // Addressed straight to the destination without a queue, so the output port needs no
    // subscription to it and the packet's time stamp is not used.
    snd_seq_ev_set_direct(&event);
    // Taken only now: the event is built in local memory, and just the handle is shared.
    std::lock_guard lock(impl_->m);
    return snd_seq_event_output_direct(impl_->seq, &event) >= 0;
}

void AlsaSequencerBackend::disposePort(MIDIObjectRef port) {
    std::lock_guard lock(impl_->m);
    snd_seq_delete_simple_port(impl_->seq, portOf(port));
    impl_->readCallbacks.erase(portOf(port));
    // Clears every source's entry for this port. The sequencer may give the number to a later
    // port, which would otherwise inherit the old contexts.
    std::erase_if(impl_->connections, [&](const auto& c) { return c.first.first == portOf(port); });
}

// Prefers the source's own address, then walks the client's ports from the lowest. For a source at
// 20:0 that takes no input, with 20:1 writable and subscribable, 5120 is answered with 5121.
std::optional<MIDIObjectRef> AlsaSequencerBackend::pairedDestination(MIDIObjectRef source) {
    std::lock_guard lock(impl_->m);
    PortInfo port;
    if (snd_seq_get_any_port_info(impl_->seq, clientOf(source), portOf(source), port.info) >= 0 &&
        hasCaps(port.info, kDestinationCaps))
        return source;
    snd_seq_port_info_set_client(port.info, clientOf(source));
    snd_seq_port_info_set_port(port.info, -1);
    while (snd_seq_query_next_port(impl_->seq, port.info) >= 0) {
        if (hasCaps(port.info, kDestinationCaps)) return refOf(clientOf(source), snd_seq_port_info_get_port(port.info));
    }
    return std::nullopt;
}

}  // namespace coremidi
