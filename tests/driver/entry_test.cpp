// The factory, the interface table, reference counting and initialisation.
#include <limits>

#include "driver/DriverState.h"
#include "tests/driver/DriverFixture.h"

namespace {

using vxtest::address;

// Calls the plug-in's factory and its C function table as a host would, and checks the answers to
// right and wrong arguments. load() gives a host whose driver has been initialised from storage_;
// the factory test alone goes without it and calls Voxtrel_Create itself. Driver state is global
// to the process, so rare cases are forced by writing vxdriver variables under stateMutex. A test
// that needs another stored setting resets the driver, fills a new storage and then loads, in that
// order.
class EntryTest : public vxtest::DriverTest {};

TEST_F(EntryTest, QueryInterfaceGivesTheDriverForItsInterfacesOnly) {
    asp::PlugInHost& host = load();
    AudioServerPlugInDriverRef driver = host.driver();
    const AudioServerPlugInDriverInterface& calls = host.calls();
    // AddRef returns the new count, so one less is the count before the test. Starting from 1,
    // before is 1, the two successful queries make 3, and the closing AddRef returns 4, which is
    // before + 3.
    const ULONG before = calls.AddRef(driver) - 1;
    calls.Release(driver);

    for (const CFUUIDBytes& uuid : {IUnknownUUID, kAudioServerPlugInDriverInterfaceUUID}) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, calls.QueryInterface(driver, uuid, &out));
        EXPECT_EQ(static_cast<void*>(driver), out);
    }
    EXPECT_EQ(before + 3, calls.AddRef(driver)) << "each successful query adds one reference";

    void* out = nullptr;
    EXPECT_EQ(E_NOINTERFACE, calls.QueryInterface(driver, kAudioServerPlugInTypeUUID, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(kAudioHardwareIllegalOperationError, calls.QueryInterface(driver, IUnknownUUID, nullptr));
    int foreign = 0;
    EXPECT_EQ(kAudioHardwareBadObjectError, calls.QueryInterface(&foreign, IUnknownUUID, &out));
}

TEST_F(EntryTest, ReferenceCountStopsAtItsEnds) {
    asp::PlugInHost& host = load();
    {
        std::lock_guard lock(vxdriver::stateMutex);
        vxdriver::refCount = 0;
    }
    // At 0 a further Release stays at 0 instead of wrapping to 4294967295. The AddRef after it
    // returns 1, so the stored count stayed at 0 too, not just the returned value.
    EXPECT_EQ(0u, host.calls().Release(host.driver()));
    EXPECT_EQ(1u, host.calls().AddRef(host.driver()));
    {
        std::lock_guard lock(vxdriver::stateMutex);
        vxdriver::refCount = std::numeric_limits<UInt32>::max();
    }
    EXPECT_EQ(std::numeric_limits<UInt32>::max(), host.calls().AddRef(host.driver()));
    EXPECT_EQ(std::numeric_limits<UInt32>::max() - 1, host.calls().Release(host.driver()));
}

TEST_F(EntryTest, EveryEntryRefusesAForeignDriverAndDeviceEntriesOtherObjects) {
    asp::PlugInHost& host = load();
    const AudioServerPlugInDriverInterface& c = host.calls();
    // foreign has the right type but leads to a null table pointer, so an entry has to compare the
    // reference with its own driver before it uses anything behind it.
    AudioServerPlugInDriverInterface* fakeTable = nullptr;
    auto foreign = &fakeTable;
    const AudioObjectPropertyAddress a = address(kAudioObjectPropertyClass);
    UInt32 size = 0, data = 0;
    Boolean flag = 0;
    Float64 sample = 0;
    UInt64 hostTime = 0, seed = 0;
    const AudioServerPlugInClientInfo client{1, 1, true, nullptr};
    const AudioServerPlugInIOCycleInfo cycle{};
    const OSStatus bad = kAudioHardwareBadObjectError;
    EXPECT_EQ(bad, c.Initialize(foreign, host.hostInterface()));
    EXPECT_EQ(bad, c.CreateDevice(foreign, nullptr, &client, &data));
    EXPECT_EQ(bad, c.DestroyDevice(foreign, 3));
    EXPECT_EQ(bad, c.AddDeviceClient(foreign, 3, &client));
    EXPECT_EQ(bad, c.RemoveDeviceClient(foreign, 3, &client));
    EXPECT_EQ(bad, c.PerformDeviceConfigurationChange(foreign, 3, 1, nullptr));
    EXPECT_EQ(bad, c.AbortDeviceConfigurationChange(foreign, 3, 1, nullptr));
    EXPECT_FALSE(c.HasProperty(foreign, 1, 0, &a));
    EXPECT_EQ(bad, c.IsPropertySettable(foreign, 1, 0, &a, &flag));
    EXPECT_EQ(bad, c.GetPropertyDataSize(foreign, 1, 0, &a, 0, nullptr, &size));
    EXPECT_EQ(bad, c.GetPropertyData(foreign, 1, 0, &a, 0, nullptr, 4, &size, &data));
    EXPECT_EQ(bad, c.SetPropertyData(foreign, 2, 0, &a, 0, nullptr, 4, &data));
    EXPECT_EQ(bad, c.StartIO(foreign, 3, 1));
    EXPECT_EQ(bad, c.StopIO(foreign, 3, 1));
    EXPECT_EQ(bad, c.GetZeroTimeStamp(foreign, 3, 1, &sample, &hostTime, &seed));
    EXPECT_EQ(bad, c.WillDoIOOperation(foreign, 3, 1, kAudioServerPlugInIOOperationReadInput, &flag, &flag));
    EXPECT_EQ(bad, c.BeginIOOperation(foreign, 3, 1, 0, 0, &cycle));
    EXPECT_EQ(bad, c.DoIOOperation(foreign, 3, 4, 1, kAudioServerPlugInIOOperationReadInput, 0, &cycle, &data, nullptr));
    EXPECT_EQ(bad, c.EndIOOperation(foreign, 3, 1, 0, 0, &cycle));

    AudioServerPlugInDriverRef d = host.driver();
    // With the right driver these two still fail, but with another code, which shows that the
    // reference is checked before the operation is turned down.
    EXPECT_EQ(kAudioHardwareUnsupportedOperationError, c.CreateDevice(d, nullptr, &client, &data));
    EXPECT_EQ(kAudioHardwareUnsupportedOperationError, c.DestroyDevice(d, 3));
    for (AudioObjectID object : {1u, 2u, 4u, 12u}) {
        EXPECT_EQ(bad, c.AddDeviceClient(d, object, &client)) << object;
        EXPECT_EQ(bad, c.StartIO(d, object, 1)) << object;
        EXPECT_EQ(bad, c.BeginIOOperation(d, object, 1, 0, 0, &cycle)) << object;
        EXPECT_EQ(bad, c.EndIOOperation(d, object, 1, 0, 0, &cycle)) << object;
    }
    // The same calls pass for object 3, so the refusals in the loop came from the object id.
    EXPECT_EQ(kAudioHardwareNoError, c.BeginIOOperation(d, 3, 1, 0, 0, &cycle));
    EXPECT_EQ(kAudioHardwareNoError, c.EndIOOperation(d, 3, 1, 0, 0, &cycle));
}

TEST_F(EntryTest, InitializeReadsTheStoredChannelCount) {
    struct Case {
        const char* what;
        std::optional<fnd::Value> stored;
        UInt32 channels;
        UInt32 layout;
    };
    // A missing or non-numeric value gives 2 channels, and numbers are held to 2 to 6: 1 becomes 2
    // and 7 becomes 6. -1 ends at the upper bound, as it would if read as a large unsigned number.
    // The bound is for the stored count; a host can still set an 8-channel stream format.
    const Case cases[] = {
        {"missing", std::nullopt, 2, kAudioChannelLayoutTag_Stereo},
        {"a text", fnd::Value("four"), 2, kAudioChannelLayoutTag_Stereo},
        {"0", fnd::Value(0), 2, kAudioChannelLayoutTag_Stereo},
        {"1", fnd::Value(1), 2, kAudioChannelLayoutTag_Stereo},
        {"3", fnd::Value(3), 3, kAudioChannelLayoutTag_MPEG_3_0_A},
        {"6", fnd::Value(6), 6, kAudioChannelLayoutTag_AudioUnit_6_0},
        {"7", fnd::Value(7), 6, kAudioChannelLayoutTag_AudioUnit_6_0},
        {"9", fnd::Value(9), 6, kAudioChannelLayoutTag_AudioUnit_6_0},
        {"-1", fnd::Value(-1), 6, kAudioChannelLayoutTag_AudioUnit_6_0},
    };
    for (const Case& c : cases) {
        // Without the reset and the empty storage, a count from the case before could carry over.
        // The write has to come before load(), which runs the initialisation that reads it.
        vxdriver::resetDriverForTesting();
        storage_ = std::make_shared<asp::MemoryStorage>();
        if (c.stored) storage_->write("channels", *c.stored);
        load();
        const auto format = get<AudioStreamBasicDescription>(8, kAudioStreamPropertyVirtualFormat);
        EXPECT_EQ(c.channels, format.mChannelsPerFrame) << c.what;
        EXPECT_EQ(4 * c.channels, format.mBytesPerFrame) << c.what;
        EXPECT_EQ(4 * c.channels, format.mBytesPerPacket) << c.what;
        EXPECT_EQ(c.layout, vxdriver::layoutTag) << c.what;
        EXPECT_EQ(44100.0, format.mSampleRate) << c.what;
        EXPECT_DOUBLE_EQ(1e9 / 44100.0, vxdriver::hostTicksPerFrame) << c.what;
    }
}

TEST_F(EntryTest, InitializeReadsWhetherTheBoxIsAcquired) {
    struct Case {
        const char* what;
        std::optional<fnd::Value> stored;
        bool acquired;
    };
    // Of these values, false and 0 release the box. A missing value and a text, even "no", leave
    // it acquired, so a setting of the wrong type does not hide the device.
    const Case cases[] = {
        {"missing", std::nullopt, true},   {"false", fnd::Value(false), false}, {"number 0", fnd::Value(0), false},
        {"number 2", fnd::Value(2), true}, {"a text", fnd::Value("no"), true},
    };
    for (const Case& c : cases) {
        vxdriver::resetDriverForTesting();
        storage_ = std::make_shared<asp::MemoryStorage>();
        if (c.stored) storage_->write("box acquired", *c.stored);
        load();
        EXPECT_EQ(c.acquired ? 1u : 0u, get<UInt32>(2, kAudioBoxPropertyAcquired)) << c.what;
        UInt32 size = 99;
        ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyDataSize(1, address(kAudioPlugInPropertyDeviceList), size));
        // The list is an array of 4-byte object ids: one id while the box is acquired, none
        // otherwise.
        EXPECT_EQ(c.acquired ? 4u : 0u, size) << c.what;
    }
}

TEST_F(EntryTest, InitializeStartsAt44100WhateverTheRateWas) {
    load();
    {
        std::lock_guard lock(vxdriver::stateMutex);
        vxdriver::deviceFormat.mSampleRate = 96000.0;
    }
    ASSERT_EQ(kAudioHardwareNoError, host_->initialize());
    EXPECT_EQ(44100.0, get<Float64>(3, kAudioDevicePropertyNominalSampleRate));
}

TEST_F(EntryTest, FactoryAnswersOnlyThePlugInTypeButAlwaysSetsUpTheLink) {
    vxcf::Ref<CFUUIDRef> other(CFUUIDCreateFromUUIDBytes(kAudioServerPlugInDriverInterfaceUUID));
    EXPECT_EQ(nullptr, Voxtrel_Create(nullptr, other.get()));
    EXPECT_EQ(nullptr, Voxtrel_Create(nullptr, nullptr));
    // Both calls so far returned null, yet the link is there, so its setup does not depend on the
    // type asked for.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "voxtrel" / "com.apple.coreaudiod.vx.driver.get"));
    EXPECT_TRUE(logged("set up VXMessagePortRecieve "));

    vxcf::Ref<CFUUIDRef> type(CFUUIDCreateFromUUIDBytes(kAudioServerPlugInTypeUUID));
    void* first = Voxtrel_Create(nullptr, type.get());
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(first, Voxtrel_Create(nullptr, type.get())) << "one driver for the process";
    int receivers = 0;
    // rfind from position 0 matches only at the start of a line, and its bool adds 0 or 1. Four
    // factory calls, two refused and two answered, must share one receiver.
    for (const std::string& line : logLines()) receivers += line.rfind("set up VXMessagePortRecieve", 0) == 0;
    EXPECT_EQ(1, receivers) << "the receiver is made once";
}

}  // namespace
