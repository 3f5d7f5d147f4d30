/*
 * Checks changing a device's nominal sample rate, both as a plain write that returns a status and
 * through setSampleRate, which watches the device for its report and then runs a completion.
 * Simulated devices differ in how they report or refuse a change. Notifications are delivered by
 * flushing the server and time-outs by advancing a fake main queue, so no test sits through the
 * real two seconds. Most outcomes are judged by completion count, final rate and listeners left
 * behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "devices/DeviceLookups.h"
#include "devices/SampleRate.h"
#include "platform/coreaudio/AudioObject.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Dispatch.h"

using namespace ca;
using devicetest::device;

namespace {

// Each device is named after the one trait that sets it apart; "once" keeps the helper's defaults.
HardwareConfiguration rateDevices() {
    auto once = device("once", {}, {2});
    auto never = device("never", {}, {2});
    never.rateChangeNotification = RateChangeNotification::Never;
    auto twice = device("twice", {}, {2});
    twice.rateChangeNotification = RateChangeNotification::Twice;
    auto zero = device("zero", {}, {2});
    zero.nominalSampleRate = 0;
    auto fixed = device("fixed", {}, {2});
    fixed.sampleRateSettable = false;
    auto picky = device("picky", {}, {2});
    picky.availableSampleRates = {44100, 48000};
    HardwareConfiguration c;
    c.devices = {once, never, twice, zero, fixed, picky};
    return c;
}

// A device world on a fake clock, with a completion that counts its runs.
class SampleRateTest : public ::testing::Test {
protected:
    AudioObjectID id(const std::string& uid) { return deviceIDForUID(uid); }
    // Reads the simulated hardware's own description instead of going through the code under test;
    // the UID must belong to an existing device.
    Float64 rateOf(const std::string& uid) { return sim_.hardware().device(uid)->description().nominalSampleRate; }
    std::size_t listeners(const std::string& uid) { return sim_.server().listenerCount(id(uid)); }
    // The rate is passed as text because the log writes it with a decimal, as in "48000.0".
    std::string firstLine(const std::string& uid, const std::string& rate, bool blocking) {
        return "setSampleRate: device=" + std::to_string(id(uid)) + " sampleRate= " + rate +
               " blocking=" + (blocking ? "true" : "false");
    }
    std::function<void()> counted() {
        return [this] { ++completions_; };
    }

    fnd::ScopedTestMainQueue main_;
    ScopedSimulatedAudioServer sim_{rateDevices()};
    // Atomic because the blocking tests start setSampleRate on a second thread while the test
    // thread reads the count.
    std::atomic<int> completions_{0};
};

}  // namespace

TEST_F(SampleRateTest, NominalRateWriteReportsItsStatus) {
    EXPECT_EQ(setNominalSampleRate(id("once"), 48000), 0);
    EXPECT_EQ(rateOf("once"), 48000);
    // Status 1 stands for a device whose rate cannot be set and, below, for device id 0; a rate
    // outside the device's list gives the device's own error instead.
    EXPECT_EQ(setNominalSampleRate(id("fixed"), 48000), 1);
    EXPECT_EQ(rateOf("fixed"), 44100);
    EXPECT_EQ(setNominalSampleRate(0, 48000), 1);
    // A rate the device refuses is reported, not passed off as written.
    EXPECT_EQ(setNominalSampleRate(id("picky"), 96000), kAudioDeviceUnsupportedFormatError);
    EXPECT_EQ(rateOf("picky"), 44100);
}

TEST_F(SampleRateTest, RateOfZeroCountsAs44100AndIsAlreadySet) {
    devicetest::LogCapture log;
    setSampleRate(id("zero"), 44100, false, counted());
    // No notification was flushed, so the completion must have run within the call itself.
    EXPECT_EQ(completions_, 1);
    EXPECT_EQ(rateOf("zero"), 0);  // nothing written
    EXPECT_EQ(listeners("zero"), 0u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{firstLine("zero", "44100.0", false),
                                                     "setSampleRate: Sample Rate Already Set"}));
}

TEST_F(SampleRateTest, WithoutBlockingTheCompletionRunsOnceWhenTheDeviceReports) {
    for (const char* uid : {"once", "twice"}) {
        completions_ = 0;
        devicetest::LogCapture log;
        setSampleRate(id(uid), 48000, false, counted());
        sim_.server().flushNotifications();
        // For "twice" the second report must not run the completion again, so the count is 1 for
        // both devices.
        EXPECT_EQ(completions_, 1) << uid;
        EXPECT_EQ(rateOf(uid), 48000) << uid;
        EXPECT_EQ(listeners(uid), 0u) << uid;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{firstLine(uid, "48000.0", false),
                                                         "setSampleRate: Sample Rate Change OK"}))
            << uid;
    }
    // Without a completion the call still goes through.
    setSampleRate(id("once"), 96000, false);
    sim_.server().flushNotifications();
    // The loop left "once" at 48000, so 96000 is a real change and not the already-set case.
    EXPECT_EQ(rateOf("once"), 96000);
    EXPECT_EQ(listeners("once"), 0u);
}

TEST_F(SampleRateTest, BlockingReturnsWhenTheDeviceReports) {
    setSampleRate(id("twice"), 48000, true, counted());
    // Checked before any flush: a blocking call has run its completion by the time it returns.
    EXPECT_EQ(completions_, 1);
    sim_.server().flushNotifications();
    EXPECT_EQ(completions_, 1);
    EXPECT_EQ(listeners("twice"), 0u);
}

TEST_F(SampleRateTest, BlockingGivesUpAfterTwoSecondsOnADeviceThatNeverReports) {
    devicetest::LogCapture log;
    std::atomic<bool> returned{false};
    // The call blocks, so it gets its own thread and leaves this one free to move the clock.
    std::thread caller([&] {
        setSampleRate(id("never"), 48000, true, counted());
        returned = true;
    });
    // The listener shows that the call has begun watching the device; only then is the clock
    // moved.
    ASSERT_TRUE(devicetest::eventually([&] { return listeners("never") == 1; }));
    main_.advance(1.5);
    EXPECT_EQ(completions_, 0);
    EXPECT_FALSE(returned);
    // 1.5 and 0.5 seconds make up the two-second bound, at which the completion runs and the call
    // returns.
    main_.advance(0.5);
    caller.join();
    EXPECT_EQ(completions_, 1);
    // The write itself succeeded; only the report was missing, so a time-out does not undo the new
    // rate.
    EXPECT_EQ(rateOf("never"), 48000);
    EXPECT_EQ(listeners("never"), 0u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{firstLine("never", "48000.0", true), "setSampleRate: Timed Out"}));
}

TEST_F(SampleRateTest, RefusedRateRunsTheCompletionOnceEvenAfterTheWait) {
    // One device allows no change and the other does not offer 96000, yet both must end in the
    // same way.
    for (const char* uid : {"fixed", "picky"}) {
        completions_ = 0;
        devicetest::LogCapture log;
        setSampleRate(id(uid), 96000, false, counted());
        EXPECT_EQ(completions_, 1) << uid;
        EXPECT_EQ(rateOf(uid), 44100) << uid;
        EXPECT_EQ(listeners(uid), 0u) << uid;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{firstLine(uid, "96000.0", false), "setSampleRate: FAILED"}))
            << uid;
    }

    // Blocking, the call still waits out its bound, and the time-out runs nothing again.
    completions_ = 0;
    std::thread caller([&] { setSampleRate(id("fixed"), 96000, true, counted()); });
    // The completion runs on the refusal, before the clock moves; the advance then releases the
    // blocked caller and must not add a second run.
    ASSERT_TRUE(devicetest::eventually([&] { return completions_ == 1; }));
    main_.advance(2.0);
    caller.join();
    EXPECT_EQ(completions_, 1);
    EXPECT_EQ(listeners("fixed"), 0u);
}

TEST_F(SampleRateTest, UnreadableRateLeavesTheDeviceAlone) {
    sim_.server().injectFailure(kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnspecifiedError,
                                AudioServer::Read, id("once"));
    setSampleRate(id("once"), 48000, false, counted());
    setSampleRate(0, 48000, false, counted());
    sim_.server().clearInjectedFailures();
    // Flushing before the checks brings out any late notification that would still run the
    // completion.
    sim_.server().flushNotifications();
    // Unlike a refused rate, a current rate that cannot be read, or device id 0, ends the call
    // without running the completion.
    EXPECT_EQ(completions_, 0);
    EXPECT_EQ(rateOf("once"), 44100);
    EXPECT_EQ(listeners("once"), 0u);
}
