// Voxtrel Driver: the audio-server plug-in that publishes the loopback device "VoxtrelEngine:0".
// Players mix into the device's output side; the engine reads the input side; the engine is told
// when to run. The host finds the plug-in through its factory, Voxtrel_Create.
#pragma once

#include "platform/audioserverplugin/AudioServerPlugIn.h"

extern "C" {
// The factory: sets up the engine link, then gives the driver reference when asked for the
// audio-server plug-in type, else nothing.
__attribute__((visibility("default"))) void* Voxtrel_Create(CFAllocatorRef allocator,
                                                             CFUUIDRef requestedTypeUUID);
}

namespace vxdriver {

// The fixed objects.
enum : AudioObjectID {
    kObjectPlugIn = 1,
    kObjectBox = 2,
    kObjectDevice = 3,
    kObjectInputStream = 4,
    kObjectInputVolume = 5,  // listed by the device, answers nothing
    kObjectInputMute = 6,    // listed by the device, answers nothing
    kObjectInputDataSource = 7,
    kObjectOutputStream = 8,
    kObjectOutputVolume = 9,
    kObjectOutputMute = 10,
    kObjectOutputDataSource = 11
};

// The device's own properties.
enum : AudioObjectPropertySelector {
    kVoxtrelPropertyEngineLatency = VX_FOURCC('v', 'x', 'p', 'l'),
    kVoxtrelPropertyChannelCount = VX_FOURCC('v', 'x', 'c', 'c'),
    kVoxtrelPropertyVolumeCurve = VX_FOURCC('v', 'x', 'v', 'c'),  // the application's; never answered
};

// Configuration-change actions.
enum : UInt64 { kChangeActionFormat = 1, kChangeActionChannelCount = 2 };

inline constexpr const char* kDeviceUID = "VoxtrelEngine:0";
inline constexpr const char* kEngineBundleID = "com.quillmere.Voxtrel-Engine";
inline constexpr const char* kApplicationBundleID = "com.quillmere.voxtrelV2";
inline constexpr const char* kDriverBundleID = "com.quillmere.voxtrel.driver";
inline constexpr UInt32 kRingFrames = 16384;

// Test seam for the plug-in linked into a test: back to the state of a fresh load (the engine
// link stopped, pending queue blocks dropped, no IO).
void resetDriverForTesting();

}  // namespace vxdriver
