// MIDI input, learn and feedback on an in-memory MIDI system: the input filter and its hand-off
// to the main queue, devices coming and going, feedback and silence, names, and the enabled
// devices setting.
#include <sstream>
#include <thread>

#include "ShortcutsTestSupport.h"
#include "model/Defaults.h"
#include "model/SettingsNeighbours.h"
#include "model/GuiLog.h"
#include "model/PresetStruct.h"
#include "model/SettingsVocabulary.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "shortcuts/MIDIListener.h"

using coremidi::InMemoryMidiSystem;
using coremidi::MIDIPacket;
using coremidi::MIDIPacketList;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fixture for the MIDI tests. Each test drives two ends: the in-memory system, where devices
// appear and messages are injected, and the listener installed on that system. What the system
// announces or delivers takes effect once mainQueue.pump() runs, so a check made before the pump
// sees the old state.
class Midi : public ShortcutsTest {
protected:
    void SetUp() override {
        ShortcutsTest::SetUp();
        // Counts the calls that bring the engine in line with the defaults, so a test can tell a
        // real change of the device list from one that left it as it was.
        settingsNeighbours().syncDefaultsWithEngine = [this] { ++syncs; };
        currentPreset() = PresetStruct::initWithID("P", "P");  // settings reach the engine only then
        installMidiListener(system);
    }

    // Every message the registry is handed, as "<bytes> <source>".
    void recordIncoming() {
        // Takes the place of a learn, so the messages that got through the input filter can be
        // read back as text. Bytes are printed in hex without padding: 0xB3, 7, 5 from Pads
        // becomes "b3 7 5 Pads".
        shortcutManager().registrationHandler = [this](const std::shared_ptr<MyMidiPacket>& p) {
            std::ostringstream text;
            for (auto b : p->packet) text << std::hex << int(b) << ' ';
            incoming.push_back(text.str() + p->endpoint);
        };
    }
    // Writes the list of enabled devices straight into the defaults, without going through
    // addMidiDevice, so nothing is connected by this call itself.
    void enable(const std::vector<std::string>& names) {
        fnd::Array list(names.begin(), names.end());
        sharedDefaults().defaults[std::string(kMIDIDevicesKey)] = fnd::Value(std::move(list));
    }
    // The debug lines written while the action runs.
    std::vector<std::string> debugLines(const std::function<void()>& action) {
        // Logging is on only while the action runs, and standard output is captured for the same
        // stretch, so the lines returned are the ones the action caused.
        setDebugLogEnabled(true);
        testing::internal::CaptureStdout();
        action();
        std::istringstream out(testing::internal::GetCapturedStdout());
        setDebugLogEnabled(false);
        std::vector<std::string> lines;
        // Drops the fixed eight-character prefix of a debug line. A shorter line would make substr
        // throw std::out_of_range, so stray output fails the test instead of slipping through.
        for (std::string line; std::getline(out, line);) lines.push_back(line.substr(std::string("GUI:  - ").size()));
        return lines;
    }
    // Names come in the order in which namedPorts is walked. The tests expect that to be by name,
    // not by time of connection: Keys is listed before Pads even when Pads was connected first.
    std::vector<std::string> connected() {
        std::vector<std::string> names;
        for (const auto& [name, port] : midiListener().namedPorts) names.push_back(name);
        return names;
    }

    // Shared with the listener installed in SetUp, so a test can go on adding devices, injecting
    // messages and switching failures on after the listener is running.
    std::shared_ptr<InMemoryMidiSystem> system = std::make_shared<InMemoryMidiSystem>();
    std::vector<std::string> incoming;
    int syncs = 0;
};

}  // namespace

TEST_F(Midi, OnlyNoteOnsAndControlChangesWithAValuePassInOrderOnTheMainQueue) {
    const auto pads = system->addSource("Pads");
    ASSERT_TRUE(midiListener().connectMidiEndpointWithEndpointName("Pads"));
    EXPECT_EQ(system->clientName, "Voxtrel_MIDI_Client: APP");
    recordIncoming();

    MIDIPacketList list;
    // Each entry becomes a packet of its own in one list, so a dropped packet must not end the
    // handling of those after it. The entries that pass stand first, fifth and last but one.
    for (const Bytes& bytes : std::vector<Bytes>{
             {0x90, 60, 100},                     // note-on: passes
             {0x90, 60, 0},                       // note-on at velocity 0
             {0x80, 60, 64},                      // note-off
             {0xB0, 7, 0},                        // control change to 0
             {0xB3, 7, 5},                        // control change on channel 4: passes
             {0xC0, 5},                           // program change
             {0xE0, 0, 64},                       // pitch bend
             {0xA0, 60, 10},                      // aftertouch
             {0xD0, 5},                           // channel pressure
             {0xF8},                              // clock
             {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},  // sysex
             {},
             {0x90},
             {0x90, 61},                          // truncated: never read past its end
             {0x9F, 127, 127, 0x80, 1, 1},        // several messages: the first counts
             {0x80, 1, 1, 0x90, 2, 3},
         })
        list.push_back({0, bytes});
    // 200 control changes whose value is i % 2, so the 100 with an odd i pass and the others are
    // dropped for value 0. The controller number is 2 for i % 100 up to 49 and 1 above, which
    // makes a change of order visible: i = 1 gives "b0 2 1", i = 51 gives "b0 1 1".
    for (std::uint8_t i = 0; i < 200; ++i) list.push_back({0, {0xB0, i % 100u > 49 ? std::uint8_t(1) : std::uint8_t(2), std::uint8_t(i % 2)}});

    // Delivers from a second thread, as a MIDI driver would. The join comes before the check, so
    // an empty list means that the messages wait for the main queue and not that the thread is
    // still busy.
    std::thread device([&] { system->inject(pads, list); });
    device.join();
    EXPECT_TRUE(incoming.empty());  // nothing before the main queue runs
    mainQueue.pump();

    // A packet of several messages is cut to its first three bytes, hence "9f 7f 7f" for the
    // six-byte one. The packet that starts with a note-off is dropped whole, although a valid
    // note-on follows inside it.
    std::vector<std::string> expected = {"90 3c 64 Pads", "b3 7 5 Pads", "9f 7f 7f Pads"};
    for (std::uint8_t i = 1; i < 200; i += 2) expected.push_back(std::string(i % 100u > 49 ? "b0 1 1" : "b0 2 1") + " Pads");
    EXPECT_EQ(incoming, expected);
}

TEST_F(Midi, EnabledDevicesFollowTheirComingAndGoingAllOfThemAtOnce) {
    enable({"Pads", "Keys"});
    // Both names are enabled but neither device is there yet, so the list of present devices is
    // empty and there is nothing to connect.
    midiListener().updateEndpointsFromArrayWithEndpoints(presentMidiDevices());
    EXPECT_TRUE(connected().empty());

    system->addSource("Pads");
    // One added device makes the listener try the whole enabled list in its stored order. Pads
    // connects, while Keys is tried too and fails because it is not plugged in.
    EXPECT_EQ(debugLines([&] { mainQueue.pump(); }),
              (std::vector<std::string>{"MIDI Device Added Pads", "MIDI Device Added Keys", "Connect To Keys FAILED"}));
    EXPECT_EQ(connected(), std::vector<std::string>{"Pads"});

    const auto keys = system->addSource("Keys");
    // The same pass over the list runs again for Keys. This time the line about Pads says FAILED
    // because Pads already has a stored port; the existing connection is untouched, as the next
    // check shows.
    EXPECT_EQ(debugLines([&] { mainQueue.pump(); }),
              (std::vector<std::string>{"MIDI Device Added Pads", "Connect To Pads FAILED", "MIDI Device Added Keys"}));
    EXPECT_EQ(connected(), (std::vector<std::string>{"Keys", "Pads"}));
    // Present devices are given in the order of the setting, Pads before Keys, unlike the
    // connected names just above.
    EXPECT_EQ(presentMidiDevices(), (std::vector<std::string>{"Pads", "Keys"}));

    // Both unplugged at once: both ports go, whichever order the notifications came in.
    system->removeEndpoint(midiListener().getEndpointFromName("Pads"));
    // Both removals happen before the pump, so by the time the first notification is handled
    // neither endpoint exists any more. The listener must therefore find the ports to drop without
    // relying on the endpoint that was announced.
    system->removeEndpoint(keys);
    const auto lines = debugLines([&] { mainQueue.pump(); });
    // Guards the iterator arithmetic below, which needs at least two lines. Lines after these two
    // are left open by the test.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"MIDI Device Removed Pads", "MIDI Device Removed Keys"}));
    EXPECT_TRUE(connected().empty());
    EXPECT_TRUE(system->connections.empty());
    EXPECT_EQ(system->disposedPorts.size(), 4u);  // an input and an output port each

    // Replugged, both work again; other notifications change nothing.
    system->addSource("Keys");
    system->addSource("Pads");
    mainQueue.pump();
    EXPECT_EQ(connected(), (std::vector<std::string>{"Keys", "Pads"}));
    // Neither of these two notification ids may start a pass over the enabled devices. Such a pass
    // would write "MIDI Device" lines, so an empty log proves that it did not run.
    system->postNotification(1);
    system->postNotification(4);
    EXPECT_TRUE(debugLines([&] { mainQueue.pump(); }).empty());

    // Disabled and dropped by hand.
    midiListener().disconnectMidiEndpointWithEndpointName("Keys");
    EXPECT_EQ(connected(), std::vector<std::string>{"Pads"});
    midiListener().disconnectAllMidiEndpoints();
    EXPECT_TRUE(connected().empty());
}

TEST_F(Midi, ConnectingByName) {
    // Kept to tell the two sources named Twin apart, since the name alone cannot show which of
    // them was connected.
    const auto first = system->addSource("Twin");
    system->addSource("Twin");
    system->addSource("");
    system->addSource("Ünïcode 🎹");
    system->addSource(std::nullopt);
    mainQueue.pump();

    auto& listener = midiListener();
    EXPECT_TRUE(listener.connectMidiEndpointWithEndpointName("Twin"));
    EXPECT_EQ(listener.namedPorts.at("Twin")->endpoint, first);  // the first of that name
    // The table holds one port for a name, so a second connect under a stored name is refused,
    // even though another source called Twin is free.
    EXPECT_FALSE(listener.connectMidiEndpointWithEndpointName("Twin"));  // already stored
    EXPECT_TRUE(listener.connectMidiEndpointWithEndpointName(""));
    EXPECT_TRUE(listener.connectMidiEndpointWithEndpointName("Ünïcode 🎹"));
    EXPECT_FALSE(listener.connectMidiEndpointWithEndpointName("Error"));  // the unreadable one has no name
    EXPECT_FALSE(listener.connectMidiEndpointWithEndpointName("Absent"));
    const auto& port = *listener.namedPorts.at("Ünïcode 🎹");
    // The input port is made first and carries the device's name; the output port follows under a
    // fixed name. That order is why the input port is the last but one in the list.
    EXPECT_EQ(system->ports[system->ports.size() - 2].name, "Ünïcode 🎹");
    EXPECT_EQ(system->ports.back().name, "Voxtrel Midi Out");
    EXPECT_NE(port.outPort, 0u);

    // Ports that cannot be made: nothing stored, nothing left behind.
    listener.disconnectAllMidiEndpoints();
    // Here the input port can be made but the source cannot be connected to it. The port just
    // created must be disposed of again, which is checked by comparing the last disposed port with
    // the last one made.
    system->failConnections = true;
    EXPECT_FALSE(listener.connectMidiEndpointWithEndpointName("Twin"));
    EXPECT_EQ(system->disposedPorts.back(), system->ports.back().ref);
    system->failConnections = false;
    // Now creating the input port fails already. The table is still empty after both failures, so
    // a failed attempt does not block the name for a later one.
    system->failInputPorts = true;
    EXPECT_FALSE(listener.connectMidiEndpointWithEndpointName("Twin"));
    EXPECT_TRUE(listener.namedPorts.empty());
    system->failInputPorts = false;

    // The first Twin connects, the second is refused because the name is now stored, and Absent
    // has no source. Each failure is logged and the pass goes on to the next name.
    EXPECT_EQ(debugLines([&] { listener.updateEndpointsFromArrayWithEndpoints({"Twin", "Twin", "Absent"}); }),
              (std::vector<std::string>{"Connect To Endpoint Twin FAILED", "Connect To Endpoint Absent FAILED"}));
    EXPECT_EQ(connected(), std::vector<std::string>{"Twin"});
}

TEST_F(Midi, FeedbackGoesToThePairedDestinationOfAConnectedSource) {
    const auto pads = system->addSource("Pads");
    const auto padsOut = system->addDestination("Pads Out");
    system->setPairedDestination(pads, padsOut);
    const auto unnamed = system->addSource("Unnamed pair");
    // A paired destination whose name cannot be read counts as no destination, so this source will
    // get no feedback.
    system->setPairedDestination(unnamed, system->addDestination(std::nullopt));
    const auto errorPair = system->addSource("Error pair");
    // "Error" is also the text shown for an endpoint without a readable name. A destination that
    // really bears this name is treated in the same way and gets nothing.
    system->setPairedDestination(errorPair, system->addDestination("Error"));
    system->addSource("Unpaired");
    mainQueue.pump();
    for (const char* name : {"Pads", "Unnamed pair", "Error pair", "Unpaired"})
        ASSERT_TRUE(midiListener().connectMidiEndpointWithEndpointName(name)) << name;
    // Added after the connecting loop, so the listener knows of the device but has no port for it.
    system->addSource("Not connected");

    // One message, the source it claims to come from, and whether an answer is expected.
    struct Row {
        Bytes bytes;
        std::string source;
        bool sent;
    };
    const std::vector<Row> rows = {
        {{0x90, 36, 100}, "Pads", true},
        {{0xB0, 21, 5, 9}, "Pads", true},
        {{0x90, 36}, "Pads", false},          // no message to answer
        {{0x24, 36, 1}, "Pads", false},       // no status byte
        {{0x90, 36, 100}, "Not connected", false},
        {{0x90, 36, 100}, "Unpaired", false},
        {{0x90, 36, 100}, "Unnamed pair", false},
        {{0x90, 36, 100}, "Error pair", false},
    };
    for (const auto& row : rows) {
        system->sent.clear();
        // The answer repeats the status and the second byte of the message and puts the given
        // value third. So {0xB0, 21, 5, 9} is answered with {0xB0, 21, 127}, and the fourth byte
        // is left out.
        sendMidiFeedback(MyMidiPacket(row.bytes, row.source), 127);
        ASSERT_EQ(system->sent.size(), row.sent ? 1u : 0u) << row.source << " " << row.bytes.size();
        // Without this the checks below would index an empty list for the rows that expect no
        // answer.
        if (!row.sent) continue;
        EXPECT_EQ(system->sent[0].port, midiListener().namedPorts.at("Pads")->outPort);
        EXPECT_EQ(system->sent[0].destination, padsOut);
        EXPECT_EQ(system->sent[0].packet.timeStamp, 0u);
        EXPECT_EQ(system->sent[0].packet.data, (Bytes{row.bytes[0], row.bytes[1], 127}));
    }

    // Silence: every note of every channel, to the paired controllers only.
    system->sent.clear();
    silenceMidiOutputs();
    // 16 channels times 128 notes is 2048. Four sources are connected, so the exact count also
    // shows that nothing is sent for the three without a usable destination.
    ASSERT_EQ(system->sent.size(), 2048u);
    std::set<int> distinct;  // status and note
    for (const auto& s : system->sent) {
        EXPECT_EQ(s.destination, padsOut);
        EXPECT_EQ(s.packet.data[0] & 0xF0, 0x90);
        EXPECT_EQ(s.packet.data[2], 0);
        // Packs status and note into one number, so channel 1, note 60 gives 0x903C. Together with
        // the count of messages, 2048 different values prove that no note is sent twice and none
        // is missed.
        distinct.insert(s.packet.data[0] << 8 | s.packet.data[1]);
    }
    EXPECT_EQ(distinct.size(), 2048u);
    EXPECT_EQ(system->sent.back().packet.data, (Bytes{0x9F, 127, 0}));

    // Without an output port the source is still heard, and answered never.
    midiListener().disconnectAllMidiEndpoints();
    // The ports are dropped first because a stored name would refuse the new connect. A failing
    // output port is only logged, and the connect still succeeds.
    system->failOutputPorts = true;
    EXPECT_EQ(debugLines([&] { EXPECT_TRUE(midiListener().connectMidiEndpointWithEndpointName("Pads")); }),
              std::vector<std::string>{"Midi Output Port: FAILED"});
    system->sent.clear();
    sendMidiFeedback(MyMidiPacket({0x90, 36, 100}, "Pads"), 127);
    silenceMidiOutputs();
    EXPECT_TRUE(system->sent.empty());
}

TEST_F(Midi, NamesListedForTheMenus) {
    for (const auto& name : {"Pads", "Voxtrel MIDI IN", "Voxtrel MIDI OUT"}) {
        system->addSource(name);
        system->addDestination(name);
    }
    const auto unreadable = system->addSource(std::nullopt);
    system->addDestination(std::nullopt);
    auto& listener = midiListener();
    // Sources leave out both of the program's own names, while destinations leave out only
    // "Voxtrel MIDI IN". Endpoints without a readable name stay in both lists as "Error".
    EXPECT_EQ(listener.getSourceNames(), (std::vector<std::string>{"Pads", "Error"}));
    EXPECT_EQ(listener.getDestinationNames(), (std::vector<std::string>{"Pads", "Voxtrel MIDI OUT", "Error"}));
    EXPECT_EQ(listener.getDisplayName(unreadable), "Error");
    EXPECT_EQ(listener.getDisplayName(9999), "Error");
    EXPECT_NE(listener.getOutputEndpointFromName("Pads"), 0u);
    // Source and destination share the name Pads but are different endpoints, so each lookup must
    // search its own side. A result of 0 means that nothing bears the name.
    EXPECT_NE(listener.getOutputEndpointFromName("Pads"), listener.getEndpointFromName("Pads"));
    EXPECT_EQ(listener.getOutputEndpointFromName("Absent"), 0u);
    EXPECT_EQ(listener.getEndpointFromName("Absent"), 0u);
}

TEST_F(Midi, TheEnabledDevicesSetting) {
    system->addSource("Pads");
    system->addSource("Keys");

    // A stored value of the wrong type reads as an empty list. Adding a device then replaces it by
    // a proper list with that one name.
    sharedDefaults().defaults[std::string(kMIDIDevicesKey)] = fnd::Value("Pads");  // not a list
    EXPECT_TRUE(presentMidiDevices().empty());
    addMidiDevice("Pads");
    EXPECT_EQ(sharedDefaults().defaults[std::string(kMIDIDevicesKey)], fnd::Value(fnd::Array{fnd::Value("Pads")}));

    // Entries that are no text are skipped and kept.
    sharedDefaults().defaults[std::string(kMIDIDevicesKey)] =
        fnd::Value(fnd::Array{fnd::Value(7), fnd::Value("Gone"), fnd::Value("Keys"), fnd::Value("Pads")});
    EXPECT_EQ(presentMidiDevices(), (std::vector<std::string>{"Keys", "Pads"}));
    // Starts the count afresh, since the addMidiDevice call above may have raised it.
    syncs = 0;
    addMidiDevice("Keys");  // already there
    addMidiDevice("New");
    removeMidiDevice("Absent");
    removeMidiDevice("Gone");
    // Of the four calls, adding New and removing Gone change the list; the other two find nothing
    // to do and must not reach the engine.
    EXPECT_EQ(syncs, 2);
    // The number 7 keeps its place, Gone is removed although no such device is present, and New
    // goes to the end.
    EXPECT_EQ(sharedDefaults().defaults[std::string(kMIDIDevicesKey)],
              fnd::Value(fnd::Array{fnd::Value(7), fnd::Value("Keys"), fnd::Value("Pads"), fnd::Value("New")}));
}

TEST_F(Midi, ALearnedNoteFiresItsElementAndRemovingItSwitchesTheControllerOff) {
    const auto pads = system->addSource("Pads");
    const auto padsOut = system->addDestination("Pads Out");
    system->setPairedDestination(pads, padsOut);
    ASSERT_TRUE(midiListener().connectMidiEndpointWithEndpointName("Pads"));
    auto knob = element("knob");
    // Arms the learn: the next message that gets through the input filter is bound to the knob.
    // The null second argument means that no one is told when it completes.
    shortcutManager().registrationHandler = ShortcutManager::midiLearn(knob, nullptr);

    // Sends one message along the full path, from the device thread over the main queue to the
    // registry. The list is cleared just before the pump, so the result holds what this message
    // alone has fired.
    auto play = [&](Bytes bytes) {
        std::thread device([&] { system->inject(pads, {{0, bytes}}); });
        device.join();
        fired.clear();
        mainQueue.pump();
        return fired;
    };
    EXPECT_TRUE(play({0x90, 36, 0}).empty());    // no learn from a note at velocity 0
    EXPECT_TRUE(play({0x90, 36, 90}).empty());   // learned, not fired
    ASSERT_EQ(shortcutManager().notifications.size(), 1u);
    // The whole message is kept, velocity and source included, although velocity plays no part in
    // matching: the same note at velocity 5 fires the knob below.
    EXPECT_EQ(*shortcutManager().notifications[0]->midiPacket, MyMidiPacket({0x90, 36, 90}, "Pads"));
    EXPECT_EQ(play({0x90, 36, 5}), std::vector<std::string>{"knob"});
    EXPECT_TRUE(play({0x90, 37, 5}).empty());

    // Forgets whatever was sent while learning and playing, so that the one message counted below
    // comes from the removal.
    system->sent.clear();
    shortcutManager().removeShortcut(std::string("knob"));
    ASSERT_EQ(system->sent.size(), 1u);
    EXPECT_EQ(system->sent[0].destination, padsOut);
    // The learned message goes back to its own controller with the value 0: {0x90, 36, 90} was
    // learned, {0x90, 36, 0} is sent.
    EXPECT_EQ(system->sent[0].packet.data, (Bytes{0x90, 36, 0}));
}
