// The plug-in's state, shared by the entry points (VXDriver.cpp) and the property tables
// (VXDriverProperties.cpp). One instance for the life of the process.
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>

#include "driver/IORing.h"
#include "driver/VXDriver.h"

namespace vxdriver {

// Guarded by stateMutex; the atomics are also read on the IO path without it.
extern AudioServerPlugInHostRef hostInterface;
extern UInt32 refCount;
extern bool boxAcquired;
extern CFStringRef boxName;  // retained unless it is the constant default
extern AudioStreamBasicDescription deviceFormat;
extern UInt32 layoutTag;
extern Float64 hostTicksPerFrame;
extern bool inputStreamActive;
extern bool outputStreamActive;
extern Float32 outputVolumeGain;
extern std::atomic<bool> outputMuted;
extern UInt32 inputDataSourceItem;
extern UInt32 outputDataSourceItem;
extern SInt32 engineLatency;
extern UInt64 ioRunningCount;
extern std::atomic<SInt32> engineClientCount;
extern std::atomic<UInt32> engineClientID;
extern SInt32 appClientCount;

// Guarded by ioMutex. The ring, the clock and its rate are made and reset under both locks
// (stateMutex first).
extern UInt64 zeroTimeStampCount;
extern UInt64 anchorHostTime;
extern Float64 clockTicksPerFrame;
extern IORing& ringBuffer;
extern SInt32 engineIdleCountdown;
// The device's channel count, for IO calls that come while there is no ring.
extern std::atomic<UInt32> ioChannelCount;

extern std::mutex stateMutex;
extern std::mutex ioMutex;

extern CFStringRef const kDefaultBoxName;
extern CFStringRef const kBoxAcquiredKey;  // host storage, a Boolean

bool isThisDriver(const void* driver);
UInt32 layoutTagForChannels(UInt32 channels);
// The formats the streams take: float, packed, 32-bit, 1..8 channels, a listed rate.
bool isAcceptedFormat(const AudioStreamBasicDescription& format);
bool isAvailableSampleRate(Float64 rate);
extern const Float64 kAvailableSampleRates[6];
// Asks the host, from the work queue, to perform a change with a copy of the format.
void requestConfigurationChange(UInt64 action, const AudioStreamBasicDescription& format);
// Tells the host that properties of an object changed. Never under stateMutex.
void notifyPropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object,
                             std::initializer_list<AudioObjectPropertyAddress> addresses);

}  // namespace vxdriver

// The property entries of the driver table (VXDriverProperties.cpp).
Boolean Voxtrel_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                            const AudioObjectPropertyAddress* address);
OSStatus Voxtrel_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                    const AudioObjectPropertyAddress* address, Boolean* outIsSettable);
OSStatus Voxtrel_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                     const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                     const void* qualifierData, UInt32* outDataSize);
OSStatus Voxtrel_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                 const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                 const void* qualifierData, UInt32 dataSize, UInt32* outDataSize, void* outData);
OSStatus Voxtrel_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                 const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                 const void* qualifierData, UInt32 dataSize, const void* data);
