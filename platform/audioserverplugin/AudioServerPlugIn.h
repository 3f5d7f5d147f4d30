/* Our audio-server plug-in interface: the types and constants of the audio object model as the
 * plug-in and its host exchange them, the driver table a plug-in exports (COM style: a pointer to
 * a pointer to the table) and the host table the plug-in calls back through. C-compatible; the
 * layouts are checked below because a host and a plug-in are built separately. */
#ifndef VX_PLATFORM_AUDIOSERVERPLUGIN_AUDIOSERVERPLUGIN_H
#define VX_PLATFORM_AUDIOSERVERPLUGIN_AUDIOSERVERPLUGIN_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "platform/audioserverplugin/CFLite.h"

#ifdef __cplusplus
extern "C" {
// C++ and C spell the compile-time check differently; the macro lets one set of layout checks
// serve both.
#define VX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define VX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

// The widths are fixed through stdint.h, so UInt32 and ULONG stay 32 bits where a plain unsigned
// long has 64.
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef SInt32 OSStatus;
typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
// An interface id is passed by value, all 16 bytes of it, not by pointer. Both sides must declare
// it so, or the arguments after it are read from the wrong place.
typedef CFUUIDBytes REFIID;

// These are all names for the same integer type, so the compiler does not notice an object id
// given where a class or scope is wanted.
typedef UInt32 AudioObjectID;
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

/* A four-character code packed big-endian, as the codes read: 'bcls' = 0x62636C73. */
#define VX_FOURCC(a, b, c, d) \
    ((UInt32)(UInt8)(a) << 24 | (UInt32)(UInt8)(b) << 16 | (UInt32)(UInt8)(c) << 8 | (UInt32)(UInt8)(d))

/* ---- Results ---- */
enum {
    // Zero is success. The other codes are ASCII letters, so they read as text in a hex dump
    // ('who?' is 0x77686F3F) and stay positive in the signed OSStatus.
    kAudioHardwareNoError = 0,
    kAudioHardwareBadObjectError = VX_FOURCC('!', 'o', 'b', 'j'),
    kAudioHardwareIllegalOperationError = VX_FOURCC('n', 'o', 'p', 'e'),
    kAudioHardwareUnknownPropertyError = VX_FOURCC('w', 'h', 'o', '?'),
    kAudioHardwareBadPropertySizeError = VX_FOURCC('!', 's', 'i', 'z'),
    kAudioDeviceUnsupportedFormatError = VX_FOURCC('!', 'd', 'a', 't'),
    kAudioHardwareUnsupportedOperationError = VX_FOURCC('u', 'n', 'o', 'p'),
    kAudioHardwareUnspecifiedError = VX_FOURCC('w', 'h', 'a', 't')
};
#define S_OK ((HRESULT)0)
// The top bit is set, so as a signed HRESULT this is negative (-2147483644), and a test for values
// below zero sees a failure.
#define E_NOINTERFACE ((HRESULT)0x80000004)

/* ---- Objects, scopes, elements ---- */
enum {
    // 0 names no object and 1 the plug-in itself, so the ids a plug-in gives its boxes, devices,
    // streams and controls must differ from both.
    kAudioObjectUnknown = 0,
    kAudioObjectPlugInObject = 1,
    kAudioObjectPropertyScopeGlobal = VX_FOURCC('g', 'l', 'o', 'b'),
    kAudioObjectPropertyScopeInput = VX_FOURCC('i', 'n', 'p', 't'),
    kAudioObjectPropertyScopeOutput = VX_FOURCC('o', 'u', 't', 'p'),
    // Element 0 means the object as a whole; in the audio object model the channels are elements
    // from 1 up.
    kAudioObjectPropertyElementMain = 0
};

/* ---- Classes ---- */
enum {
    kAudioObjectClassID = VX_FOURCC('a', 'o', 'b', 'j'),
    kAudioPlugInClassID = VX_FOURCC('a', 'p', 'l', 'g'),
    kAudioBoxClassID = VX_FOURCC('a', 'b', 'o', 'x'),
    kAudioDeviceClassID = VX_FOURCC('a', 'd', 'e', 'v'),
    kAudioStreamClassID = VX_FOURCC('a', 's', 't', 'r'),
    // The control classes come in pairs, general then concrete: level and volume, boolean and
    // mute, selector and data source. A control reports the concrete one as its class and the
    // general one as its base class.
    kAudioLevelControlClassID = VX_FOURCC('l', 'e', 'v', 'l'),
    kAudioVolumeControlClassID = VX_FOURCC('v', 'l', 'm', 'e'),
    kAudioBooleanControlClassID = VX_FOURCC('t', 'o', 'g', 'l'),
    kAudioMuteControlClassID = VX_FOURCC('m', 'u', 't', 'e'),
    kAudioSelectorControlClassID = VX_FOURCC('s', 'l', 'c', 't'),
    kAudioDataSourceControlClassID = VX_FOURCC('d', 's', 'r', 'c')
};

/* ---- Property selectors ---- */
enum {
    // A selector has meaning only together with the class of its object, because codes repeat:
    // 'tran' serves boxes and devices, 'ltnc' devices and streams. Decide on the object first; one
    // switch naming both constants of such a pair does not compile.
    kAudioObjectPropertyBaseClass = VX_FOURCC('b', 'c', 'l', 's'),
    kAudioObjectPropertyClass = VX_FOURCC('c', 'l', 'a', 's'),
    kAudioObjectPropertyOwner = VX_FOURCC('s', 't', 'd', 'v'),
    kAudioObjectPropertyName = VX_FOURCC('l', 'n', 'a', 'm'),
    kAudioObjectPropertyModelName = VX_FOURCC('l', 'm', 'o', 'd'),
    kAudioObjectPropertyManufacturer = VX_FOURCC('l', 'm', 'a', 'k'),
    // The value is a row of 4-byte object ids, so three owned objects make 12 bytes and none makes
    // 0.
    kAudioObjectPropertyOwnedObjects = VX_FOURCC('o', 'w', 'n', 'd'),
    kAudioObjectPropertyIdentify = VX_FOURCC('i', 'd', 'e', 'n'),
    kAudioObjectPropertySerialNumber = VX_FOURCC('s', 'n', 'u', 'm'),
    kAudioObjectPropertyFirmwareVersion = VX_FOURCC('f', 'w', 'v', 'n'),
    // The value is a row of AudioServerPlugInCustomPropertyInfo, 12 bytes each: two custom
    // properties make 24 bytes.
    kAudioObjectPropertyCustomPropertyInfoList = VX_FOURCC('c', 'u', 's', 't'),
    kAudioObjectPropertyControlList = VX_FOURCC('c', 't', 'r', 'l'),

    kAudioPlugInPropertyBoxList = VX_FOURCC('b', 'o', 'x', '#'),
    // The UID to look up travels as the qualifier and the object id comes back as the data,
    // kAudioObjectUnknown when nothing matches. The device form below works alike.
    kAudioPlugInPropertyTranslateUIDToBox = VX_FOURCC('u', 'i', 'd', 'b'),
    kAudioPlugInPropertyDeviceList = VX_FOURCC('d', 'e', 'v', '#'),
    kAudioPlugInPropertyTranslateUIDToDevice = VX_FOURCC('u', 'i', 'd', 'd'),
    kAudioPlugInPropertyResourceBundle = VX_FOURCC('r', 's', 'r', 'c'),

    kAudioBoxPropertyBoxUID = VX_FOURCC('b', 'u', 'i', 'd'),
    kAudioBoxPropertyTransportType = VX_FOURCC('t', 'r', 'a', 'n'),
    kAudioBoxPropertyHasAudio = VX_FOURCC('b', 'h', 'a', 'u'),
    kAudioBoxPropertyHasVideo = VX_FOURCC('b', 'h', 'v', 'i'),
    kAudioBoxPropertyHasMIDI = VX_FOURCC('b', 'h', 'm', 'i'),
    kAudioBoxPropertyIsProtected = VX_FOURCC('b', 'p', 'r', 'o'),
    kAudioBoxPropertyAcquired = VX_FOURCC('b', 'x', 'o', 'n'),
    kAudioBoxPropertyAcquisitionFailed = VX_FOURCC('b', 'x', 'o', 'f'),
    kAudioBoxPropertyDeviceList = VX_FOURCC('b', 'd', 'v', '#'),

    // The trailing space is part of the code: 'uid ' is 0x75696420. Leaving it out or writing a
    // zero byte gives another selector.
    kAudioDevicePropertyDeviceUID = VX_FOURCC('u', 'i', 'd', ' '),
    kAudioDevicePropertyModelUID = VX_FOURCC('m', 'u', 'i', 'd'),
    kAudioDevicePropertyTransportType = VX_FOURCC('t', 'r', 'a', 'n'),
    kAudioDevicePropertyRelatedDevices = VX_FOURCC('a', 'k', 'i', 'n'),
    kAudioDevicePropertyClockDomain = VX_FOURCC('c', 'l', 'k', 'd'),
    kAudioDevicePropertyDeviceIsAlive = VX_FOURCC('l', 'i', 'v', 'n'),
    kAudioDevicePropertyDeviceIsRunning = VX_FOURCC('g', 'o', 'i', 'n'),
    kAudioDevicePropertyDeviceCanBeDefaultDevice = VX_FOURCC('d', 'f', 'l', 't'),
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = VX_FOURCC('s', 'f', 'l', 't'),
    kAudioDevicePropertyLatency = VX_FOURCC('l', 't', 'n', 'c'),
    kAudioDevicePropertySafetyOffset = VX_FOURCC('s', 'a', 'f', 't'),
    kAudioDevicePropertyIsHidden = VX_FOURCC('h', 'i', 'd', 'n'),
    kAudioDevicePropertyStreams = VX_FOURCC('s', 't', 'm', '#'),
    // The number of frames between the time stamps that GetZeroTimeStamp reports. With 4800 frames
    // at 48000 Hz, they lie 0.1 seconds apart.
    kAudioDevicePropertyZeroTimeStampPeriod = VX_FOURCC('r', 'i', 'n', 'g'),
    kAudioDevicePropertyNominalSampleRate = VX_FOURCC('n', 's', 'r', 't'),
    // Each entry is an AudioValueRange of 16 bytes; a single fixed rate is a range whose minimum
    // and maximum are equal.
    kAudioDevicePropertyAvailableNominalSampleRates = VX_FOURCC('n', 's', 'r', '#'),
    // The value is two UInt32 channel numbers, left then right, so 8 bytes.
    kAudioDevicePropertyPreferredChannelsForStereo = VX_FOURCC('d', 'c', 'h', '2'),
    // The value is an AudioChannelLayout, whose size grows with its descriptions; see the trailing
    // array there.
    kAudioDevicePropertyPreferredChannelLayout = VX_FOURCC('s', 'r', 'n', 'd'),
    kAudioDevicePropertyIcon = VX_FOURCC('i', 'c', 'o', 'n'),

    kAudioStreamPropertyIsActive = VX_FOURCC('s', 'a', 'c', 't'),
    // The value is a number, 0 for output and 1 for input, not one of the scope codes.
    kAudioStreamPropertyDirection = VX_FOURCC('s', 'd', 'i', 'r'),
    kAudioStreamPropertyTerminalType = VX_FOURCC('t', 'e', 'r', 'm'),
    // Device channels count from 1, so a second stream behind a stereo one starts at 3.
    kAudioStreamPropertyStartingChannel = VX_FOURCC('s', 'c', 'h', 'n'),
    kAudioStreamPropertyLatency = VX_FOURCC('l', 't', 'n', 'c'),
    kAudioStreamPropertyVirtualFormat = VX_FOURCC('s', 'f', 'm', 't'),
    kAudioStreamPropertyAvailableVirtualFormats = VX_FOURCC('s', 'f', 'm', 'a'),
    // This differs from the list of available formats only in the last byte, a space against an
    // 'a' (0x70667420 and 0x70667461).
    kAudioStreamPropertyPhysicalFormat = VX_FOURCC('p', 'f', 't', ' '),
    kAudioStreamPropertyAvailablePhysicalFormats = VX_FOURCC('p', 'f', 't', 'a'),

    // Says which part of the device the control acts on, in the scope and element constants above;
    // the control's own properties are still asked for in the global scope.
    kAudioControlPropertyScope = VX_FOURCC('c', 's', 'c', 'p'),
    kAudioControlPropertyElement = VX_FOURCC('c', 'e', 'l', 'm'),
    kAudioSelectorControlPropertyCurrentItem = VX_FOURCC('s', 'c', 'c', 'i'),
    kAudioSelectorControlPropertyAvailableItems = VX_FOURCC('s', 'c', 'a', 'i'),
    // The item's id is passed as the qualifier, and the name belongs to that item alone.
    kAudioSelectorControlPropertyItemName = VX_FOURCC('s', 'c', 'i', 'n'),
    kAudioLevelControlPropertyScalarValue = VX_FOURCC('l', 'c', 's', 'v'),
    kAudioLevelControlPropertyDecibelValue = VX_FOURCC('l', 'c', 'd', 'v'),
    kAudioLevelControlPropertyDecibelRange = VX_FOURCC('l', 'c', 'd', 'r'),
    // The buffer works both ways here: it holds the scalar on entry and the decibel value on
    // return. The next selector does the reverse.
    kAudioLevelControlPropertyConvertScalarToDecibels = VX_FOURCC('l', 'c', 's', 'd'),
    kAudioLevelControlPropertyConvertDecibelsToScalar = VX_FOURCC('l', 'c', 'd', 's'),
    kAudioBooleanControlPropertyValue = VX_FOURCC('b', 'c', 'v', 'l')
};

/* ---- Values ---- */
enum {
    kAudioDeviceTransportTypeVirtual = VX_FOURCC('v', 'i', 'r', 't'),
    kAudioStreamTerminalTypeMicrophone = VX_FOURCC('m', 'i', 'c', 'r'),
    kAudioStreamTerminalTypeSpeaker = VX_FOURCC('s', 'p', 'k', 'r'),
    kAudioFormatLinearPCM = VX_FOURCC('l', 'p', 'c', 'm'),
    // The format flags are bits to be combined: packed float samples carry 1 | 8 = 9.
    kAudioFormatFlagIsFloat = 1,
    kAudioFormatFlagIsPacked = 8,
    kAudioServerPlugInCustomPropertyDataTypeCFPropertyList = VX_FOURCC('p', 'l', 's', 't'),
    // The operation ids run through WillDoIOOperation, BeginIOOperation, DoIOOperation and
    // EndIOOperation, and name which step of the IO cycle a call is about.
    kAudioServerPlugInIOOperationReadInput = VX_FOURCC('r', 'e', 'a', 'd'),
    kAudioServerPlugInIOOperationWriteMix = VX_FOURCC('w', 'm', 'i', 'x')
};

/* Channel layout tags: the low 16 bits are the channel count. */
enum {
    // Taking the channel count from this tag gives 0; the number of channels is then the number of
    // descriptions that follow the header.
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLayoutTag_Mono = (1u << 16) | 1,
    // Here the high half tells the layouts apart: stereo is 0x00020002, of which the low half
    // yields 2 channels.
    kAudioChannelLayoutTag_Stereo = (2u << 16) | 2,
    kAudioChannelLayoutTag_MPEG_3_0_A = (3u << 16) | 3,
    kAudioChannelLayoutTag_Quadraphonic = (4u << 16) | 4,
    kAudioChannelLayoutTag_Pentagonal = (5u << 16) | 5,
    kAudioChannelLayoutTag_AudioUnit_6_0 = (6u << 16) | 6,
    kAudioChannelLayoutTag_AudioUnit_7_0 = (7u << 16) | 7,
    kAudioChannelLayoutTag_AudioUnit_8_0 = (8u << 16) | 8
};
// A macro, since 0xFFFF0000 does not fit in an int and C before C23 requires that of an
// enumerator. Its low half is 0, leaving room for a channel count.
#define kAudioChannelLayoutTag_Unknown 0xFFFF0000u
#define AudioChannelLayoutTag_GetNumberOfChannels(tag) ((UInt32)(tag)&0x0000FFFFu)

enum {
    kAudioChannelLabel_Left = 1,
    kAudioChannelLabel_Right = 2,
    kAudioChannelLabel_Center = 3,
    kAudioChannelLabel_LFEScreen = 4,
    kAudioChannelLabel_LeftSurround = 5,
    kAudioChannelLabel_RightSurround = 6,
    kAudioChannelLabel_Mono = 42,
    // Discrete channels are 65536 plus the channel's number counted from 0, so 65542 labels the
    // seventh channel and 65543 the eighth.
    kAudioChannelLabel_Discrete_6 = 65542,
    kAudioChannelLabel_Discrete_7 = 65543
};

/* ---- Structures ---- */
typedef struct AudioObjectPropertyAddress {
    // A property is found by all three fields together; the same selector in another scope or
    // element is another property.
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    // In linear PCM a packet is one frame, so this equals mBytesPerFrame: packed stereo Float32
    // has 2 × 4 = 8 bytes in both.
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;

typedef struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
} AudioValueRange;

typedef struct AudioStreamRangedDescription {
    // The format carries one sample rate of its own, and the range beside it tells for which rates
    // the rest of the format holds.
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription;

typedef struct AudioChannelDescription {
    UInt32 mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
} AudioChannelDescription;

/* A layout is this header followed by mNumberChannelDescriptions descriptions. */
typedef struct AudioChannelLayout {
    // The tag decides how the rest is read; the descriptions matter when it is
    // kAudioChannelLayoutTag_UseChannelDescriptions.
    UInt32 mChannelLayoutTag;
    UInt32 mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    // Declared with one entry but used with as many as the count says, so sizeof (32) is not the
    // size of a layout. Compute 12 + 20 × n instead: 12 bytes for none, 172 for eight channels.
    AudioChannelDescription mChannelDescriptions[1];
} AudioChannelLayout;

typedef struct AudioServerPlugInCustomPropertyInfo {
    AudioObjectPropertySelector mSelector;
    // The property-list type above is the one data type this header defines for custom properties.
    UInt32 mPropertyDataType;
    UInt32 mQualifierDataType;
} AudioServerPlugInCustomPropertyInfo;

typedef struct AudioServerPlugInClientInfo {
    // The same number comes back as clientID in the IO calls, which is how a plug-in ties them to
    // this client.
    UInt32 mClientID;
    pid_t mProcessID;
    Boolean mIsNativeEndian;
    CFStringRef mBundleID; /* may be NULL */
} AudioServerPlugInClientInfo;

typedef struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    // Bits that say which of the fields above hold a value; a field without its bit is not to be
    // read.
    UInt32 mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

typedef struct AudioServerPlugInIOCycleInfo {
    UInt64 mIOCycleCounter;
    UInt32 mNominalIOBufferFrameSize;
    // Fills the gap after the 4-byte frame count, so the first time stamp starts at byte 16 on an
    // 8-byte boundary.
    UInt32 mReserved;
    AudioTimeStamp mCurrentTime;
    // Input time belongs to the frames being read and output time to the frames being written, so
    // the two differ within one cycle.
    AudioTimeStamp mInputTime;
    AudioTimeStamp mOutputTime;
    UInt64 mMainHostTime;
    // With a host clock that counts nanoseconds, 48000 Hz gives about 20833.33 ticks per frame;
    // the fraction is why this is a floating-point field.
    Float64 mMainHostTicksPerFrame;
} AudioServerPlugInIOCycleInfo;

/* ---- The host table (the daemon side) ---- */
typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
// One pointer to the table, unlike the driver reference below, which is a pointer to a pointer: a
// call reads host->PropertiesChanged(host, ...).
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

// The order of the slots is the binary interface, since a plug-in finds each function by its
// offset. Moving or inserting one means rebuilding both sides.
struct AudioServerPlugInHostInterface {
    /* Callable from any thread; never calls back into the plug-in. */
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef host, AudioObjectID objectID, UInt32 numberAddresses,
                                  const AudioObjectPropertyAddress* addresses);
    /* Gives a +1 property list in *outData, or an error and NULL when the key is missing. */
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* outData);
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data);
    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef host, CFStringRef key);
    /* Asynchronous: later, on a control thread, the host stops IO, calls Perform (or Abort) with
     * the same action and info, and restarts IO. */
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef host, AudioObjectID deviceID,
                                                 UInt64 changeAction, void* changeInfo);
};

/* ---- The driver table (the plug-in side) ---- */
typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
// Calls go through two pointers and pass the reference along: (*driver)->StartIO(driver, ...). A
// plug-in can therefore put its own data behind the table pointer in the same object.
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

// As with the host table, the order is the interface. The size check at the end catches an added
// or dropped slot, but swapping two slots keeps the size and still makes the host call the wrong
// function.
struct AudioServerPlugInDriverInterface {
    // Holds the first slot, so the three COM functions sit in slots 1 to 3, starting at byte 8.
    void* _reserved;
    // By the COM rule a successful query adds a reference for the caller, who gives it back with
    // Release; an unknown id gets E_NOINTERFACE.
    HRESULT (*QueryInterface)(void* driver, REFIID uuid, LPVOID* outInterface);
    ULONG (*AddRef)(void* driver);
    ULONG (*Release)(void* driver);
    // This is where the plug-in receives the host table, so it has to keep the pointer before it
    // can report changes or use the storage.
    OSStatus (*Initialize)(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef driver, CFTypeRef description,
                             const AudioServerPlugInClientInfo* clientInfo, AudioObjectID* outDeviceID);
    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID);
    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                const AudioServerPlugInClientInfo* clientInfo);
    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                   const AudioServerPlugInClientInfo* clientInfo);
    // Completes a request made through the host's RequestDeviceConfigurationChange. IO is stopped
    // meanwhile, so this is the place to apply what running IO depends on, such as a new sample
    // rate.
    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                 UInt64 changeAction, void* changeInfo);
    // One request ends either here or in the perform call, so anything allocated for changeInfo
    // has to be released in both.
    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                               UInt64 changeAction, void* changeInfo);
    // Returns a Boolean and not a status, so an unknown object can only be answered with false.
    Boolean (*HasProperty)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                           const AudioObjectPropertyAddress* address);
    // A property that exists but is read-only is no error: the call succeeds and the answer is
    // false.
    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                   pid_t clientProcessID, const AudioObjectPropertyAddress* address,
                                   Boolean* outIsSettable);
    // Asked before the data so that the caller can make room. The qualifier is passed here too,
    // because the size may depend on it.
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                    pid_t clientProcessID, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierDataSize, const void* qualifierData, UInt32* outDataSize);
    // dataSize is the room in outData, and outDataSize tells how many bytes were really written.
    // The two can differ, as a list may have changed since its size was asked.
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                const void* qualifierData, UInt32 dataSize, UInt32* outDataSize, void* outData);
    // dataSize is the length of the caller's value, to be checked before reading: a Float32 volume
    // needs 4 bytes, and kAudioHardwareBadPropertySizeError is the answer for a wrong size.
    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                const void* qualifierData, UInt32 dataSize, const void* data);
    // Starts and stops are counted over the clients: with two running, the first StopIO leaves the
    // device going and the second ends it.
    OSStatus (*StartIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID);
    OSStatus (*StopIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID);
    // Sample time and host time must describe the same instant, at a multiple of the zero time
    // stamp period: with 512 frames, 0, 512, 1024 and so on. A changed seed tells the host that
    // the timeline was broken and earlier stamps no longer count.
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                 Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
    // Two separate answers: whether the plug-in takes part in the operation at all, and whether it
    // works within the main buffer alone.
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                  UInt32 operationID, Boolean* outWillDo, Boolean* outWillDoInPlace);
    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                                 UInt32 operationID, UInt32 ioBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* cycleInfo);
    // Called between the begin and end calls for the same operation. It alone of the three takes a
    // stream id, ahead of the client id; both are plain 32-bit numbers, so a swap compiles. It
    // runs inside the IO cycle and must not block.
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, AudioObjectID streamID,
                              UInt32 clientID, UInt32 operationID, UInt32 ioBufferFrameSize,
                              const AudioServerPlugInIOCycleInfo* cycleInfo, void* ioMainBuffer,
                              void* ioSecondaryBuffer);
    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, UInt32 clientID,
                               UInt32 operationID, UInt32 ioBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* cycleInfo);
};

/* The function a plug-in bundle names as its factory. */
typedef void* (*AudioServerPlugInFactoryFunction)(CFAllocatorRef allocator, CFUUIDRef requestedTypeUUID);

/* 443ABAB8-E7B3-491A-B985-BEB9187030DB: the plug-in type a factory is asked for. */
static const CFUUIDBytes kAudioServerPlugInTypeUUID = {
    {0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB}};
/* EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface. */
static const CFUUIDBytes kAudioServerPlugInDriverInterfaceUUID = {
    {0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17}};
/* 00000000-0000-0000-C000-000000000046: IUnknown. */
static const CFUUIDBytes IUnknownUUID = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* ---- Layout checks: a host and a plug-in must agree on these byte for byte. ---- */
VX_STATIC_ASSERT(sizeof(AudioObjectPropertyAddress) == 12, "property address");
// One Float64 and eight UInt32 make 8 + 32 = 40, with no padding.
VX_STATIC_ASSERT(sizeof(AudioStreamBasicDescription) == 40, "stream format");
VX_STATIC_ASSERT(sizeof(AudioValueRange) == 16, "value range");
// The 40 bytes of the format are followed at once by the 16 of the range.
VX_STATIC_ASSERT(sizeof(AudioStreamRangedDescription) == 56, "ranged format");
VX_STATIC_ASSERT(sizeof(AudioChannelDescription) == 20, "channel description");
// Checks the header by offset, because the size of the struct would include its one declared
// description.
VX_STATIC_ASSERT(offsetof(AudioChannelLayout, mChannelDescriptions) == 12, "channel layout header");
VX_STATIC_ASSERT(sizeof(AudioServerPlugInCustomPropertyInfo) == 12, "custom property info");
// Object references are pointers of 8 bytes, so this header compiles only for 64-bit targets.
VX_STATIC_ASSERT(sizeof(CFTypeRef) == 8, "object reference");
VX_STATIC_ASSERT(sizeof(CFUUIDBytes) == 16, "uuid");
// One reserved slot, three COM functions and nineteen driver functions make 23, or 184 bytes;
// change the count along with the table.
VX_STATIC_ASSERT(sizeof(AudioServerPlugInDriverInterface) == 23 * sizeof(void*), "driver table slots");
VX_STATIC_ASSERT(sizeof(AudioServerPlugInHostInterface) == 5 * sizeof(void*), "host table slots");

#ifdef __cplusplus
}  // extern "C"

/* Two stream descriptions are equal when all nine fields are; the sample rate compares as a
 * number (0.0 equals -0.0, a NaN equals nothing). */
inline bool operator==(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    // The reserved field takes part, so two formats that differ only there are unequal; whoever
    // fills in a description has to set it consistently.
    return a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
           a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
           a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
           a.mBitsPerChannel == b.mBitsPerChannel && a.mReserved == b.mReserved;
}
#endif

#endif /* VX_PLATFORM_AUDIOSERVERPLUGIN_AUDIOSERVERPLUGIN_H */
