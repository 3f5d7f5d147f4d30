// Clients, the IO ring, the device clock, and when the engine is told to run and to stop.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>

#include "driver/DriverState.h"
#include "platform/mach/HostTime.h"
#include "tests/driver/DriverFixture.h"

namespace {

using vxtest::address;
using vxtest::fc;
using Pairs = std::vector<std::pair<bool, bool>>;  // (new region, running)
// Runs clients' IO calls against a loaded driver and checks the sound ring, the device clock and
// the messages that run and stop the engine. The ring exists from the first StartIO to the last
// StopIO: a write mixes into it at the output time, and a read hands frames out at the input time
// and clears them. The engine is known by its bundle ID; writes by others ask for it to run, and
// its own reads count down to a stop. Messages travel apart from the IO calls, so tests wait for
// the link before they compare what arrived.
constexpr UInt32 kRead = kAudioServerPlugInIOOperationReadInput;
constexpr UInt32 kWrite = kAudioServerPlugInIOOperationWriteMix;

class IOTest : public vxtest::DriverTest {
protected:
    UInt32 addClient(const std::string& bundleID) {
        UInt32 id = 0;
        EXPECT_EQ(kAudioHardwareNoError, host_->addClient(3, 100, bundleID, id));
        return id;
    }

    // One IO operation with both sample times set to t, on a buffer of frames × 2 channels.
    OSStatus io(UInt32 client, UInt32 operation, Float64 t, std::vector<float>& buffer) {
        AudioServerPlugInIOCycleInfo info{};
        info.mInputTime.mSampleTime = t;
        info.mOutputTime.mSampleTime = t;
        const AudioObjectID stream = operation == kRead ? 4 : 8;
        // The frame count comes from the buffer, so buffers must be interleaved stereo: 1024
        // floats make 512 frames.
        return host_->calls().DoIOOperation(host_->driver(), 3, stream, client, operation,
                                            static_cast<UInt32>(buffer.size() / 2), &info, buffer.data(), nullptr);
    }
    // Plays frames whose samples are base + frame index (left) and its negative (right).
    void play(UInt32 client, Float64 t, UInt32 frames, float base) {
        std::vector<float> buffer(2 * frames);
        // With base 5, frame 2 becomes 7 on the left and -7 on the right, so a shifted frame or
        // swapped channels show up in a comparison.
        for (UInt32 i = 0; i < frames; ++i) {
            buffer[2 * i] = base + static_cast<float>(i);
            buffer[2 * i + 1] = -(base + static_cast<float>(i));
        }
        ASSERT_EQ(kAudioHardwareNoError, io(client, kWrite, t, buffer));
        for (float sample : buffer) ASSERT_EQ(0.0f, sample) << "the player's buffer is handed back silent";
    }
    std::vector<float> take(UInt32 client, Float64 t, UInt32 frames) {
        // The fill of 99 makes sure that a read which leaves the buffer untouched cannot pass for
        // silence.
        std::vector<float> buffer(2 * frames, 99.0f);
        EXPECT_EQ(kAudioHardwareNoError, io(client, kRead, t, buffer));
        return buffer;
    }
    static std::vector<float> expected(UInt32 frames, float base, float scale = 1.0f) {
        std::vector<float> out(2 * frames);
        for (UInt32 i = 0; i < frames; ++i) {
            out[2 * i] = scale * (base + static_cast<float>(i));
            out[2 * i + 1] = -scale * (base + static_cast<float>(i));
        }
        return out;
    }
    static bool silent(const std::vector<float>& buffer) {
        return std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.0f; });
    }
    // A fresh, silent ring and clock: the last StopIO frees the ring, the next StartIO makes one.
    void restartIO(UInt32 client) {
        // client must be the only one that has started IO; with another still running, this stop
        // would not be the last and the old ring would stay.
        ASSERT_EQ(kAudioHardwareNoError, host_->stopIO(client));
        ASSERT_EQ(kAudioHardwareNoError, host_->startIO(client, true, true));
    }
    static Pairs states(const mach::EngineLinkPeer& peer) {
        Pairs out;
        for (const auto& m : peer.messages()) out.emplace_back(m.newRegion, m.running);
        return out;
    }
};

TEST_F(IOTest, RingMixesHandsOutOnceAndForgetsWhatNobodyRead) {
    load();
    const UInt32 a = addClient("com.example.a"), b = addClient("com.example.b"), reader = addClient("com.example.r");
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(a, true, true));

    // Two players on the same frames: the reader gets the sum, once.
    play(a, 100, 512, 1.0f);
    play(b, 100, 512, 1.0f);
    EXPECT_EQ(expected(512, 1.0f, 2.0f), take(reader, 100, 512));
    EXPECT_TRUE(silent(take(reader, 100, 512)));

    // Across the end of the ring, and at negative times (the first input times after a start).
    play(a, 16000, 768, 5.0f);
    const std::vector<float> whole = expected(768, 5.0f);
    EXPECT_EQ(std::vector<float>(whole.begin() + 2 * 384, whole.end()), take(reader, 16384, 384));
    EXPECT_EQ(std::vector<float>(whole.begin(), whole.begin() + 2 * 384), take(reader, 16000, 384));
    // Time -256 lands on ring position 16128, so this write runs up to the end of the ring and on
    // into positions 0 to 255.
    play(a, -256, 512, 7.0f);
    EXPECT_EQ(expected(512, 7.0f), take(reader, -256, 512));

    // A write clears the frames half a ring ahead of it: audio not read within 8192 frames is
    // silent, audio read sooner is intact.
    restartIO(a);
    play(a, 0, 512, 3.0f);
    // This write clears 7680 + 8192 = 15872 up to 16383, which stops just short of the wrap to
    // position 0, so the sound played there survives.
    play(b, 7680, 512, 0.0f);
    EXPECT_EQ(expected(512, 3.0f), take(reader, 0, 512));
    play(a, 0, 512, 3.0f);
    // Starting 512 frames later, the cleared range is 16384 to 16895, which wraps to positions 0
    // to 511 and wipes the unread sound.
    play(b, 8192, 512, 0.0f);
    EXPECT_TRUE(silent(take(reader, 0, 512)));
}

TEST_F(IOTest, MuteSilencesReadersAndKeepsTheRingClear) {
    load();
    const UInt32 a = addClient("com.example.a");
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(a, true, true));
    const UInt32 on = 1, off = 0;
    play(a, 0, 256, 1.0f);
    ASSERT_EQ(kAudioHardwareNoError, host_->set(10, address(kAudioBooleanControlPropertyValue), on));
    // Frames 0 to 255 already hold sound from before the mute; these two writes must add nothing,
    // yet still hand their buffers back silent, which play() checks.
    play(a, 0, 256, 1.0f);
    play(a, 256, 256, 1.0f);
    EXPECT_TRUE(silent(take(a, 0, 256))) << "muted readers hear nothing";
    ASSERT_EQ(kAudioHardwareNoError, host_->set(10, address(kAudioBooleanControlPropertyValue), off));
    // Frames 0 to 255 were cleared by the muted read, although it returned silence, and 256 to 511
    // were never mixed. If either step were skipped, old sound would come out after unmuting.
    EXPECT_TRUE(silent(take(a, 0, 512))) << "nothing was left in the ring";
}

TEST_F(IOTest, IOWithoutARingReadsSilenceAndDropsWrites) {
    load();
    const UInt32 a = addClient("com.example.a");
    play(a, 0, 64, 1.0f);
    EXPECT_TRUE(silent(take(a, 0, 64)));
    std::vector<float> buffer(8, 1.0f);
    AudioServerPlugInIOCycleInfo info{};
    const auto& c = host_->calls();
    EXPECT_EQ(kAudioHardwareBadObjectError, c.DoIOOperation(host_->driver(), 3, 5, a, kRead, 4, &info, buffer.data(), nullptr));
    EXPECT_EQ(kAudioHardwareNoError, c.DoIOOperation(host_->driver(), 3, 4, a, fc("thru"), 4, &info, buffer.data(), nullptr));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.DoIOOperation(host_->driver(), 3, 4, a, kRead, 4, nullptr, buffer.data(), nullptr));
    // Both flags start at the opposite of the expected answer, so the checks fail if the call does
    // not write them.
    Boolean willDo = true, inPlace = false;
    EXPECT_EQ(kAudioHardwareNoError, c.WillDoIOOperation(host_->driver(), 3, a, fc("thru"), &willDo, &inPlace));
    EXPECT_FALSE(willDo);
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(kAudioHardwareNoError, c.WillDoIOOperation(host_->driver(), 3, a, kWrite, &willDo, &inPlace));
    EXPECT_TRUE(willDo);
}

TEST_F(IOTest, EngineReadsWhatAPlayerWroteWithNoLatencyAdded) {
    asp::PlugInHost::Options options;
    options.bufferFrames = 256;
    load(options);
    const UInt32 engine = addClient("com.quillmere.Voxtrel-Engine");
    const UInt32 player = addClient("com.example.player");
    // The player plays its output sample time as the signal; the engine keeps what it reads by
    // input sample time.
    std::map<Float64, std::vector<float>> heard;
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(engine, true, false, [&](const asp::IOCycle& c) {
        heard[c.inputSampleTime].assign(c.input, c.input + c.frames * c.channels);
    }));
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(player, false, true, [](const asp::IOCycle& c) {
        for (UInt32 i = 0; i < c.frames; ++i) {
            c.output[2 * i] = static_cast<float>(c.outputSampleTime + i);
            c.output[2 * i + 1] = -static_cast<float>(c.outputSampleTime + i);
        }
    }));
    for (int cycle = 0; cycle < 200; ++cycle) host_->runCycle();  // three trips round the ring

    // The map is keyed by input time, so 200 entries mean that no two cycles read the same
    // position.
    ASSERT_EQ(200u, heard.size());
    for (const auto& [time, samples] : heard) {
        // The first two cycles read times no player has written yet.
        if (time < 256) {
            EXPECT_TRUE(silent(samples)) << time;
            continue;
        }
        // The signal is its own sample time, so a delay of even one frame changes the samples.
        // Times stay near 51200, which a float holds exactly.
        ASSERT_EQ(expected(256, static_cast<float>(time)), samples) << "input time " << time;
    }
}

TEST_F(IOTest, RealClockCyclesCarryTheSignalUnchanged) {
    load();
    const UInt32 engine = addClient("com.quillmere.Voxtrel-Engine");
    const UInt32 player = addClient("com.example.player");
    std::mutex m;
    std::condition_variable enough;
    int cycles = 0, wrong = 0, nonSilent = 0;
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(engine, true, false, [&](const asp::IOCycle& c) {
        std::lock_guard lock(m);
        for (UInt32 i = 0; i < c.frames; ++i) {
            const float left = c.input[2 * i];
            // The player adds 1 to each position, so its samples run from 1 to 16384 and a 0 can
            // only mean a frame that was not written.
            if (left == 0.0f) continue;
            ++nonSilent;
            // Positions repeat every ring; what matters is that no frame arrives shifted.
            if (left != static_cast<float>(std::fmod(c.inputSampleTime + i, 16384)) + 1.0f) ++wrong;
        }
        if (++cycles >= 40) enough.notify_all();
    }));
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(player, false, true, [](const asp::IOCycle& c) {
        for (UInt32 i = 0; i < c.frames; ++i) c.output[2 * i] = static_cast<float>(std::fmod(c.outputSampleTime + i, 16384)) + 1.0f;
    }));
    host_->startIOThread();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(enough.wait_for(lock, std::chrono::seconds(30), [&] { return cycles >= 40; }));
    }
    // The callbacks run on the IO thread, so it is stopped before the counters are judged.
    host_->stopIOThread();
    std::lock_guard lock(m);
    EXPECT_EQ(0, wrong);
    // A run of pure silence would leave wrong at 0 as well, so some sound must have arrived.
    EXPECT_GT(nonSilent, 0);
}

TEST_F(IOTest, EngineRunsWhileOthersPlayAndStopsAtTheHundredthIdleRead) {
    load();
    auto peer = connectEngine();
    const UInt32 engine = addClient("COM.QUILLMERE.VOXTREL-ENGINE");  // case does not matter
    const UInt32 player = addClient("com.example.player");
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(engine, true, false));
    ASSERT_TRUE(vxdriver::waitForEngineLinkIdleForTesting(10.0));
    EXPECT_TRUE(peer->messages().empty()) << "the engine's own start tells it nothing";

    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(player, false, true));
    play(player, 0, 64, 1.0f);
    for (int read = 1; read <= 99; ++read) take(engine, 64.0 * read, 64);
    ASSERT_TRUE(vxdriver::waitForEngineLinkIdleForTesting(10.0));
    // The player's StartIO and its write want the same state, so a single message covers both, and
    // 99 reads are one too few for a stop.
    EXPECT_EQ((Pairs{{true, true}}), states(*peer));
    take(engine, 6400, 64);  // the 100th read since the last foreign write
    ASSERT_TRUE(peer->waitForMessages(2, 10.0));
    for (int read = 0; read < 300; ++read) take(engine, 0, 64);  // the countdown rests at 0

    play(player, 0, 64, 1.0f);
    ASSERT_TRUE(peer->waitForMessages(3, 10.0));

    // Any engine client leaving stops the engine, even with another still there.
    const UInt32 second = addClient("com.quillmere.Voxtrel-Engine");
    ASSERT_EQ(kAudioHardwareNoError, host_->removeClient(second));
    ASSERT_TRUE(peer->waitForMessages(4, 10.0));
    // Waiting for the link to go idle gives a surplus message time to arrive, so the comparison
    // also proves that the 300 extra reads sent nothing.
    ASSERT_TRUE(vxdriver::waitForEngineLinkIdleForTesting(10.0));
    EXPECT_EQ((Pairs{{true, true}, {false, false}, {false, true}, {false, false}}), states(*peer));
    EXPECT_EQ(1, vxdriver::engineClientCount.load());
}

TEST_F(IOTest, SilentEngineNeverHoldsUpAnIOCall) {
    load();
    auto peer = connectEngine(/*answers=*/false);
    const UInt32 engine = addClient("com.quillmere.Voxtrel-Engine");
    const UInt32 player = addClient("com.example.player");
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(engine, true, false));
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(player, false, true));
    std::vector<float> buffer(2 * 64);
    std::chrono::steady_clock::duration slowest{};
    auto timed = [&](UInt32 client, UInt32 operation) {
        const auto start = std::chrono::steady_clock::now();
        io(client, operation, 0, buffer);
        // Keeps the worst call instead of an average, in which one blocked call among 505 would be
        // lost.
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    };
    // Each round flips the wanted state twice: run at the write, stop at the 100th read.
    for (int round = 0; round < 5; ++round) {
        timed(player, kWrite);
        for (int read = 0; read < 100; ++read) timed(engine, kRead);
    }
    // Generous against the half second a call would wait if it sent the message itself.
    EXPECT_LT(slowest, std::chrono::milliseconds(250));
    ASSERT_TRUE(peer->waitForMessages(1, 10.0));
    EXPECT_TRUE(peer->messages()[0].running);
}

TEST_F(IOTest, StartAndStopBalanceAndTheRingFollowsTheChannelCount) {
    load();
    const auto& c = host_->calls();
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.StopIO(host_->driver(), 3, 1)) << "nothing to stop";
    const UInt32 reader = addClient("com.example.reader"), player = addClient("com.example.player");
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(reader, true, false));
    // Channel c carries the value c + 1, and the count is taken from the cycle, so the same
    // callback serves both 2 and 8 channels.
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(player, false, true, [](const asp::IOCycle& cycle) {
        for (UInt32 i = 0; i < cycle.frames * cycle.channels; ++i) cycle.output[i] = static_cast<float>(i % cycle.channels + 1);
    }));
    EXPECT_EQ(1u, get<UInt32>(3, kAudioDevicePropertyDeviceIsRunning));
    {
        std::lock_guard lock(vxdriver::stateMutex);
        EXPECT_EQ(2u, vxdriver::ioRunningCount);
    }

    // An 8-channel format while IO runs: the host stops IO, the change is made, IO restarts
    // with a ring of the new stride.
    const AudioStreamBasicDescription eight{44100.0, kAudioFormatLinearPCM, 9, 32, 1, 32, 8, 32, 0};
    ASSERT_EQ(kAudioHardwareNoError, host_->set(8, address(kAudioStreamPropertyVirtualFormat), eight));
    // Setting the format returns before the change has been carried out, so the channel count and
    // the ring may be checked only after this wait.
    ASSERT_TRUE(host_->waitForConfigurationChanges(1, 10.0));
    EXPECT_EQ(8u, host_->channels());
    {
        std::lock_guard lock(vxdriver::ioMutex);
        EXPECT_EQ(8u, vxdriver::ringBuffer.channels());
        EXPECT_EQ(0u, vxdriver::zeroTimeStampCount);
    }
    std::vector<float> last;
    // The player keeps running, so the ring survives while the reader is restarted with a callback
    // that records its input.
    ASSERT_EQ(kAudioHardwareNoError, host_->stopIO(reader));
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(reader, true, false, [&](const asp::IOCycle& cycle) {
        last.assign(cycle.input, cycle.input + cycle.frames * cycle.channels);
    }));
    // The first reads come before any written frame; each cycle overwrites last, so after four it
    // holds real sound.
    for (int i = 0; i < 4; ++i) host_->runCycle();
    ASSERT_EQ(512u * 8, last.size());
    for (std::size_t i = 0; i < last.size(); ++i) ASSERT_EQ(static_cast<float>(i % 8 + 1), last[i]) << i;

    ASSERT_EQ(kAudioHardwareNoError, host_->stopIO(reader));
    ASSERT_EQ(kAudioHardwareNoError, host_->stopIO(player));
    EXPECT_EQ(0u, get<UInt32>(3, kAudioDevicePropertyDeviceIsRunning));
    {
        std::lock_guard lock(vxdriver::ioMutex);
        EXPECT_FALSE(vxdriver::ringBuffer.exists());
    }
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.StopIO(host_->driver(), 3, reader));
    {
        std::lock_guard lock(vxdriver::stateMutex);
        // At the largest count a further start is refused, since wrapping to 0 would look like no
        // IO at all.
        vxdriver::ioRunningCount = std::numeric_limits<UInt64>::max();
    }
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.StartIO(host_->driver(), 3, reader));
    {
        std::lock_guard lock(vxdriver::stateMutex);
        vxdriver::ioRunningCount = 0;
    }
}

TEST_F(IOTest, ZeroTimeStampsStepOnePeriodPerCallWithoutDrift) {
    // The fake clock moves only when told to and is in place before load(), so the anchor is
    // exactly the time of StartIO.
    mach::FakeHostClock clock(5'000'000'000);
    load();
    const UInt32 a = addClient("com.example.a");
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(a, true, true));
    const UInt64 anchor = clock.now();
    auto stamp = [&] {
        Float64 sample = -1;
        UInt64 hostTime = 0, seed = 0;
        EXPECT_EQ(kAudioHardwareNoError, host_->calls().GetZeroTimeStamp(host_->driver(), 3, a, &sample, &hostTime, &seed));
        EXPECT_EQ(1u, seed);
        return std::pair{sample, hostTime};
    };
    // period = 16384 frames at 44100 Hz, in nanoseconds: 16384e9 / 44100.
    auto exactHostTime = [&](UInt64 n) {
        // Multiplying before dividing rounds once, whatever n is. At n = 1,000,000 the product is
        // about 1.64e19, close to the unsigned 64-bit limit of 1.84e19, so the 128-bit type leaves
        // room.
        return anchor + static_cast<UInt64>(static_cast<unsigned __int128>(n) * 16384u * 1'000'000'000u / 44100u);
    };
    EXPECT_EQ((std::pair<Float64, UInt64>{0.0, anchor}), stamp());
    clock.advance(371'519'274);  // a nanosecond short of one period
    EXPECT_EQ(0.0, stamp().first);
    // A period is about 371,519,274.38 ns. The two advances add up to 1,114,557,824 ns, just past
    // three periods at 1,114,557,823.1, so three steps are due and the fourth call stays at 49152.
    clock.advance(2 * 371'519'275);  // now past three periods, short of four
    EXPECT_EQ(16384.0, stamp().first) << "one period per call";
    EXPECT_EQ(32768.0, stamp().first);
    EXPECT_EQ(49152.0, stamp().first);
    EXPECT_EQ(49152.0, stamp().first);

    for (UInt64 n = 4; n <= 1'000'000; ++n) {
        clock.set(exactHostTime(n) + 1);
        const auto [sample, hostTime] = stamp();
        ASSERT_EQ(static_cast<Float64>(n * 16384), sample) << n;
        // The smaller value is taken from the larger because unsigned subtraction would wrap. The
        // limit of 1 ns rules out adding a rounded period each time: losing 0.376 ns per step
        // would be about 376,000 ns off by the end.
        ASSERT_LE(exactHostTime(n) > hostTime ? exactHostTime(n) - hostTime : hostTime - exactHostTime(n), 1u) << n;
    }

    // A new start restarts the clock at 0 from the time of the start.
    restartIO(a);
    // The fake clock has not moved since the restart, so its present time is the new anchor.
    EXPECT_EQ((std::pair<Float64, UInt64>{0.0, clock.now()}), stamp());
}

}  // namespace
