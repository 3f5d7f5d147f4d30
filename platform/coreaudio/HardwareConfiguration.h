// The simulated machine's audio hardware, read from a property-list file that a person can
// put in the application's data folder:
//
//     <Library>/Voxtrel/Simulated Audio Hardware.plist
//     (<Library>/Voxtrel.nosync/… when that folder exists; <Library> is $XDG_DATA_HOME,
//     else ~/.local/share)
//
// Without the file the default configuration below is used. A file that cannot be read or
// that holds a mistake is not used at all: the problem goes to the system log and standard
// error, and the default configuration is used instead.
// While the server runs, the file is followed (HardwareFileWatcher.h).
//
// Layout (every key but "Devices" and a device's "UID" may be left out):
//
//     <dict>
//       <key>Devices</key>          <array> one dictionary per device, in the system's order </array>
//       <key>Default Output</key>   <string> UID of the default output (else the first output) </string>
//       <key>Alert Output</key>     <string> UID of the alert output (else the first output) </string>
//     </dict>
//
// A device:
//     "UID"                   string, unique
//     "Manufacturer", "Name"  strings
//     "Input", "Output"       dictionaries (below); a direction left out has no channels
//     "Buffer Size"           integer, frames (512)
//     "Sample Rate"           real (44100)
//     "Sample Rates"          array of reals the rate may be set to (any rate when left out)
//     "Sample Rate Settable"  boolean (true)
// A direction:
//     "Channels"              integer (one stream) or array of integers (one per stream)
//     "Safety Offset", "Latency"  integers, frames (0)
//     "Data Source"           integer, the jack or speaker in use
//     "Volumes"               dictionary: element number as text ("0" = main, "1"… = channels) -> real 0...1
//     "Mutes"                 dictionary: element number as text -> boolean
//     "Preferred Stereo Pair" array of two channel numbers (1-based)
//
// Example: a single stereo output that is also the default.
//
//     <dict><key>Devices</key><array><dict>
//       <key>UID</key><string>Speakers</string>
//       <key>Name</key><string>Desk Speakers</string>
//       <key>Output</key><dict><key>Channels</key><integer>2</integer>
//         <key>Volumes</key><dict><key>0</key><real>0.8</real></dict></dict>
//     </dict></array></dict>
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/DeviceDescription.h"

namespace ca {

struct HardwareConfiguration {
    std::vector<DeviceDescription> devices;
    std::string defaultOutputUID;
    std::string alertOutputUID;

    // A built-in output ("Apple Inc." / "Built-in Output"), a built-in microphone and a USB
    // headset whose volume and mute are per channel only.
    static HardwareConfiguration defaultConfiguration();

    // Reads the layout above; nothing, with the problem in `error`, when the value does not
    // follow it.
    static std::optional<HardwareConfiguration> fromPropertyList(const fnd::Value& plist, std::string& error);

    // The file's configuration, the default one when there is no file; nothing, with the
    // problem in `error`, when the file cannot be read or has a mistake.
    static std::optional<HardwareConfiguration> read(const std::filesystem::path& file, std::string& error);
    // The file's configuration; the default one when the file is missing or has a problem.
    static HardwareConfiguration load(const std::filesystem::path& file);
    // Logs that a changed file could not be used while the server runs.
    static void logUnusable(const std::filesystem::path& file, const std::string& problem);
};

// Where the configuration file is looked for (see above).
std::filesystem::path hardwareConfigurationPath();

// The simulated audio server's own settings file, in the same folder:
//
//     <Library>/Voxtrel/Simulated Audio Server Settings.plist   (or Voxtrel.nosync/…)
//
// A property-list dictionary with one entry per audio-server plug-in, under "Plug-In." and the
// plug-in's bundle identifier; each entry is a dictionary holding that plug-in's storage
// (what it keeps through the host's storage calls). A plug-in host that keeps storage in a
// file uses this one, so the application reads what the plug-in stored.
std::filesystem::path audioServerSettingsPath();

}  // namespace ca
