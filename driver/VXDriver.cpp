// The plug-in's entry points: factory, interface table, reference counting, initialisation,
// clients, IO and configuration changes. The property tables are in VXDriverProperties.cpp.
#include "driver/VXDriver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/DriverState.h"
#include "driver/EngineLink.h"
#include "driver/WorkQueue.h"
#include "platform/mach/HostTime.h"

namespace vxdriver {
namespace {

constinit VXCFString defaultBoxName = vxcf::constantString("Voxtrel Box");
// Storage key that Initialize reads the box state under. Its text is what the host looks up, so
// changing it orphans a value already stored.
constinit VXCFString boxAcquiredKey = vxcf::constantString("box acquired");
// Initialize reads the channel count under this key and a channel-count change writes it, so both
// ends must use the same text.
constinit VXCFString channelsKey = vxcf::constantString("channels");

// Interleaved stereo: 2 channels of 4-byte floats make 8 bytes a frame, and with one frame per
// packet the packet is 8 bytes too.
constexpr AudioStreamBasicDescription kInitialFormat{
    44100.0, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 8, 1, 8, 2, 32, 0};

}  // namespace

CFStringRef const kDefaultBoxName = &defaultBoxName;
CFStringRef const kBoxAcquiredKey = &boxAcquiredKey;

// Null until Initialize. Code that calls the host later copies this pointer under stateMutex
// first.
AudioServerPlugInHostRef hostInterface = nullptr;
UInt32 refCount = 0;
bool boxAcquired = true;
// Either the constant default or a reference this variable owns; the reset releases it only in the
// second case, so a new name must be stored with a reference of its own.
CFStringRef boxName = &defaultBoxName;
AudioStreamBasicDescription deviceFormat = kInitialFormat;
UInt32 layoutTag = kAudioChannelLayoutTag_Stereo;
// Host clock ticks in one frame at the nominal rate, 0 until Initialize. A running clock does not
// read it: StartIO copies it to clockTicksPerFrame.
Float64 hostTicksPerFrame = 0;
bool inputStreamActive = true;
bool outputStreamActive = true;
Float32 outputVolumeGain = 1.0f;
// Atomic because the IO path reads it while holding ioMutex, not stateMutex.
std::atomic<bool> outputMuted{false};
UInt32 inputDataSourceItem = 0;
UInt32 outputDataSourceItem = 0;
SInt32 engineLatency = 0;
// StartIO calls not yet matched by StopIO. The step from 0 to 1 installs a ring and restarts the
// clock; the step from 1 to 0 takes the ring away.
UInt64 ioRunningCount = 0;
// Changed under stateMutex but read in writeMix without it, hence atomic; the same goes for
// engineClientID.
std::atomic<SInt32> engineClientCount{0};
// 0 stands for no engine client, and writeMix tests for that value before it asks for the engine.
std::atomic<UInt32> engineClientID{0};
SInt32 appClientCount = 0;

// Whole ring lengths counted since anchorHostTime. This, the anchor, clockTicksPerFrame, the ring
// and the idle countdown are guarded by ioMutex.
UInt64 zeroTimeStampCount = 0;
UInt64 anchorHostTime = 0;
Float64 clockTicksPerFrame = 0;
IORing& ringBuffer = *new IORing;  // never destroyed: a host's IO thread may outlive exit handlers
// Engine reads left before the engine is let go. A write by another client sets it back to 100,
// and each engine read takes one off.
SInt32 engineIdleCountdown = 0;
// A copy of deviceFormat.mChannelsPerFrame for the IO path, which must not take stateMutex. Update
// it wherever the format's channel count changes.
std::atomic<UInt32> ioChannelCount{2};

// Guards the object state and the client and IO counts. Where both mutexes are held, this one is
// taken first and ioMutex second; the opposite order could deadlock against StartIO or StopIO.
std::mutex stateMutex;
// Taken by the IO thread in each write, read and time stamp, so hold it briefly: allocate and free
// rings outside it.
std::mutex ioMutex;

const Float64 kAvailableSampleRates[6] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

}  // namespace vxdriver

using namespace vxdriver;

// ---- The interface table ----

static HRESULT Voxtrel_QueryInterface(void* driver, REFIID uuid, LPVOID* outInterface);
static ULONG Voxtrel_AddRef(void* driver);
static ULONG Voxtrel_Release(void* driver);
static OSStatus Voxtrel_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
static OSStatus Voxtrel_CreateDevice(AudioServerPlugInDriverRef driver, CFTypeRef description,
                                     const AudioServerPlugInClientInfo* clientInfo, AudioObjectID* outDeviceID);
static OSStatus Voxtrel_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID deviceID);
static OSStatus Voxtrel_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                        const AudioServerPlugInClientInfo* clientInfo);
static OSStatus Voxtrel_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                           const AudioServerPlugInClientInfo* clientInfo);
static OSStatus Voxtrel_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                         UInt64 changeAction, void* changeInfo);
static OSStatus Voxtrel_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                       UInt64 changeAction, void* changeInfo);
static OSStatus Voxtrel_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID);
static OSStatus Voxtrel_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID);
static OSStatus Voxtrel_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                         Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
static OSStatus Voxtrel_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                          UInt32 operationID, Boolean* outWillDo, Boolean* outWillDoInPlace);
static OSStatus Voxtrel_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                         UInt32 operationID, UInt32 ioBufferFrameSize,
                                         const AudioServerPlugInIOCycleInfo* cycleInfo);
static OSStatus Voxtrel_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                      AudioObjectID streamID, UInt32 clientID, UInt32 operationID,
                                      UInt32 ioBufferFrameSize, const AudioServerPlugInIOCycleInfo* cycleInfo,
                                      void* ioMainBuffer, void* ioSecondaryBuffer);
static OSStatus Voxtrel_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                       UInt32 operationID, UInt32 ioBufferFrameSize,
                                       const AudioServerPlugInIOCycleInfo* cycleInfo);

// The entries are positional and must follow the member order of AudioServerPlugInDriverInterface.
// The first is the reserved slot that COM-style interfaces begin with.
static AudioServerPlugInDriverInterface driverInterface = {
    nullptr,
    Voxtrel_QueryInterface,
    Voxtrel_AddRef,
    Voxtrel_Release,
    Voxtrel_Initialize,
    Voxtrel_CreateDevice,
    Voxtrel_DestroyDevice,
    Voxtrel_AddDeviceClient,
    Voxtrel_RemoveDeviceClient,
    Voxtrel_PerformDeviceConfigurationChange,
    Voxtrel_AbortDeviceConfigurationChange,
    Voxtrel_HasProperty,
    Voxtrel_IsPropertySettable,
    Voxtrel_GetPropertyDataSize,
    Voxtrel_GetPropertyData,
    Voxtrel_SetPropertyData,
    Voxtrel_StartIO,
    Voxtrel_StopIO,
    Voxtrel_GetZeroTimeStamp,
    Voxtrel_WillDoIOOperation,
    Voxtrel_BeginIOOperation,
    Voxtrel_DoIOOperation,
    Voxtrel_EndIOOperation,
};
// The host's driver reference is a pointer to a pointer to the table, so this variable's address
// is the driver's identity. It must stay the one instance, since isThisDriver compares addresses.
static AudioServerPlugInDriverInterface* driverInterfacePointer = &driverInterface;
static const AudioServerPlugInDriverRef driverRef = &driverInterfacePointer;

// ---- Shared helpers ----

namespace vxdriver {

bool isThisDriver(const void* driver) { return driver == driverRef; }

// Covers 1 to 8 channels, the range isAcceptedFormat allows; 0 or 9 gives the unknown tag.
UInt32 layoutTagForChannels(UInt32 channels) {
    switch (channels) {
        case 1: return kAudioChannelLayoutTag_Mono;
        case 2: return kAudioChannelLayoutTag_Stereo;
        case 3: return kAudioChannelLayoutTag_MPEG_3_0_A;
        case 4: return kAudioChannelLayoutTag_Quadraphonic;
        case 5: return kAudioChannelLayoutTag_Pentagonal;
        case 6: return kAudioChannelLayoutTag_AudioUnit_6_0;
        case 7: return kAudioChannelLayoutTag_AudioUnit_7_0;
        case 8: return kAudioChannelLayoutTag_AudioUnit_8_0;
        default: return kAudioChannelLayoutTag_Unknown;
    }
}

bool isAvailableSampleRate(Float64 rate) {
    // Exact comparison works because the listed rates are whole numbers that a double holds
    // exactly; 44100.5 is turned down, not rounded, and so is NaN.
    for (Float64 available : kAvailableSampleRates)
        if (rate == available) return true;
    return false;
}

// The flags must match exactly, so an extra flag such as non-interleaved is turned down. The byte
// counts must agree with the channels: 6 channels need 24 bytes per frame and per packet, and 20
// or 32 fail.
bool isAcceptedFormat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM && f.mFormatFlags == (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked) &&
           f.mBitsPerChannel == 32 && f.mFramesPerPacket == 1 && f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= 8 &&
           f.mBytesPerPacket == 4 * f.mChannelsPerFrame && f.mBytesPerFrame == f.mBytesPerPacket &&
           isAvailableSampleRate(f.mSampleRate);
}

// Returns at once; the queued block captures action and format by value, so the caller's format
// may go away. The state is not touched here: it changes when the host calls Perform back with the
// same action and the copied format.
void requestConfigurationChange(UInt64 action, const AudioStreamBasicDescription& format) {
    WorkQueue::global().async([action, format] {
        AudioServerPlugInHostRef host;
        {
            // The lock covers just the pointer copy. The host may answer the request by calling
            // Perform, which locks stateMutex itself, and a std::mutex cannot be locked twice by
            // one thread.
            std::lock_guard lock(stateMutex);
            host = hostInterface;
        }
        // Must come from malloc, because Perform and Abort hand it to free. Once the host accepts
        // the request, the block belongs to whichever of those two calls follows.
        auto* info = static_cast<AudioStreamBasicDescription*>(std::malloc(sizeof(AudioStreamBasicDescription)));
        // Out of memory drops the request silently and the device keeps its present format.
        if (!info) return;
        *info = format;
        // A host that turns the request down never calls Perform or Abort with it.
        if (!host || host->RequestDeviceConfigurationChange(host, kObjectDevice, action, info) != kAudioHardwareNoError)
            std::free(info);
    });
}

// Does nothing without a host or its callback. The address array lives just for the duration of
// the call, as an initializer_list does.
void notifyPropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object,
                             std::initializer_list<AudioObjectPropertyAddress> addresses) {
    if (host && host->PropertiesChanged)
        host->PropertiesChanged(host, object, static_cast<UInt32>(addresses.size()), addresses.begin());
}

}  // namespace vxdriver

// ---- Factory, interface and reference counting ----

extern "C" void* Voxtrel_Create(CFAllocatorRef, CFUUIDRef requestedTypeUUID) {
    // Runs on each factory call, before the requested type is looked at, so a request for another
    // type also reaches it.
    setupPortRecieve();
    // The type ID is checked before the bytes are taken, so an object that is not a UUID gives
    // null instead of being read as one.
    if (requestedTypeUUID && CFGetTypeID(requestedTypeUUID) == kCFTypeIDUUID &&
        CFUUIDBytesEqual(CFUUIDGetUUIDBytes(requestedTypeUUID), kAudioServerPlugInTypeUUID))
        return driverRef;
    return nullptr;
}

// Stops at the maximum: wrapping to 0 would make a heavily referenced driver look unreferenced.
static UInt32 saturatingIncrement(UInt32 count) {
    return count == std::numeric_limits<UInt32>::max() ? count : count + 1;
}

static HRESULT Voxtrel_QueryInterface(void* driver, REFIID uuid, LPVOID* outInterface) {
    if (!isThisDriver(driver)) return kAudioHardwareBadObjectError;
    if (!outInterface) return kAudioHardwareIllegalOperationError;
    // Both UUIDs lead to the same table, since the driver interface begins with the IUnknown
    // methods. For other UUIDs the out pointer is left untouched.
    if (!CFUUIDBytesEqual(uuid, IUnknownUUID) && !CFUUIDBytesEqual(uuid, kAudioServerPlugInDriverInterfaceUUID))
        return E_NOINTERFACE;
    {
        std::lock_guard lock(stateMutex);
        // A successful query hands the caller a reference, to be given back through Release.
        refCount = saturatingIncrement(refCount);
    }
    *outInterface = driverRef;
    return S_OK;
}

static ULONG Voxtrel_AddRef(void* driver) {
    // The return type is a count, so a wrong driver pointer yields the error code cast to ULONG.
    if (!isThisDriver(driver)) return static_cast<ULONG>(kAudioHardwareBadObjectError);
    std::lock_guard lock(stateMutex);
    refCount = saturatingIncrement(refCount);
    return refCount;
}

static ULONG Voxtrel_Release(void* driver) {
    if (!isThisDriver(driver)) return static_cast<ULONG>(kAudioHardwareBadObjectError);
    std::lock_guard lock(stateMutex);
    // Reaching 0 frees nothing, because the driver is static data. The test keeps a surplus
    // Release from wrapping the unsigned count.
    if (refCount > 0) --refCount;
    return refCount;
}

// ---- Initialisation ----

static OSStatus Voxtrel_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host) {
    if (!isThisDriver(driver)) return kAudioHardwareBadObjectError;
    if (!host) return kAudioHardwareIllegalOperationError;

    // Storage is read before the state is locked: host calls never run under our lock here.
    CFPropertyListRef storedAcquired = nullptr;
    CFPropertyListRef storedChannels = nullptr;
    // A failed read counts as nothing stored, whatever the call left in the out pointer.
    if (host->CopyFromStorage(host, &boxAcquiredKey, &storedAcquired) != kAudioHardwareNoError) storedAcquired = nullptr;
    if (host->CopyFromStorage(host, &channelsKey, &storedChannels) != kAudioHardwareNoError) storedChannels = nullptr;
    // Declared before the lock, so the stored values are let go after stateMutex is unlocked.
    vxcf::Ref<CFPropertyListRef> acquiredRef(storedAcquired), channelsRef(storedChannels);

    std::lock_guard lock(stateMutex);
    hostInterface = host;
    if (CFGetTypeID(storedAcquired) == kCFTypeIDBoolean)
        boxAcquired = CFBooleanGetValue(static_cast<CFBooleanRef>(storedAcquired));
    else if (CFGetTypeID(storedAcquired) == kCFTypeIDNumber) {
        double value = 0;
        CFNumberGetFloat64(static_cast<CFNumberRef>(storedAcquired), &value);
        boxAcquired = value != 0;
    }
    // The rate is not restored from storage: each initialisation begins at 44100, and
    // hostTicksPerFrame below is computed from it.
    deviceFormat.mSampleRate = 44100.0;

    // With nothing stored, the current count goes through the same limits as a stored one.
    SInt32 channels = static_cast<SInt32>(deviceFormat.mChannelsPerFrame);
    if (storedChannels) {
        // Preset for a stored value that is not a number: it gives stereo.
        channels = 2;
        if (CFGetTypeID(storedChannels) == kCFTypeIDNumber)
            CFNumberGetSInt32(static_cast<CFNumberRef>(storedChannels), &channels);
    }
    // Brings the count into 2 to 6: 8 becomes 6, 0 and 1 become 2, and a negative number becomes
    // 6, just as it would in Perform, where the count is unsigned and a negative one reads as
    // huge.
    if (channels >= 7 || channels < 0)
        channels = 6;
    else if (channels <= 1)
        channels = 2;
    deviceFormat.mChannelsPerFrame = static_cast<UInt32>(channels);
    // Must move together with the channel count or isAcceptedFormat would reject the device's own
    // format; 6 channels give 24 bytes.
    deviceFormat.mBytesPerPacket = deviceFormat.mBytesPerFrame = 4 * static_cast<UInt32>(channels);
    layoutTag = layoutTagForChannels(static_cast<UInt32>(channels));
    ioChannelCount.store(static_cast<UInt32>(channels));

    // A tick lasts numer/denom nanoseconds, so a second has denom * 1e9 / numer ticks, divided
    // here by the rate. With a 125/3 timebase that is 24,000,000 ticks a second, or about 544.22
    // per frame at 44100.
    const mach::TimebaseInfo timebase = mach::timebase();
    hostTicksPerFrame = timebase.denom * 1'000'000'000.0 / (timebase.numer * deviceFormat.mSampleRate);
    return kAudioHardwareNoError;
}

static OSStatus Voxtrel_CreateDevice(AudioServerPlugInDriverRef driver, CFTypeRef, const AudioServerPlugInClientInfo*,
                                     AudioObjectID*) {
    // The one device is fixed, so creating and destroying are unsupported; a wrong driver pointer
    // is reported first.
    return isThisDriver(driver) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
}

static OSStatus Voxtrel_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID) {
    return isThisDriver(driver) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
}

// ---- Clients ----

static bool isDeviceCall(AudioServerPlugInDriverRef driver, AudioObjectID deviceID) {
    // The device entry points below start with this test, so a call for another object, such as a
    // stream ID, ends as a bad object.
    return isThisDriver(driver) && deviceID == kObjectDevice;
}

static OSStatus Voxtrel_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                        const AudioServerPlugInClientInfo* clientInfo) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    if (!clientInfo) return kAudioHardwareIllegalOperationError;
    std::lock_guard lock(stateMutex);
    // Bundle IDs are compared without regard to case. Clients that are neither the engine nor the
    // application are accepted but not counted.
    if (CFStringEqualIgnoringCase(clientInfo->mBundleID, kEngineBundleID)) {
        engineClientCount.fetch_add(1);
        // With several engine clients the latest one's ID is kept, and the IO path treats that
        // single ID as the engine.
        engineClientID.store(clientInfo->mClientID);
    } else if (CFStringEqualIgnoringCase(clientInfo->mBundleID, kApplicationBundleID)) {
        ++appClientCount;
    }
    return kAudioHardwareNoError;
}

static OSStatus Voxtrel_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                           const AudioServerPlugInClientInfo* clientInfo) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    if (!clientInfo) return kAudioHardwareIllegalOperationError;
    std::lock_guard lock(stateMutex);
    if (CFStringEqualIgnoringCase(clientInfo->mBundleID, kEngineBundleID)) {
        // fetch_sub returns the count from before, so the subtraction gives the new one: a count
        // of 1 yields 0, and the ID is cleared with the last engine client.
        if (engineClientCount.fetch_sub(1) - 1 == 0) engineClientID.store(0);
        // Any engine client leaving stops the engine; the next foreign write runs it again.
        updateEngineShouldRun(false, false);
    } else if (CFStringEqualIgnoringCase(clientInfo->mBundleID, kApplicationBundleID)) {
        --appClientCount;
    }
    return kAudioHardwareNoError;
}

// ---- Configuration changes ----

static OSStatus Voxtrel_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                         UInt64 changeAction, void* changeInfo) {
    if (!isDeviceCall(driver, deviceID) ||
        (changeAction != kChangeActionFormat && changeAction != kChangeActionChannelCount))
        return kAudioHardwareBadObjectError;
    if (!changeInfo) return kAudioHardwareIllegalOperationError;
    // Copied out so the block can be freed before any later return; from here on only the local
    // copy is used.
    AudioStreamBasicDescription format;
    std::memcpy(&format, changeInfo, sizeof format);
    std::free(changeInfo);

    AudioServerPlugInHostRef host;
    // Stays 0 for a format change, which therefore writes nothing to storage.
    UInt32 storedChannels = 0;
    {
        std::lock_guard lock(stateMutex);
        host = hostInterface;
        if (changeAction == kChangeActionChannelCount) {
            // This action takes nothing but the channel count from the request; the device keeps
            // its rate. A request for 8 is held to 6, with 24 bytes per frame, and 1 becomes 2.
            const UInt32 channels = format.mChannelsPerFrame < 2 ? 2 : (format.mChannelsPerFrame > 6 ? 6 : format.mChannelsPerFrame);
            deviceFormat.mChannelsPerFrame = channels;
            deviceFormat.mBytesPerPacket = deviceFormat.mBytesPerFrame = 4 * channels;
            layoutTag = layoutTagForChannels(channels);
            storedChannels = channels;
        } else {
            // The rate feeds the clock: only a listed rate may get there.
            if (!isAcceptedFormat(format)) return kAudioHardwareIllegalOperationError;
            deviceFormat = format;
            layoutTag = layoutTagForChannels(format.mChannelsPerFrame);
            // The new rate reaches the clock at the next StartIO that starts from zero; a clock
            // already running keeps the ticks it copied.
            const mach::TimebaseInfo timebase = mach::timebase();
            hostTicksPerFrame = timebase.denom * 1'000'000'000.0 / (timebase.numer * format.mSampleRate);
        }
        // Sizes the silence written when there is no ring. A ring that exists goes by the channel
        // count it was made with.
        ioChannelCount.store(deviceFormat.mChannelsPerFrame);
        if (storedChannels && host) {
            vxcf::Ref<CFNumberRef> number(CFNumberCreateSInt32(static_cast<SInt32>(storedChannels)));
            // If the number could not be made, the new count still applies and is just not stored.
            if (number) host->WriteToStorage(host, &channelsKey, number.get());
        }
    }
    return kAudioHardwareNoError;
}

static OSStatus Voxtrel_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                       UInt64, void* changeInfo) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    // Abort ends the request's ownership of the block without touching the state, whatever the
    // action; free accepts null.
    std::free(changeInfo);
    return kAudioHardwareNoError;
}

// ---- IO ----

static OSStatus Voxtrel_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    {
        std::lock_guard lock(stateMutex);
        // Checked first, since wrapping to 0 would make a running device look stopped.
        if (ioRunningCount == std::numeric_limits<UInt64>::max()) return kAudioHardwareIllegalOperationError;
        if (ioRunningCount > 0) {
            // Later clients share the ring and clock already running; resetting them would break
            // the time line of the others.
            ++ioRunningCount;
        } else {
            // Allocated before ioMutex is taken, so the IO thread never waits for it. On failure
            // the count is still 0, and the next StartIO tries again.
            std::optional<IORing> ring = IORing::make(deviceFormat.mChannelsPerFrame);
            if (!ring) return kAudioHardwareUnspecifiedError;
            {
                std::lock_guard ioLock(ioMutex);
                // Ring and clock change under one ioMutex hold, so a time stamp or IO call sees
                // either the old pair or the new one. The old ring ends up in the local.
                std::swap(ringBuffer, *ring);
                zeroTimeStampCount = 0;
                anchorHostTime = mach::absoluteTime();
                clockTicksPerFrame = hostTicksPerFrame;
            }
            ioRunningCount = 1;
        }  // a ring left by a host that skipped StopIO is freed here, outside ioMutex
    }
    // Done after stateMutex is released. The engine starting its own IO does not ask for itself to
    // run.
    if (clientID != engineClientID.load()) updateEngineShouldRun(true, true);
    return kAudioHardwareNoError;
}

static OSStatus Voxtrel_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    // Declared before the locks, so it is destroyed after both are released and the samples are
    // freed without holding up the IO thread.
    IORing retired;
    std::lock_guard lock(stateMutex);
    if (ioRunningCount == 0) return kAudioHardwareIllegalOperationError;
    // The ring goes with the last client. Later IO calls find none and produce silence.
    if (--ioRunningCount == 0) {
        std::lock_guard ioLock(ioMutex);
        std::swap(ringBuffer, retired);
    }
    return kAudioHardwareNoError;
}

static OSStatus Voxtrel_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32,
                                         Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    if (!outSampleTime || !outHostTime || !outSeed) return kAudioHardwareIllegalOperationError;
    const UInt64 now = mach::absoluteTime();
    std::lock_guard lock(ioMutex);
    // Host ticks in one ring length: 16384 frames at 44100 last about 0.3715 seconds.
    const Float64 period = clockTicksPerFrame * kRingFrames;
    // Moves on by at most one period per call, so after a gap of three periods it takes three
    // calls to catch up. The host time is computed from the anchor each time, so rounding does not
    // add up: counts 0, 1 and 2 give sample times 0, 16384 and 32768.
    if (static_cast<Float64>(now) >= static_cast<Float64>(anchorHostTime) + (zeroTimeStampCount + 1) * period)
        ++zeroTimeStampCount;
    *outSampleTime = static_cast<Float64>(zeroTimeStampCount * kRingFrames);
    *outHostTime = anchorHostTime + static_cast<UInt64>(zeroTimeStampCount * period);
    *outSeed = 1;
    return kAudioHardwareNoError;
}

// Only mixing and input reading are claimed. Both work in the main buffer, which is why
// DoIOOperation ignores the secondary one.
static OSStatus Voxtrel_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32,
                                          UInt32 operationID, Boolean* outWillDo, Boolean* outWillDoInPlace) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    if (!outWillDo || !outWillDoInPlace) return kAudioHardwareIllegalOperationError;
    *outWillDo = operationID == kAudioServerPlugInIOOperationWriteMix ||
                 operationID == kAudioServerPlugInIOOperationReadInput;
    *outWillDoInPlace = true;
    return kAudioHardwareNoError;
}

static OSStatus Voxtrel_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32, UInt32,
                                         UInt32, const AudioServerPlugInIOCycleInfo*) {
    return isDeviceCall(driver, deviceID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

static OSStatus Voxtrel_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32, UInt32,
                                       UInt32, const AudioServerPlugInIOCycleInfo*) {
    return isDeviceCall(driver, deviceID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

// The IO path: no allocation, no logging, no waiting; the engine link only queues a message.
static void writeMix(UInt32 clientID, UInt32 frames, const AudioServerPlugInIOCycleInfo& cycle, float* buffer) {
    const UInt32 engine = engineClientID.load(std::memory_order_relaxed);
    std::lock_guard lock(ioMutex);
    // Only a write by someone other than a present engine counts as playing; the engine's own
    // writes must not keep it running.
    if (clientID != engine && engine != 0) {
        // Rearmed on each such write, so the countdown in readInput runs down only once players
        // stop writing.
        engineIdleCountdown = 100;
        updateEngineShouldRun(engineClientCount.load(std::memory_order_relaxed) != 0, false);
    }
    // The ring can be missing when no IO is running. The buffer is then cleared in full: 512
    // stereo frames are 512 * 2 * 4 = 4096 bytes.
    if (ringBuffer.exists())
        ringBuffer.writeMix(buffer, frames, sampleTimeToFrame(cycle.mOutputTime.mSampleTime),
                            outputMuted.load(std::memory_order_relaxed));
    else
        std::memset(buffer, 0, static_cast<std::size_t>(frames) * ioChannelCount.load(std::memory_order_relaxed) * sizeof(float));
}

static void readInput(UInt32 clientID, UInt32 frames, const AudioServerPlugInIOCycleInfo& cycle, float* buffer) {
    std::lock_guard lock(ioMutex);
    if (clientID == engineClientID.load(std::memory_order_relaxed)) {
        // The value before the decrement decides. After a last foreign write sets 100, 99 engine
        // reads see 100 down to 2 and ask for running; the 100th sees 1 and asks for a stop, as do
        // later reads at 0.
        const SInt32 remaining = engineIdleCountdown;
        if (engineIdleCountdown > 0) --engineIdleCountdown;
        updateEngineShouldRun(remaining > 1, false);
    }
    // Taking frames out clears them in the ring, so a second reader at the same sample time gets
    // silence.
    if (ringBuffer.exists())
        ringBuffer.readInput(buffer, frames, sampleTimeToFrame(cycle.mInputTime.mSampleTime),
                             outputMuted.load(std::memory_order_relaxed));
    else
        std::memset(buffer, 0, static_cast<std::size_t>(frames) * ioChannelCount.load(std::memory_order_relaxed) * sizeof(float));
}

static OSStatus Voxtrel_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                      AudioObjectID streamID, UInt32 clientID, UInt32 operationID,
                                      UInt32 ioBufferFrameSize, const AudioServerPlugInIOCycleInfo* cycleInfo,
                                      void* ioMainBuffer, void*) {
    if (!isDeviceCall(driver, deviceID)) return kAudioHardwareBadObjectError;
    // Either stream ID passes: the operation, not the stream, picks the direction.
    if (streamID != kObjectInputStream && streamID != kObjectOutputStream) return kAudioHardwareBadObjectError;
    const bool write = operationID == kAudioServerPlugInIOOperationWriteMix;
    // Other operations succeed without touching the buffers, before the pointers are checked.
    if (!write && operationID != kAudioServerPlugInIOOperationReadInput) return kAudioHardwareNoError;
    if (!cycleInfo || !ioMainBuffer) return kAudioHardwareIllegalOperationError;
    if (write)
        writeMix(clientID, ioBufferFrameSize, *cycleInfo, static_cast<float*>(ioMainBuffer));
    else
        readInput(clientID, ioBufferFrameSize, *cycleInfo, static_cast<float*>(ioMainBuffer));
    return kAudioHardwareNoError;
}

// ---- Test seam ----

namespace vxdriver {

void resetDriverForTesting() {
    // The engine link and the queue are dealt with before stateMutex is taken, because queued
    // configuration requests lock it themselves.
    resetEngineLinkForTesting();
    WorkQueue::global().cancelAllForTesting();
    // Takes the old ring and, being declared before the locks, frees it after they are released.
    IORing retired;
    std::lock_guard lock(stateMutex);
    hostInterface = nullptr;
    refCount = 0;
    boxAcquired = true;
    // The default name is a static constant and is not released; any other name holds a reference
    // that ends here.
    if (boxName != kDefaultBoxName) CFRelease(boxName);
    boxName = kDefaultBoxName;
    deviceFormat = kInitialFormat;
    layoutTag = kAudioChannelLayoutTag_Stereo;
    hostTicksPerFrame = 0;
    inputStreamActive = outputStreamActive = true;
    outputVolumeGain = 1.0f;
    outputMuted.store(false);
    inputDataSourceItem = outputDataSourceItem = 0;
    engineLatency = 0;
    ioRunningCount = 0;
    engineClientCount.store(0);
    engineClientID.store(0);
    appClientCount = 0;
    // Second in the lock order, as in StartIO and StopIO; the ring and clock below need it.
    std::lock_guard ioLock(ioMutex);
    std::swap(ringBuffer, retired);
    zeroTimeStampCount = anchorHostTime = 0;
    clockTicksPerFrame = 0;
    engineIdleCountdown = 0;
    ioChannelCount.store(2);
}

}  // namespace vxdriver
