// The audio-component registry: which audio units are installed, found by description. The
// list of components comes from a catalogue file (ComponentCatalogue.h). Every call may be
// made from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace atb {

using UInt32 = std::uint32_t;
using OSStatus = std::int32_t;

inline constexpr OSStatus kAudio_NoError = 0;
inline constexpr OSStatus kAudio_ParamError = -50;

// A four-character code as the registry stores it: the first character in the highest byte.
constexpr UInt32 fourCC(const char (&code)[5]) {
    return (UInt32(static_cast<unsigned char>(code[0])) << 24) | (UInt32(static_cast<unsigned char>(code[1])) << 16) |
           (UInt32(static_cast<unsigned char>(code[2])) << 8) | UInt32(static_cast<unsigned char>(code[3]));
}

// What an audio unit is: type, subtype and manufacturer codes, and its flags.
struct AudioComponentDescription {
    UInt32 componentType = 0;
    UInt32 componentSubType = 0;
    UInt32 componentManufacturer = 0;
    UInt32 componentFlags = 0;
    UInt32 componentFlagsMask = 0;

    // The same audio unit: type, subtype and manufacturer; the flags take no part.
    friend bool operator==(const AudioComponentDescription& a, const AudioComponentDescription& b) {
        return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
               a.componentManufacturer == b.componentManufacturer;
    }
};

// One installed component. Handles stay valid for the whole run.
struct OpaqueAudioComponent;
using AudioComponent = const OpaqueAudioComponent*;

// Whether a component answers a search: a zero type, subtype or manufacturer in the search
// matches anything, every other must be equal; flags are not compared.
bool componentMatches(const AudioComponentDescription& search, const AudioComponentDescription& component);

// How many installed components match.
UInt32 AudioComponentCount(const AudioComponentDescription& search);
// The next matching component after `previous` (from the first when null), in registry order;
// null when there is none. The enumeration may end before the count is reached.
AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription& search);
// The component's description, flags included; kAudio_ParamError for a null component.
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription& description);
// The component's registry name ("Maker: Name"); nothing for a null component or one without a name.
std::optional<std::string> AudioComponentCopyName(AudioComponent component);

}  // namespace atb
