// The audio object model's vocabulary: object ids, property addresses, four-character
// selectors and scopes, status codes, and the typed values that property data travels as.
//
// Property data never crosses the API as raw bytes: every value is one alternative of
// PropertyValue, and reading a property into the wrong type answers the size error.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace ca {

using UInt32 = std::uint32_t;
using Float32 = float;
using Float64 = double;
using OSStatus = std::int32_t;

using AudioObjectID = UInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;

constexpr UInt32 fourCC(const char (&code)[5]) {
    return (UInt32(static_cast<unsigned char>(code[0])) << 24) | (UInt32(static_cast<unsigned char>(code[1])) << 16) |
           (UInt32(static_cast<unsigned char>(code[2])) << 8) | UInt32(static_cast<unsigned char>(code[3]));
}

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector = 0;
    AudioObjectPropertyScope mScope = 0;
    AudioObjectPropertyElement mElement = 0;
    bool operator==(const AudioObjectPropertyAddress&) const = default;
};

// Objects.
constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

// Scopes and elements.
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCC("inpt");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeWildcard = fourCC("****");
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementWildcard = 0xFFFFFFFF;
constexpr AudioObjectPropertySelector kAudioObjectPropertySelectorWildcard = fourCC("****");

// System object properties.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultSystemOutputDevice = fourCC("sOut");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateUIDToDevice = fourCC("uidd");

// Device properties.
constexpr AudioObjectPropertySelector kAudioObjectPropertyManufacturer = fourCC("lmak");
constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCC("lnam");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCC("uid ");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceName = fourCC("name");
constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration = fourCC("slay");
constexpr AudioObjectPropertySelector kAudioDevicePropertySafetyOffset = fourCC("saft");
constexpr AudioObjectPropertySelector kAudioDevicePropertyLatency = fourCC("ltnc");
constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSize = fourCC("fsiz");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDataSource = fourCC("ssrc");
constexpr AudioObjectPropertySelector kAudioDevicePropertyNominalSampleRate = fourCC("nsrt");
constexpr AudioObjectPropertySelector kAudioDevicePropertyAvailableNominalSampleRates = fourCC("nsr#");
constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeScalar = fourCC("volm");
constexpr AudioObjectPropertySelector kAudioDevicePropertyMute = fourCC("mute");
constexpr AudioObjectPropertySelector kAudioDevicePropertyPreferredChannelsForStereo = fourCC("dch2");

// Custom properties of the application's virtual device, global scope, property-list data:
// its channel count (a number) and its volume curve (an array of numbers).
constexpr AudioObjectPropertySelector kVoxtrelDevicePropertyChannelCount = fourCC("vxcc");
constexpr AudioObjectPropertySelector kVoxtrelDevicePropertyVolumeCurve = fourCC("vxvc");
// The plug-in does not answer the volume curve: the audio server keeps what the application
// writes to the virtual device under this key of the plug-in's settings entry.
constexpr const char* kVoxtrelEngineDeviceUID = "VoxtrelEngine:0";
constexpr const char* kVoxtrelVolumeCurveSettingsKey = "Custom Volume Curve";

// Status codes.
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(fourCC("stop"));
constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(fourCC("!siz"));
constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCC("nope"));
constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCC("!obj"));
constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(fourCC("!dev"));
constexpr OSStatus kAudioHardwareUnsupportedOperationError = static_cast<OSStatus>(fourCC("unop"));
constexpr OSStatus kAudioDeviceUnsupportedFormatError = static_cast<OSStatus>(fourCC("!dat"));

struct AudioValueRange {
    Float64 mMinimum = 0;
    Float64 mMaximum = 0;
    bool operator==(const AudioValueRange&) const = default;
};

// One buffer of a stream configuration: how many interleaved channels it carries.
struct AudioBuffer {
    UInt32 mNumberChannels = 0;
    bool operator==(const AudioBuffer&) const = default;
};

// A stream configuration: one buffer per stream of the device in one direction.
struct AudioBufferList {
    std::vector<AudioBuffer> mBuffers;
    bool operator==(const AudioBufferList&) const = default;
};

// Property-list data: the numbers, arrays and dictionaries of custom properties.
struct PropertyListValue {
    fnd::Value value;
    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b) { return a.value == b.value; }
};

// The data of one property. A text (a UID, a name) is a std::string; lists of ids or
// channel numbers are std::vector<UInt32>.
using PropertyValue = std::variant<UInt32, Float32, Float64, std::string, std::vector<UInt32>, AudioValueRange,
                                   std::vector<AudioValueRange>, AudioBufferList, PropertyListValue>;

// The size the data of a value takes in bytes, as a size query reports it: texts and
// property-list data count as one 8-byte reference.
UInt32 propertyDataSize(const PropertyValue& value);

// Four-character codes as text for messages ('dev#'), or the number when not printable.
std::string fourCCText(UInt32 code);

}  // namespace ca
