// Setting properties, and the configuration changes that carry format changes through the host.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "driver/DriverState.h"
#include "tests/driver/DriverFixture.h"

namespace {

using vxtest::address;
using vxtest::fc;
using vxtest::formatOf;

// A format, rate or channel count is not applied by the set call. The driver asks the host for a
// configuration change, the host calls back to perform or abort it, and only a performed change
// alters the device. Tests therefore wait for the change before reading new values, while the
// other settings can be read back as soon as the set returns.
class SettableTest : public vxtest::DriverTest {
protected:
    // Takes any CF reference despite its name, so tests can also hand over a string where a number
    // belongs. What is passed to the driver is the reference itself, 8 bytes.
    OSStatus setNumber(AudioObjectPropertySelector selector, CFTypeRef number) {
        return host_->set(3, address(selector), number);
    }
    OSStatus setChannels(SInt32 channels) {
        vxcf::Ref<CFNumberRef> number(CFNumberCreateSInt32(channels));
        return setNumber(fc("vxcc"), number.get());
    }
    // Counts matching addresses, not notifications, because one notification can carry several
    // addresses. The comparison adds 0 or 1 for each.
    std::size_t changesOf(AudioObjectID object, AudioObjectPropertySelector selector) {
        std::size_t count = 0;
        for (const asp::PropertyChange& change : host_->propertyChanges())
            for (const AudioObjectPropertyAddress& a : change.addresses)
                count += change.object == object && a.mSelector == selector;
        return count;
    }
    // Reads the output stream only, so after a set on the input stream it also shows that the two
    // streams changed together.
    UInt32 channels() { return get<AudioStreamBasicDescription>(8, kAudioStreamPropertyVirtualFormat).mChannelsPerFrame; }
};

// The channel-count property takes numbers the device will not use as they are: 8 ends as 6
// channels and 1 ends as 2, while 4 stays 4. The set call succeeds in each case.
TEST_F(SettableTest, ChannelCountGoesThroughTheHostsConfigurationChange) {
    load();
    ASSERT_EQ(kAudioHardwareNoError, setChannels(8));
    ASSERT_TRUE(host_->waitForConfigurationChanges(1, 10.0));
    // Action 2 is the channel-count change, and it stores the count. Changes of stream format and
    // sample rate use action 1, which does not.
    EXPECT_EQ(2u, host_->configurationChanges()[0].action);
    EXPECT_EQ(kAudioHardwareNoError, host_->configurationChanges()[0].result);
    EXPECT_EQ(6u, channels());
    // Read from the input stream, which must have followed: six channels of 4-byte samples make 24
    // bytes a frame.
    EXPECT_EQ(24u, get<AudioStreamBasicDescription>(4, kAudioStreamPropertyPhysicalFormat).mBytesPerFrame);
    EXPECT_EQ(static_cast<UInt32>(kAudioChannelLayoutTag_AudioUnit_6_0), vxdriver::layoutTag);
    // Storage holds the count in effect, 6, and not the 8 that was asked for.
    EXPECT_TRUE(*storage_->read("channels") == fnd::Value(6));
    EXPECT_EQ(1u, changesOf(3, fc("vxcc")));

    // The same count asks for nothing; the next different one is the second change.
    ASSERT_EQ(kAudioHardwareNoError, setChannels(6));
    ASSERT_EQ(kAudioHardwareNoError, setChannels(1));
    // The number is a total since the load, so it is 2 here. Had the repeated 6 asked for a
    // change, the total at the end of the test would be too high.
    ASSERT_TRUE(host_->waitForConfigurationChanges(2, 10.0));
    EXPECT_EQ(2u, channels());
    EXPECT_TRUE(*storage_->read("channels") == fnd::Value(2));

    // What cannot be read as a number counts as 2; 2 is the count already.
    vxcf::Ref<CFStringRef> text(CFStringCreateWithUTF8("8"));
    ASSERT_EQ(kAudioHardwareNoError, setNumber(fc("vxcc"), text.get()));
    ASSERT_EQ(kAudioHardwareNoError, setChannels(4));
    ASSERT_TRUE(host_->waitForConfigurationChanges(3, 10.0));
    // Exactly three changes for six sets up to here would be one too many to expect by accident:
    // the repeated 6 and the unreadable value must both have asked for nothing.
    EXPECT_EQ(3u, host_->configurationChanges().size());
    EXPECT_EQ(4u, channels());

    // The stored count comes back at the next load; the rate does not persist.
    vxdriver::resetDriverForTesting();
    // The reset clears the driver's global state while storage_ stays the same object, so the 4
    // read below can only have come from storage.
    load();
    EXPECT_EQ(4u, channels());
}

// Checks first that a format wrong in any one respect is refused without a change, then that 1 and
// 3 to 8 channels at a new rate are carried through, whichever stream and format property is used.
TEST_F(SettableTest, StreamFormatsAreAcceptedOnlyAsTheDeviceCanCarryThem) {
    load();
    // Works on a copy and alters it in the given way, so each case differs from an acceptable
    // format in one respect and shows which field caused the refusal.
    auto with = [](AudioStreamBasicDescription f, auto change) {
        change(f);
        return f;
    };
    struct Case {
        const char* what;
        AudioStreamBasicDescription format;
        OSStatus expected;
    };
    // The last row is the exception: the current format is accepted, and it proves that the base
    // of the altered rows is valid. Stereo frames are 2 * 4 = 8 bytes, so 12 and 16 contradict the
    // other fields. NaN equals no number, so it cannot match a listed rate.
    const Case refused[] = {
        {"9 channels", formatOf(9), kAudioDeviceUnsupportedFormatError},
        {"0 channels", formatOf(0), kAudioDeviceUnsupportedFormatError},
        {"integer samples", with(formatOf(2), [](auto& f) { f.mFormatFlags = 1; }), kAudioDeviceUnsupportedFormatError},
        {"16 bits", with(formatOf(2), [](auto& f) { f.mBitsPerChannel = 16; }), kAudioDeviceUnsupportedFormatError},
        {"frame size", with(formatOf(2), [](auto& f) { f.mBytesPerFrame = 12; }), kAudioDeviceUnsupportedFormatError},
        {"packet size", with(formatOf(2), [](auto& f) { f.mBytesPerPacket = 16; }), kAudioDeviceUnsupportedFormatError},
        {"frames per packet", with(formatOf(2), [](auto& f) { f.mFramesPerPacket = 2; }), kAudioDeviceUnsupportedFormatError},
        {"not PCM", with(formatOf(2), [](auto& f) { f.mFormatID = fc("aac "); }), kAudioDeviceUnsupportedFormatError},
        {"rate 0", formatOf(2, 0.0), kAudioDeviceUnsupportedFormatError},
        {"unlisted rate", formatOf(2, 12345.0), kAudioDeviceUnsupportedFormatError},
        {"rate NaN", formatOf(2, std::nan("")), kAudioDeviceUnsupportedFormatError},
        {"the same format", formatOf(2), kAudioHardwareNoError},
    };
    for (const Case& c : refused) EXPECT_EQ(c.expected, host_->set(4, address(kAudioStreamPropertyVirtualFormat), c.format)) << c.what;
    // Holds for the accepted row too: setting the current format succeeds without troubling the
    // host.
    EXPECT_TRUE(host_->configurationChanges().empty());

    std::size_t performed = 0;
    for (UInt32 n = 1; n <= 8; ++n) {
        if (n == 2) continue;  // the current format
        // Odd counts go to the input stream and even ones to the output stream, and multiples of 3
        // use the physical format. All four pairings occur: 1 is input virtual, 3 input physical,
        // 4 output virtual and 6 output physical.
        const AudioObjectID stream = n % 2 ? 4 : 8;
        const AudioObjectPropertySelector selector = n % 3 ? kAudioStreamPropertyVirtualFormat : kAudioStreamPropertyPhysicalFormat;
        ASSERT_EQ(kAudioHardwareNoError, host_->set(stream, address(selector), formatOf(n, 96000.0))) << n;
        // Each change is waited for before the next is asked, so the checks below see the device
        // after exactly this one.
        ASSERT_TRUE(host_->waitForConfigurationChanges(++performed, 10.0)) << n;
        // Setting one stream changes the whole device: its rate, its layout tag and the format of
        // the other stream.
        EXPECT_EQ(n, channels());
        EXPECT_EQ(96000.0, get<Float64>(3, kAudioDevicePropertyNominalSampleRate));
        EXPECT_EQ(vxdriver::layoutTagForChannels(n), vxdriver::layoutTag);
    }
    EXPECT_EQ(static_cast<UInt32>(kAudioChannelLayoutTag_AudioUnit_8_0), vxdriver::layoutTag);
    EXPECT_FALSE(storage_->read("channels")) << "only the channel-count action stores the count";
    EXPECT_GE(changesOf(4, fc("srnd")), 1u);
}

TEST_F(SettableTest, PreferredLayoutFollowsEveryChannelCount) {
    load();
    // Row n - 1 holds the labels for n channels. A row is not always the start of the next one:
    // four channels use 5 and 6 after 1 and 2, and the fifth channel then takes 3.
    const std::vector<std::vector<UInt32>> labels = {
        {42}, {1, 2}, {1, 2, 3}, {1, 2, 5, 6}, {1, 2, 5, 6, 3}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 65542},
        {1, 2, 3, 4, 5, 6, 65542, 65543}};
    std::size_t performed = 0;
    for (UInt32 n = 1; n <= 8; ++n) {
        // 1 first, then up from 2: every step is a change.
        ASSERT_EQ(kAudioHardwareNoError, host_->set(8, address(kAudioStreamPropertyVirtualFormat), formatOf(n)));
        ASSERT_TRUE(host_->waitForConfigurationChanges(++performed, 10.0));
        // Room for the largest layout in 32-bit words: three for the header and five for each of
        // eight descriptions, 43 words or 172 bytes.
        UInt32 layout[3 + 8 * 5] = {};
        UInt32 size = sizeof layout;
        ASSERT_EQ(kAudioHardwareNoError,
                  host_->getPropertyData(3, address(fc("srnd"), kAudioObjectPropertyScopeOutput), layout, size));
        ASSERT_EQ(12 + 20 * n, size);
        EXPECT_EQ(0u, layout[0]);
        EXPECT_EQ(n, layout[2]);
        // The label is the first of a description's five words, so label i sits at word 3 + 5 * i:
        // the second label is word 8.
        for (UInt32 i = 0; i < n; ++i) EXPECT_EQ(labels[n - 1][i], layout[3 + 5 * i]) << n << " channels, " << i;
        UInt32 stereo[2];
        ASSERT_EQ(kAudioHardwareNoError, host_->get(3, address(fc("dch2"), kAudioObjectPropertyScopeOutput), stereo));
        // With one channel, left and right both point to channel 1, since there is no channel 2.
        EXPECT_EQ(n == 1 ? 1u : 2u, stereo[1]);
    }
}

// Follows a rate from the set call to the timing value derived from it, then calls the perform and
// abort entries directly with arguments the host would not send.
TEST_F(SettableTest, SampleRateTakesOnlyListedRates) {
    load();
    for (Float64 bad : {0.0, -44100.0, 12345.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->set(3, address(kAudioDevicePropertyNominalSampleRate), bad)) << bad;
    const AudioValueRange range{48000, 48000};
    // A range is 16 bytes where one 8-byte rate is expected, so the size is refused before 48000
    // can count as a listed rate.
    EXPECT_EQ(kAudioHardwareBadPropertySizeError, host_->set(3, address(kAudioDevicePropertyNominalSampleRate), range));
    // 44100 is the rate after loading, so this succeeds without a change and the 48000 below is
    // the first one.
    EXPECT_EQ(kAudioHardwareNoError, host_->set(3, address(kAudioDevicePropertyNominalSampleRate), 44100.0));
    EXPECT_EQ(kAudioHardwareNoError, host_->set(3, address(kAudioDevicePropertyNominalSampleRate), 48000.0));
    ASSERT_TRUE(host_->waitForConfigurationChanges(1, 10.0));
    EXPECT_EQ(1u, host_->configurationChanges()[0].action);
    EXPECT_EQ(48000.0, get<Float64>(3, kAudioDevicePropertyNominalSampleRate));
    // The expected value takes one host tick as one nanosecond: 1e9 / 48000 is about 20833.33
    // ticks a frame.
    EXPECT_DOUBLE_EQ(1e9 / 48000.0, vxdriver::hostTicksPerFrame);
    EXPECT_EQ(2u, channels());

    // A rate that reaches Perform some other way is refused there too, and its info freed.
    auto* info = static_cast<AudioStreamBasicDescription*>(std::malloc(sizeof(AudioStreamBasicDescription)));
    *info = formatOf(2, 0.0);
    // The driver takes over info and frees it even when it refuses the change, so it comes from
    // malloc and the test must not free it.
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->calls().PerformDeviceConfigurationChange(host_->driver(), 3, 1, info));
    EXPECT_EQ(48000.0, get<Float64>(3, kAudioDevicePropertyNominalSampleRate));
    // An unknown action and an object that is not the device are both answered with the bad object
    // error, for perform and for abort alike.
    EXPECT_EQ(kAudioHardwareBadObjectError, host_->calls().PerformDeviceConfigurationChange(host_->driver(), 3, 3, nullptr));
    EXPECT_EQ(kAudioHardwareBadObjectError, host_->calls().PerformDeviceConfigurationChange(host_->driver(), 8, 1, nullptr));
    EXPECT_EQ(kAudioHardwareBadObjectError, host_->calls().AbortDeviceConfigurationChange(host_->driver(), 4, 1, nullptr));
}

TEST_F(SettableTest, AbortedChangesLeaveTheDeviceAsItWas) {
    asp::PlugInHost::Options options;
    // Makes the host answer each request with an abort instead of performing it.
    options.abortConfigurationChanges = true;
    load(options);
    // The set succeeds all the same, because it only asks for the change and the outcome comes
    // later.
    ASSERT_EQ(kAudioHardwareNoError, setChannels(5));
    ASSERT_TRUE(host_->waitForConfigurationChanges(1, 10.0));  // its info freed: see the leak checker
    EXPECT_EQ(2u, channels());
    // Nothing was stored either: the count is written when the change is performed, not when it is
    // asked for.
    EXPECT_FALSE(storage_->read("channels"));
}

TEST_F(SettableTest, VolumeMuteDataSourceAndActiveFlagsNotifyOnlyOnChange) {
    load();
    struct Case {
        AudioObjectPropertySelector selector;
        Float32 value;
        Float32 gain;
    };
    // A scalar is first turned into decibels: 0.5 gives -64 + 0.5 * 64 = -32 dB, a gain of 10^(-32
    // / 20) = 0.025119. Values outside the range are limited, so 5 dB and scalar 1.5 both give
    // gain 1. The floor means silence: -64 dB gives gain 0 and not 0.00063.
    const Case cases[] = {{fc("lcsv"), 0.0f, 0.0f},        {fc("lcsv"), 1.0f, 1.0f},   {fc("lcdv"), -6.0f, 0.50119f},
                          {fc("lcsv"), 0.5f, 0.025119f},   {fc("lcdv"), 5.0f, 1.0f},   {fc("lcdv"), -64.0f, 0.0f},
                          {fc("lcdv"), -70.0f, 0.0f},      {fc("lcsv"), 1.5f, 1.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(kAudioHardwareNoError, host_->set(9, address(c.selector), c.value));
        // Taken only after the set has returned, because the setter needs the same mutex, and
        // given back at the end of each round.
        std::lock_guard lock(vxdriver::stateMutex);
        EXPECT_NEAR(c.gain, vxdriver::outputVolumeGain, 1e-5) << vxtest::text(c.selector) << " " << c.value;
    }
    // Gains 0, 1, 0.501, 0.025, 1, 0, (0 again), 1: seven changes.
    EXPECT_EQ(7u, changesOf(9, fc("lcsv")));
    // Scalar and decibels are two views of one gain, so a change made through either is announced
    // for both.
    EXPECT_EQ(7u, changesOf(9, fc("lcdv")));

    const UInt32 one = 1, zero = 0;
    // The second round repeats the values already in place, so it must succeed without adding a
    // notification.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kAudioHardwareNoError, host_->set(10, address(kAudioBooleanControlPropertyValue), one));
        EXPECT_EQ(kAudioHardwareNoError, host_->set(4, address(kAudioStreamPropertyIsActive), zero));
        EXPECT_EQ(kAudioHardwareNoError, host_->set(11, address(kAudioSelectorControlPropertyCurrentItem), zero));
    }
    EXPECT_EQ(1u, get<UInt32>(10, kAudioBooleanControlPropertyValue));
    EXPECT_EQ(0u, get<UInt32>(4, kAudioStreamPropertyIsActive));
    // The active flag belongs to each stream by itself: switching off the input stream leaves the
    // output stream on.
    EXPECT_EQ(1u, get<UInt32>(8, kAudioStreamPropertyIsActive));
    EXPECT_EQ(1u, changesOf(10, fc("bcvl")));
    EXPECT_EQ(1u, changesOf(4, fc("sact")));
    // Item 0 was selected from the start, so even the first set changed nothing.
    EXPECT_EQ(0u, changesOf(11, fc("scci")));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->set(7, address(kAudioSelectorControlPropertyCurrentItem), one));
}

TEST_F(SettableTest, BoxAcquisitionIsStoredAndAnnounced) {
    load();
    const UInt32 off = 0;
    ASSERT_EQ(kAudioHardwareNoError, host_->set(2, address(kAudioBoxPropertyAcquired), off));
    EXPECT_TRUE(*storage_->read("box acquired") == fnd::Value(false));
    UInt32 size = 99;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyDataSize(1, address(kAudioPlugInPropertyDeviceList), size));
    EXPECT_EQ(0u, size);
    // The device lists are announced separately from the set call, so the test waits for them. The
    // change of the box itself is counted without a wait.
    ASSERT_TRUE(host_->waitForPropertyChange(2, kAudioBoxPropertyDeviceList, 10.0));
    ASSERT_TRUE(host_->waitForPropertyChange(1, kAudioPlugInPropertyDeviceList, 10.0));
    EXPECT_EQ(1u, changesOf(2, fc("bxon")));
    // The box is already released, so the repeated value is accepted without a second
    // announcement.
    ASSERT_EQ(kAudioHardwareNoError, host_->set(2, address(kAudioBoxPropertyAcquired), off));
    EXPECT_EQ(1u, changesOf(2, fc("bxon")));
}

// The set call returns at once, and the notification follows from a delayed task. The check
// straight after the set shows that nothing was announced early.
TEST_F(SettableTest, IdentifyIsAnnouncedTwoSecondsLater) {
    load();
    const auto start = std::chrono::steady_clock::now();
    const UInt32 one = 1;
    ASSERT_EQ(kAudioHardwareNoError, host_->set(2, address(kAudioObjectPropertyIdentify), one));
    EXPECT_EQ(0u, changesOf(2, fc("iden")));
    ASSERT_TRUE(host_->waitForPropertyChange(2, kAudioObjectPropertyIdentify, 10.0));
    // The lower bound is 100 ms under two seconds, which leaves room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(0u, get<UInt32>(2, kAudioObjectPropertyIdentify)) << "nothing is stored";
}

// A value of the right size can still be the wrong kind of object. The driver checks the CF type
// and refuses a number as name, a string as latency and a null reference, all with the illegal
// operation error.
TEST_F(SettableTest, NamesAndLatencyMustHaveTheirTypes) {
    load();
    vxcf::Ref<CFNumberRef> number(CFNumberCreateSInt32(256));
    vxcf::Ref<CFStringRef> name(CFStringCreateWithUTF8("Studio Box"));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->set(2, address(kAudioObjectPropertyName), number.get()));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->set(2, address(kAudioObjectPropertyName), CFTypeRef{nullptr}));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, setNumber(fc("vxpl"), name.get()));
    EXPECT_EQ(0u, get<UInt32>(3, kAudioDevicePropertyLatency, kAudioObjectPropertyScopeOutput));
    EXPECT_TRUE(host_->propertyChanges().empty());

    // Setting each value twice shows the difference between them: the name is announced both
    // times, the latency only when it changes.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(kAudioHardwareNoError, host_->set(2, address(kAudioObjectPropertyName), name.get()));
        ASSERT_EQ(kAudioHardwareNoError, setNumber(fc("vxpl"), number.get()));
    }
    name = {};  // the plug-in keeps its own reference
    // The read hands out a reference that belongs to the caller, hence the release below.
    CFStringRef read = get<CFStringRef>(2, kAudioObjectPropertyName);
    EXPECT_EQ("Studio Box", vxcf::view(read));
    CFRelease(read);
    EXPECT_EQ(256u, get<UInt32>(3, kAudioDevicePropertyLatency, kAudioObjectPropertyScopeInput));
    EXPECT_EQ(2u, changesOf(2, fc("lnam"))) << "the name is announced on every set";
    EXPECT_EQ(1u, changesOf(3, fc("vxpl")));
}

TEST_F(SettableTest, WrongSizesObjectsAndSelectorsAreRefused) {
    load();
    // At least as long as the largest size in the cases, 56 bytes, so no size claims more than the
    // buffer holds.
    std::uint8_t data[64] = {};
    struct Case {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        UInt32 size;
        OSStatus expected;
    };
    // Sizes must match exactly: a 40-byte format is refused at 39 and at 56. In the rows for
    // unknown properties the size is no excuse, as with the device name at 8 bytes: it can be read
    // but not set. IDs 0 and 12 fail on the object before the selector matters.
    const Case cases[] = {
        {2, fc("bxon"), 8, kAudioHardwareBadPropertySizeError},  {2, fc("iden"), 2, kAudioHardwareBadPropertySizeError},
        {2, fc("lnam"), 4, kAudioHardwareBadPropertySizeError},  {3, fc("vxcc"), 4, kAudioHardwareBadPropertySizeError},
        {3, fc("vxpl"), 16, kAudioHardwareBadPropertySizeError}, {3, fc("nsrt"), 4, kAudioHardwareBadPropertySizeError},
        {4, fc("sfmt"), 39, kAudioHardwareBadPropertySizeError}, {8, fc("pft "), 56, kAudioHardwareBadPropertySizeError},
        {8, fc("sact"), 1, kAudioHardwareBadPropertySizeError},  {7, fc("scci"), 8, kAudioHardwareBadPropertySizeError},
        {9, fc("lcdv"), 8, kAudioHardwareBadPropertySizeError},  {10, fc("bcvl"), 0, kAudioHardwareBadPropertySizeError},
        {1, fc("dev#"), 4, kAudioHardwareUnknownPropertyError},  {2, fc("clas"), 4, kAudioHardwareUnknownPropertyError},
        {3, fc("lnam"), 8, kAudioHardwareUnknownPropertyError},  {3, fc("vxvc"), 8, kAudioHardwareUnknownPropertyError},
        {5, fc("lcsv"), 4, kAudioHardwareUnknownPropertyError},  {6, fc("bcvl"), 4, kAudioHardwareUnknownPropertyError},
        {9, fc("lcdr"), 16, kAudioHardwareUnknownPropertyError}, {12, fc("bcvl"), 4, kAudioHardwareBadObjectError},
        {0, fc("bcvl"), 4, kAudioHardwareBadObjectError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, host_->setPropertyData(c.object, address(c.selector), data, c.size))
            << c.object << " '" << vxtest::text(c.selector) << "' " << c.size;
    const AudioObjectPropertyAddress mute = address(kAudioBooleanControlPropertyValue);
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->calls().SetPropertyData(host_->driver(), 10, 0, nullptr, 0, nullptr, 4, data));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->calls().SetPropertyData(host_->driver(), 10, 0, &mute, 0, nullptr, 4, nullptr));
    // A refused set leaves no trace for listeners, whatever the reason for the refusal.
    EXPECT_TRUE(host_->propertyChanges().empty());
}

}  // namespace
