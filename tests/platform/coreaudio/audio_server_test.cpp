/*
 * Drives a simulated audio server through the audio object API: tests describe some devices, read
 * and write properties by object id and address, and check the status, the value and the listener
 * calls that follow. Listeners are called later, on a thread of the server, so a test calls
 * flushNotifications before it looks at what was recorded. A device is known by a lasting UID and
 * by an id that is new each time it is published, so ids taken before a removal or restart go
 * stale. Controls on the server and its hardware plug devices in and out, inject failures and
 * count calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/coreaudio/SimulatedDevice.h"
#include "platform/foundation/Dispatch.h"
#include "tests/platform/coreaudio/CoreAudioTestSupport.h"

using namespace ca;

namespace {

using catest::address;
using catest::device;
using catest::deviceIDs;
using catest::idForUID;
using catest::kGlobal;
using catest::kInput;
using catest::kOutput;

// A speaker with a main volume, a microphone, and an interface with per-channel controls.
HardwareConfiguration smallWorld() {
    // The order of the devices is part of the contract with the tests: ids[0] is the speaker,
    // ids[1] the microphone and ids[2] the interface. The speaker is also the first device with an
    // output, which makes it the default when none is configured.
    auto speaker = device("speaker", {}, {2});
    // Volumes and mutes are pairs of element and value. Element 0 is the main element, and the
    // numbers from 1 up are channels.
    speaker.output.volumes = {{0, 0.5f}};
    speaker.output.mutes = {{0, false}};
    speaker.output.dataSource = fourCC("ispk");
    speaker.output.safetyOffset = 16;
    speaker.output.latency = 24;
    // A write of a rate that is not listed, such as 22050, is refused.
    speaker.availableSampleRates = {44100, 48000};
    auto mic = device("mic", {1}, {});
    mic.input.safetyOffset = 7;
    auto interface = device("interface", {2, 2}, {8});
    // There is no entry for element 0, so asking this device for a main volume is an unknown
    // property.
    interface.output.volumes = {{1, 0.25f}, {2, 0.75f}};
    interface.output.preferredStereoPair = std::array<UInt32, 2>{3, 4};
    interface.sampleRateSettable = false;
    interface.customProperties = {{fourCC("cust"), fnd::Value(2)}};
    HardwareConfiguration c;
    c.devices = {speaker, mic, interface};
    return c;
}

UInt32 defaultOutput() {
    // A start value other than 0, since 0 is the real answer when no device has an output.
    UInt32 id = 99;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice),
                                         nullptr, id),
              kAudioHardwareNoError);
    return id;
}

// Records the listener calls it gets, with the thread they came on.
struct Recorder {
    // Guards both lists, which are filled on the thread that calls the listener and counted on the
    // test's thread.
    std::mutex m;
    std::vector<std::vector<AudioObjectPropertyAddress>> calls;
    std::vector<std::thread::id> threads;

    // The function form of a listener. The pointer given at registration comes back as the last
    // argument and leads to the recorder, so one function serves several recorders.
    static OSStatus proc(AudioObjectID, UInt32 n, const AudioObjectPropertyAddress* addresses, void* self) {
        static_cast<Recorder*>(self)->record(n, addresses);
        return 0;
    }
    void record(UInt32 n, const AudioObjectPropertyAddress* addresses) {
        std::lock_guard lock(m);
        // One entry for each call, holding all the addresses of that call, so a test can tell one
        // call with three changes from three calls. The addresses are copied because the array
        // belongs to the caller.
        calls.emplace_back(addresses, addresses + n);
        threads.push_back(std::this_thread::get_id());
    }
    AudioObjectPropertyListenerBlock block() {
        // Removal needs the block that was registered, so a test that removes it later keeps the
        // result of a single call instead of asking for a second block.
        return makePropertyListenerBlock([this](UInt32 n, const AudioObjectPropertyAddress* a) { record(n, a); });
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return calls.size();
    }
};

}  // namespace

TEST(AudioObjectAPI, ReadsTheSystemObjectAndDevicesOfTheWorld) {
    ScopedSimulatedAudioServer sim(smallWorld());
    const auto ids = deviceIDs();
    ASSERT_EQ(ids.size(), 3u);
    // Ids are listed in the order of the configuration, and the UID look-up must agree with that
    // list.
    EXPECT_EQ(idForUID("speaker"), ids[0]);
    EXPECT_EQ(idForUID("interface"), ids[2]);
    // An unknown or empty UID is no error: the look-up succeeds and answers with the unknown
    // object.
    EXPECT_EQ(idForUID("nobody"), kAudioObjectUnknown);
    EXPECT_EQ(idForUID(""), kAudioObjectUnknown);
    EXPECT_EQ(defaultOutput(), ids[0]);  // no preference configured: the first output

    std::string text;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[1], address(kAudioDevicePropertyDeviceUID, kInput), nullptr, text), 0);
    EXPECT_EQ(text, "mic");
    EXPECT_EQ(AudioObjectGetPropertyData(ids[1], address(kAudioDevicePropertyDeviceName, kInput), nullptr, text), 0);
    EXPECT_EQ(text, "mic name");
    EXPECT_EQ(AudioObjectGetPropertyData(ids[1], address(kAudioObjectPropertyManufacturer), nullptr, text), 0);
    EXPECT_EQ(text, "Maker");

    AudioBufferList streams;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[2], address(kAudioDevicePropertyStreamConfiguration, kInput), nullptr,
                                         streams),
              0);
    // One buffer for each stream, so the two stereo inputs stay apart instead of adding up to four
    // channels.
    EXPECT_EQ(streams.mBuffers, (std::vector<AudioBuffer>{{2}, {2}}));
    // A direction without streams gives an empty list and no error.
    EXPECT_EQ(AudioObjectGetPropertyData(ids[1], address(kAudioDevicePropertyStreamConfiguration, kOutput), nullptr,
                                         streams),
              0);
    EXPECT_TRUE(streams.mBuffers.empty());

    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), nullptr,
                                             size),
              0);
    // Three ids of four bytes each; the rate below is a Float64 and takes eight.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(ids[0], address(kAudioDevicePropertyNominalSampleRate), nullptr, size), 0);
    EXPECT_EQ(size, 8u);

    UInt32 frames = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], address(kAudioDevicePropertySafetyOffset, kOutput), nullptr, frames), 0);
    EXPECT_EQ(frames, 16u);
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], address(kAudioDevicePropertyLatency, kOutput), nullptr, frames), 0);
    EXPECT_EQ(frames, 24u);
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], address(kAudioDevicePropertyBufferFrameSize, kOutput), nullptr, frames),
              0);
    // The configuration does not set a buffer size, so this is the value a device description
    // starts with.
    EXPECT_EQ(frames, 512u);

    std::vector<UInt32> pair;
    // The stereo pair is asked for with a wildcard element and is still answered, while a wildcard
    // scope is refused in the test after this one.
    EXPECT_EQ(AudioObjectGetPropertyData(ids[2],
                                         address(kAudioDevicePropertyPreferredChannelsForStereo, kOutput,
                                                 kAudioObjectPropertyElementWildcard),
                                         nullptr, pair),
              0);
    EXPECT_EQ(pair, (std::vector<UInt32>{3, 4}));
    Float32 volume = 0;
    // Element 2 is the second channel of the interface, configured at 0.75.
    EXPECT_EQ(AudioObjectGetPropertyData(ids[2], address(kAudioDevicePropertyVolumeScalar, kOutput, 2), nullptr, volume),
              0);
    EXPECT_EQ(volume, 0.75f);
    PropertyListValue custom;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[2], address(fourCC("cust")), nullptr, custom), 0);
    EXPECT_EQ(custom.value, fnd::Value(2));
}

TEST(AudioObjectAPI, AnswersErrorsForWhatIsNotThere) {
    ScopedSimulatedAudioServer sim(smallWorld());
    const auto ids = deviceIDs();
    struct Case {
        const char* what;
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        OSStatus expected;
        // False unless a case says otherwise. Only the last case asks for a property that exists:
        // the UID look-up is there, but cannot be answered until a qualifier names the UID.
        bool has = false;
    };
    const Case cases[] = {
        {"unknown object", 4242, address(kAudioDevicePropertyDeviceUID), kAudioHardwareBadObjectError},
        {"unknown selector", ids[0], address(fourCC("zzzz")), kAudioHardwareUnknownPropertyError},
        {"no main-element volume", ids[2], address(kAudioDevicePropertyVolumeScalar, kOutput),
         kAudioHardwareUnknownPropertyError},
        {"no data source", ids[2], address(kAudioDevicePropertyDataSource, kOutput), kAudioHardwareUnknownPropertyError},
        {"stream layout needs a direction", ids[0], address(kAudioDevicePropertyStreamConfiguration),
         kAudioHardwareUnknownPropertyError},
        {"wildcard scope", ids[0], address(kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeWildcard),
         kAudioHardwareUnknownPropertyError},
        {"device property on the system object", kAudioObjectSystemObject, address(kAudioDevicePropertyDeviceUID),
         kAudioHardwareUnknownPropertyError},
        {"UID look-up without a qualifier", kAudioObjectSystemObject,
         address(kAudioHardwarePropertyTranslateUIDToDevice), kAudioHardwareBadPropertySizeError, true},
    };
    for (const auto& c : cases) {
        // The destination can hold any type of value, so a size error in this loop cannot come
        // from a mismatched destination.
        PropertyValue value;
        EXPECT_EQ(AudioObjectGetPropertyData(c.object, c.address, nullptr, value), c.expected) << c.what;
        EXPECT_EQ(AudioObjectHasProperty(c.object, c.address), c.has) << c.what;
    }
    // Reading into the wrong type is the size error, and leaves the destination alone.
    UInt32 notARate = 7;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], address(kAudioDevicePropertyNominalSampleRate), nullptr, notARate),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(notARate, 7u);
    // The look-up takes its UID as text. A number in its place is the size error again, the same
    // as no qualifier at all.
    const PropertyValue wrongQualifier = UInt32{5};
    UInt32 id = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyTranslateUIDToDevice),
                                         &wrongQualifier, id),
              kAudioHardwareBadPropertySizeError);
}

TEST(AudioObjectAPI, WritesAreCheckedKeptAndReported) {
    ScopedSimulatedAudioServer sim(smallWorld());
    const auto ids = deviceIDs();
    Recorder recorder;
    // Wildcards in all three parts of the address hear every change of the speaker, and nothing of
    // the interface, because a listener belongs to one object.
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(ids[0], address(kAudioObjectPropertySelectorWildcard,
                                                                 kAudioObjectPropertyScopeWildcard,
                                                                 kAudioObjectPropertyElementWildcard),
                                                  nullptr, recorder.block()),
              0);
    const auto rate = address(kAudioDevicePropertyNominalSampleRate);
    bool settable = false;
    EXPECT_EQ(AudioObjectIsPropertySettable(ids[0], rate, settable), 0);
    EXPECT_TRUE(settable);
    EXPECT_EQ(AudioObjectIsPropertySettable(ids[2], rate, settable), 0);
    EXPECT_FALSE(settable);

    struct Case {
        const char* what;
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        PropertyValue value;
        OSStatus expected;
    };
    // The cases run in order on the same devices, so each one meets what the earlier ones left.
    // The second relies on the first: the rate is 48000 by then, and writing it again succeeds
    // without a report.
    const Case cases[] = {
        {"rate as a range", ids[0], rate, AudioValueRange{48000, 48000}, 0},
        {"same rate again: no change", ids[0], rate, Float64{48000}, 0},
        {"rate the device cannot run at", ids[0], rate, Float64{22050}, kAudioDeviceUnsupportedFormatError},
        {"rate of the wrong type", ids[0], rate, Float32{44100}, kAudioHardwareBadPropertySizeError},
        {"rate on a fixed-rate device", ids[2], rate, Float64{48000}, kAudioHardwareUnsupportedOperationError},
        {"volume above 1 is clamped", ids[0], address(kAudioDevicePropertyVolumeScalar, kOutput), Float32{1.5f}, 0},
        {"mute", ids[0], address(kAudioDevicePropertyMute, kOutput), UInt32{1}, 0},
        {"a read-only property", ids[0], address(kAudioDevicePropertyDeviceUID), std::string("x"),
         kAudioHardwareUnsupportedOperationError},
        {"custom property", ids[2], address(fourCC("cust")), PropertyListValue{fnd::Value(6)}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioObjectSetPropertyData(c.object, c.address, nullptr, c.value), c.expected) << c.what;
    }
    Float64 nominal = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], rate, nullptr, nominal), 0);
    // The rate of the accepted write. The two refused writes to the speaker that came later did
    // not disturb it.
    EXPECT_EQ(nominal, 48000);
    Float32 volume = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], address(kAudioDevicePropertyVolumeScalar, kOutput), nullptr, volume), 0);
    // 1.5 was written. The write succeeds, and the value kept is the upper end of the range.
    EXPECT_EQ(volume, 1.0f);
    PropertyListValue custom;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[2], address(fourCC("cust")), nullptr, custom), 0);
    EXPECT_EQ(custom.value, fnd::Value(6));

    // Only the three changes of the speaker were reported, each once.
    sim.server().flushNotifications();
    ASSERT_EQ(recorder.count(), 3u);
    // The reports come in the order of the writes, one address to a call. The custom property
    // changed too, but on the interface.
    EXPECT_EQ(recorder.calls[0], (std::vector{address(kAudioDevicePropertyNominalSampleRate)}));
    EXPECT_EQ(recorder.calls[1], (std::vector{address(kAudioDevicePropertyVolumeScalar, kOutput)}));
    EXPECT_EQ(recorder.calls[2], (std::vector{address(kAudioDevicePropertyMute, kOutput)}));
}

TEST(AudioObjectAPI, RateChangesAreReportedAsTheDeviceDoes) {
    // A device may report a rate change once, not at all or twice. Each mode gets a server and a
    // recorder of its own, so the counts do not add up across the rounds.
    for (auto [mode, expected] : {std::pair{RateChangeNotification::Once, 1u}, {RateChangeNotification::Never, 0u},
                                  {RateChangeNotification::Twice, 2u}}) {
        auto d = device("d", {}, {2});
        d.rateChangeNotification = mode;
        HardwareConfiguration c;
        c.devices = {d};
        ScopedSimulatedAudioServer sim(c);
        const UInt32 id = deviceIDs().at(0);
        Recorder recorder;
        const auto rate = address(kAudioDevicePropertyNominalSampleRate);
        ASSERT_EQ(AudioObjectAddPropertyListener(id, rate, &Recorder::proc, &recorder), 0);
        // The write succeeds in all three modes, so its status says nothing about how many reports
        // will follow.
        EXPECT_EQ(AudioObjectSetPropertyData(id, rate, nullptr, AudioValueRange{96000, 96000}), 0);
        sim.server().flushNotifications();
        EXPECT_EQ(recorder.count(), expected);
    }
}

TEST(AudioObjectAPI, DefaultOutputFollowsItsDeviceByUID) {
    auto world = smallWorld();
    world.defaultOutputUID = "interface";
    ScopedSimulatedAudioServer sim(world);
    auto ids = deviceIDs();
    EXPECT_EQ(defaultOutput(), ids[2]);

    const auto dOut = address(kAudioHardwarePropertyDefaultOutputDevice);
    // A refused choice must leave the earlier default in place, which is read back after both
    // attempts.
    EXPECT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, dOut, nullptr, UInt32{ids[1]}),
              kAudioHardwareBadDeviceError);  // the microphone has no output
    EXPECT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, dOut, nullptr, UInt32{4242}),
              kAudioHardwareBadDeviceError);
    EXPECT_EQ(defaultOutput(), ids[2]);

    // Unplugged, the first output stands in; plugged in again, it is the default once more.
    const auto interface = sim.hardware().device("interface")->description();
    sim.hardware().removeDevice("interface");
    EXPECT_EQ(defaultOutput(), ids[0]);
    ASSERT_TRUE(sim.hardware().addDevice(interface));
    // What is remembered is the wanted UID and not the id, which is why the default returns to a
    // device that now has a different id.
    EXPECT_EQ(defaultOutput(), idForUID("interface"));
    EXPECT_NE(idForUID("interface"), ids[2]);  // ids are never reused

    // The alert output is separate.
    UInt32 alert = 0;
    EXPECT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, dOut, nullptr, UInt32{ids[0]}), 0);
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject,
                                         address(kAudioHardwarePropertyDefaultSystemOutputDevice), nullptr, alert),
              0);
    EXPECT_EQ(alert, ids[0]);  // it follows "the first output" since none was configured
    EXPECT_EQ(defaultOutput(), ids[0]);
}

TEST(AudioObjectListeners, AreCalledAsynchronouslyOnTheNotificationThread) {
    ScopedSimulatedAudioServer sim(smallWorld());
    // Two semaphores put the threads in a known order: entered says that the listener has begun,
    // and release lets it finish.
    struct Gate {
        fnd::Semaphore entered, release;
        std::thread::id thread;
        static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* self) {
            auto* g = static_cast<Gate*>(self);
            // Stored before the signal, so the test's thread can read it once its wait has
            // returned.
            g->thread = std::this_thread::get_id();
            g->entered.signal();
            // The wait has an end, so a missing signal fails the test instead of hanging it.
            g->release.wait(10.0);
            return 0;
        }
    } gate;
    const auto devices = address(kAudioHardwarePropertyDevices);
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, devices, &Gate::proc, &gate), 0);
    // The listener holds its call open until released, so the change must return first.
    sim.hardware().removeDevice("mic");
    ASSERT_TRUE(gate.entered.wait(10.0));
    gate.release.signal();
    // Waits for the listener's call to finish, so the gate is no longer in use when the listener
    // is removed.
    sim.server().flushNotifications();
    EXPECT_NE(gate.thread, std::this_thread::get_id());
    EXPECT_EQ(AudioObjectRemovePropertyListener(kAudioObjectSystemObject, devices, &Gate::proc, &gate), 0);
    // The first removal took the only registration, so there is nothing left to match and a second
    // one is an error.
    EXPECT_EQ(AudioObjectRemovePropertyListener(kAudioObjectSystemObject, devices, &Gate::proc, &gate),
              kAudioHardwareIllegalOperationError);
}

TEST(AudioObjectListeners, MainQueueBlocksRunWhenTheMainQueueDoesAndNotAfterRemoval) {
    // Stands in for the main queue and runs its blocks only when pumped, so the test decides when
    // they are called. Declared first, it is destroyed after the server that posts to it.
    fnd::ScopedTestMainQueue mq;
    ScopedSimulatedAudioServer sim(smallWorld());
    Recorder recorder;
    const auto devices = address(kAudioHardwarePropertyDevices);
    auto block = recorder.block();
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, devices, &fnd::DispatchQueue::main(), block),
              0);
    // Two devices plugged in together are one notification.
    ASSERT_TRUE(sim.hardware().addDevices({device("a", {}, {2}), device("b", {2}, {})}));
    sim.server().flushNotifications();
    // The flush brings the notification only as far as the main queue. The block itself has not
    // run yet.
    EXPECT_EQ(recorder.count(), 0u);
    mq.pump();
    ASSERT_EQ(recorder.count(), 1u);
    // The pump runs blocks on the thread that calls it, which here is the test's own.
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(recorder.calls[0], (std::vector{devices}));

    // A notification already on the main queue is dropped once the block is removed.
    sim.hardware().removeDevices({"a", "b"});
    // Flushed first, so the second notification is already waiting on the main queue when the
    // block is removed. The pump then finds it, and the count stays at 1.
    sim.server().flushNotifications();
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, devices, &fnd::DispatchQueue::main(),
                                                     block),
              0);
    mq.pump();
    EXPECT_EQ(recorder.count(), 1u);
}

TEST(AudioObjectListeners, DefaultChangesComeWithTheDeviceListChange) {
    ScopedSimulatedAudioServer sim(smallWorld());
    Recorder all, defaultOnly;
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject,
                                             address(kAudioObjectPropertySelectorWildcard), &Recorder::proc, &all),
              0);
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject,
                                             address(kAudioHardwarePropertyDefaultOutputDevice), &Recorder::proc,
                                             &defaultOnly),
              0);
    sim.hardware().removeDevice("speaker");  // the default and alert output
    sim.server().flushNotifications();
    ASSERT_EQ(all.count(), 1u);
    // One removal changes three properties of the system object, and a listener that matches them
    // all gets them in a single call, the device list first.
    EXPECT_EQ(all.calls[0], (std::vector{address(kAudioHardwarePropertyDevices),
                                         address(kAudioHardwarePropertyDefaultOutputDevice),
                                         address(kAudioHardwarePropertyDefaultSystemOutputDevice)}));
    ASSERT_EQ(defaultOnly.count(), 1u);
    // The same change, seen through a narrower address: the call holds only the address that was
    // asked for, not the whole set.
    EXPECT_EQ(defaultOnly.calls[0], (std::vector{address(kAudioHardwarePropertyDefaultOutputDevice)}));
    ASSERT_TRUE(sim.hardware().setDataSource("interface", 3));  // a device change is not the system's
    sim.server().flushNotifications();
    EXPECT_EQ(all.count(), 1u);
}

TEST(AudioObjectListeners, ARestartBringsTheDevicesBackWithNewIDs) {
    ScopedSimulatedAudioServer sim(smallWorld());
    const auto before = deviceIDs();
    Recorder system, onSpeaker;
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices),
                                             &Recorder::proc, &system),
              0);
    const auto source = address(kAudioDevicePropertyDataSource, kOutput);
    ASSERT_EQ(AudioObjectAddPropertyListener(before[0], source, &Recorder::proc, &onSpeaker), 0);
    // Moves the volume away from its configured 0.5, so that the value read after the restart
    // shows whether the device kept it.
    EXPECT_EQ(AudioObjectSetPropertyData(before[0], address(kAudioDevicePropertyVolumeScalar, kOutput), nullptr,
                                         Float32{0.1f}),
              0);

    sim.server().restart();
    sim.server().flushNotifications();
    const auto after = deviceIDs();
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // All three new ids are looked for among all the old ones, since an id passed on to
        // another device would be as wrong as one kept.
        EXPECT_EQ(std::count(before.begin(), before.end(), after[i]), 0) << "id " << after[i] << " reused";
    }
    EXPECT_EQ(idForUID("speaker"), after[0]);
    EXPECT_EQ(defaultOutput(), after[0]);
    EXPECT_EQ(system.count(), 2u);  // gone, then back

    // The old id is dead, the device kept its values, and listeners on the old id are gone.
    PropertyValue value;
    EXPECT_EQ(AudioObjectGetPropertyData(before[0], source, nullptr, value), kAudioHardwareBadObjectError);
    Float32 volume = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(after[0], address(kAudioDevicePropertyVolumeScalar, kOutput), nullptr, volume),
              0);
    EXPECT_EQ(volume, 0.1f);
    // The hardware is addressed by UID, so this reaches the speaker under its new id. The recorder
    // was registered on the old id and hears nothing.
    ASSERT_TRUE(sim.hardware().setDataSource("speaker", fourCC("hdpn")));
    sim.server().flushNotifications();
    EXPECT_EQ(onSpeaker.count(), 0u);
    // The object itself is gone, so this is a bad object, not the illegal operation that a live
    // object answers for an unknown listener.
    EXPECT_EQ(AudioObjectRemovePropertyListener(before[0], source, &Recorder::proc, &onSpeaker),
              kAudioHardwareBadObjectError);
}

TEST(AudioObjectListeners, AListenerMayCallTheAPIAndRemoveItself) {
    ScopedSimulatedAudioServer sim(smallWorld());
    struct Self {
        std::atomic<int> calls{0};
        std::vector<UInt32> seen;
        static OSStatus proc(AudioObjectID object, UInt32, const AudioObjectPropertyAddress* a, void* p) {
            auto* self = static_cast<Self*>(p);
            ++self->calls;
            // Both calls go back into the server from inside its own notification, so the server
            // may not hold anything across a listener call that these calls have to wait for.
            AudioObjectGetPropertyData(object, a[0], nullptr, self->seen);
            AudioObjectRemovePropertyListener(object, a[0], &Self::proc, p);
            return 0;
        }
    } self;
    const auto devices = address(kAudioHardwarePropertyDevices);
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, devices, &Self::proc, &self), 0);
    sim.hardware().removeDevice("mic");
    sim.server().flushNotifications();
    sim.hardware().removeDevice("interface");
    sim.server().flushNotifications();
    // Two devices were removed one after the other, but the listener took itself off during the
    // first call.
    EXPECT_EQ(self.calls, 1);
    // Read during the first call: three devices less the microphone. A second call would have
    // replaced it with a list of one.
    EXPECT_EQ(self.seen.size(), 2u);
}

TEST(AudioServerControls, InjectedFailuresAndCallCounts) {
    ScopedSimulatedAudioServer sim(smallWorld());
    const auto ids = deviceIDs();
    const auto volume = address(kAudioDevicePropertyVolumeScalar, kOutput);
    // Limited to writes and to one object, so the read of the same property on the next lines must
    // still succeed.
    sim.server().injectFailure(kAudioDevicePropertyVolumeScalar, kAudioHardwareUnspecifiedError, AudioServer::Write,
                               ids[0]);
    Float32 value = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(ids[0], volume, nullptr, value), 0);  // reads still work
    EXPECT_EQ(AudioObjectSetPropertyData(ids[0], volume, nullptr, value), kAudioHardwareUnspecifiedError);
    // Without a kind or an object the failure covers reading the value and asking for its size.
    // Whether the property exists is still answered truthfully.
    sim.server().injectFailure(kAudioHardwarePropertyDevices, kAudioHardwareNotRunningError);
    PropertyValue list;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), nullptr,
                                         list),
              kAudioHardwareNotRunningError);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), nullptr,
                                             size),
              kAudioHardwareNotRunningError);
    EXPECT_TRUE(AudioObjectHasProperty(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices)));
    sim.server().clearInjectedFailures();
    EXPECT_EQ(AudioObjectSetPropertyData(ids[0], volume, nullptr, value), 0);

    // One read, one refused write and one write that succeeded: calls that fail by injection are
    // counted like the others.
    EXPECT_EQ(sim.server().callCount(kAudioDevicePropertyVolumeScalar), 3u);
    EXPECT_EQ(sim.server().callCount(kAudioHardwarePropertyDevices), 4u);  // deviceIDs() above, two reads, has
    sim.server().resetCallCounts();
    EXPECT_EQ(sim.server().totalCallCount(), 0u);
}

TEST(AudioServerControls, HardwareRefusesEmptyAndRepeatedUIDs) {
    ScopedSimulatedAudioServer sim(smallWorld());
    EXPECT_FALSE(sim.hardware().addDevice(device("speaker", {}, {2})));
    // A list is taken whole or not at all. "new" would be acceptable by itself, but the empty UID
    // beside it keeps both out, so there are still three devices afterwards.
    EXPECT_FALSE(sim.hardware().addDevices({device("new", {}, {2}), device("", {}, {2})}));
    EXPECT_FALSE(sim.hardware().addDevices({device("twice", {}, {2}), device("twice", {}, {2})}));
    EXPECT_EQ(deviceIDs().size(), 3u);
    EXPECT_FALSE(sim.hardware().setDataSource("nobody", 1));
    // Removing a UID that nobody has is ignored, while setting its data source reports failure.
    sim.hardware().removeDevice("nobody");
    EXPECT_EQ(deviceIDs().size(), 3u);
    sim.hardware().removeDevice("speaker");
    EXPECT_EQ(sim.hardware().device("speaker"), nullptr);
    EXPECT_TRUE(sim.hardware().addDevice(device("speaker", {}, {2}))) << "an unplugged UID may come back";
    EXPECT_NE(sim.hardware().device("speaker"), nullptr);
}

TEST(AudioServerControls, MayBeReleasedInsideItsOwnListener) {
    // A provider without devices. Its stop is the sign that the server has been taken down, and
    // the test keeps a reference of its own so that it can wait on it.
    struct StopSignal final : DeviceProvider {
        fnd::Semaphore stopped;
        void start(AudioServer&) override {}
        void stop() override { stopped.signal(); }
    };
    struct Owner {
        std::shared_ptr<AudioServer> server;
        fnd::Semaphore go;
        static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* p) {
            auto* owner = static_cast<Owner*>(p);
            // Holds the listener until the test has handed over its reference. Going on earlier,
            // it would reset a pointer that is still empty and the server would live on.
            owner->go.wait(10.0);
            owner->server.reset();  // the last reference, dropped on the notification thread
            return 0;
        }
    } owner;
    auto signal = std::make_shared<StopSignal>();
    auto server = AudioServer::create();
    server->addProvider(signal);
    ASSERT_EQ(server->addPropertyListener(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices),
                                          &Owner::proc, &owner),
              0);
    // Must come before the move, which leaves the local pointer empty. It returns at once although
    // the listener is about to wait, because listeners are called on another thread.
    server->propertiesChanged(kAudioObjectSystemObject, {address(kAudioHardwarePropertyDevices)});
    // Moved and not copied, so the owner holds the only reference and dropping it in the listener
    // ends the server.
    owner.server = std::move(server);
    owner.go.signal();
    // A thread cannot wait for its own end, so the notification thread that drops the last
    // reference cannot also be the one that finishes the shutdown.
    EXPECT_TRUE(signal->stopped.wait(10.0));  // the server was taken down, by another thread
}

// The device table keeps its order, its UID look-up and its refusals through removals and
// returns, whichever way a device comes in (its provider or the server itself).
TEST(AudioServerControls, TheDeviceTableKeepsOrderAndLookUpsThroughChanges) {
    auto world = smallWorld();
    world.defaultOutputUID = "interface";
    ScopedSimulatedAudioServer sim(world);
    auto& server = sim.server();
    const auto ids = deviceIDs();
    const auto mic = std::make_shared<SimulatedDevice>(device("mic", {1}, {}));
    const auto other = std::make_shared<SimulatedDevice>(device("other", {}, {2}));
    // The answer has one id for each device given, in the same order, with 0 for a refusal. "mic"
    // is taken by the configured microphone, the first "other" gets the next free id, and the
    // second is the same device again.
    EXPECT_EQ(server.addDevices({mic, other, other}), (std::vector<AudioObjectID>{0, ids[2] + 1, 0}))
        << "a published UID and a device published twice are refused";

    sim.hardware().removeDevice("mic");
    EXPECT_EQ(idForUID("mic"), 0u);
    EXPECT_EQ(idForUID(""), 0u);
    // The very device that was refused above is accepted now that its UID is free.
    const auto again = server.addDevices({mic});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(idForUID("mic"), again[0]);
    // A device that returns goes to the end: speaker, interface, other, then the microphone, which
    // used to be second.
    EXPECT_EQ(deviceIDs(), (std::vector<UInt32>{ids[0], ids[2], ids[2] + 1, again[0]})) << "publication order";

    // The default follows its UID; a wanted device without outputs leaves the first output.
    server.removeDevices({ids[0], ids[2]});
    // The wanted interface is gone and so is the speaker. Of the two devices left only "other" has
    // an output.
    EXPECT_EQ(defaultOutput(), ids[2] + 1);
    server.setDefaultOutputUID("mic");
    EXPECT_EQ(defaultOutput(), ids[2] + 1);
    // The microphone is now the only device, and being the wanted default does not help it, since
    // it has no output.
    server.removeDevices({ids[2] + 1});
    EXPECT_EQ(defaultOutput(), 0u) << "no output left";
    EXPECT_EQ(server.addDevices({other}), std::vector<AudioObjectID>{again[0] + 1}) << "a dropped device may return";
    // The returned device is the first output again and takes over, although the wanted UID still
    // names the microphone.
    EXPECT_EQ(defaultOutput(), again[0] + 1);
}

// Each object's listeners hear only its own changes, and dropping one device or listener
// leaves the others in place.
TEST(AudioObjectListeners, BelongToTheirObjectThroughRemovals) {
    ScopedSimulatedAudioServer sim(smallWorld());
    const auto ids = deviceIDs();
    const auto source = address(kAudioDevicePropertyDataSource, kOutput);
    const auto volume = address(kAudioDevicePropertyVolumeScalar, kOutput);
    Recorder speakerA, speakerB, onMic, onInterface;
    ASSERT_EQ(AudioObjectAddPropertyListener(ids[0], source, &Recorder::proc, &speakerA), 0);
    // The same function, object and address as the line above. The pointer alone tells the two
    // registrations apart, and both count.
    ASSERT_EQ(AudioObjectAddPropertyListener(ids[0], source, &Recorder::proc, &speakerB), 0);
    ASSERT_EQ(AudioObjectAddPropertyListener(ids[1], source, &Recorder::proc, &onMic), 0);
    // Any property, but only in the output scope and on element 1. The write to the first
    // channel's volume below fits that.
    ASSERT_EQ(AudioObjectAddPropertyListener(ids[2], address(kAudioObjectPropertySelectorWildcard, kOutput, 1),
                                             &Recorder::proc, &onInterface),
              0);
    EXPECT_EQ(sim.server().listenerCount(ids[0]), 2u);

    ASSERT_TRUE(sim.hardware().setDataSource("speaker", fourCC("hdpn")));
    EXPECT_EQ(AudioObjectSetPropertyData(ids[2], address(kAudioDevicePropertyVolumeScalar, kOutput, 1), nullptr,
                                         Float32{0.5f}),
              0);
    sim.server().flushNotifications();
    EXPECT_EQ(speakerA.count(), 1u);
    EXPECT_EQ(speakerB.count(), 1u);
    // The microphone's listener watches the same address as the speaker's two, but on another
    // object.
    EXPECT_EQ(onMic.count(), 0u);
    EXPECT_EQ(onInterface.count(), 1u);

    EXPECT_EQ(AudioObjectRemovePropertyListener(ids[0], source, &Recorder::proc, &speakerA), 0);
    EXPECT_EQ(AudioObjectRemovePropertyListener(ids[0], source, &Recorder::proc, &speakerA),
              kAudioHardwareIllegalOperationError);
    // This recorder is still registered on the speaker, but for the data source. A removal has to
    // match the address as well as the function and the pointer.
    EXPECT_EQ(AudioObjectRemovePropertyListener(ids[0], volume, &Recorder::proc, &speakerB),
              kAudioHardwareIllegalOperationError)
        << "another address";
    sim.hardware().removeDevice("mic");
    // Listeners go with their device, and asking for the count of an id that is gone gives 0.
    EXPECT_EQ(sim.server().listenerCount(ids[1]), 0u);
    ASSERT_TRUE(sim.hardware().setDataSource("speaker", fourCC("ispk")));
    sim.server().flushNotifications();
    // The removed recorder stays at its one call, while the second one, registered for the same
    // address, goes on to two.
    EXPECT_EQ(speakerA.count(), 1u);
    EXPECT_EQ(speakerB.count(), 2u);
    EXPECT_EQ(AudioObjectRemovePropertyListener(ids[0], source, &Recorder::proc, &speakerB), 0);
    EXPECT_EQ(sim.server().listenerCount(ids[0]), 0u);
    // A removed registration leaves nothing behind that would block the same function, pointer and
    // address from being added again.
    EXPECT_EQ(AudioObjectAddPropertyListener(ids[0], source, &Recorder::proc, &speakerA), 0) << "and may come again";
}
