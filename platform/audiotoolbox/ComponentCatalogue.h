// Where the component registry's list comes from: a property-list catalogue file. The
// application bundle ships one,
//
//     Voxtrel.app/Contents/Resources/Audio Components.plist
//
// and a person can replace it whole with
//
//     <Library>/Voxtrel/Simulated Audio Components.plist
//     (<Library>/Voxtrel.nosync/… when that folder exists; <Library> is $XDG_DATA_HOME,
//     else ~/.local/share)
//
// A file is read whole: one that cannot be read or that holds any mistake is not used at all;
// the problem goes to the system log and standard error, and the shipped file is used instead.
// The engine service reads the same files, so both sides see the same units.
//
// Layout: an array with one dictionary per component, in registry order.
//     "type", "subtype", "manufacturer"   four-character text ("aufx") or a number from 0 to 4294967295
//     "flags", "flagsMask"                 optional numbers from 0 to 4294967295 (0)
//     "name"                               optional string, "Maker: Name"; a component may have none
//
// Example: one effect.
//
//     <array><dict>
//       <key>type</key><string>aufx</string>
//       <key>subtype</key><string>sdly</string>
//       <key>manufacturer</key><string>appl</string>
//       <key>name</key><string>Apple: AUSampleDelay</string>
//     </dict></array>
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/audiotoolbox/AudioComponent.h"
#include "platform/foundation/PropertyList.h"

namespace atb {

// One component as the catalogue lists it.
struct CatalogueEntry {
    AudioComponentDescription description;
    std::optional<std::string> name;
};

// Reads the layout above; nothing, with the problem in `error`, when the value does not follow it.
std::optional<std::vector<CatalogueEntry>> catalogueFromPropertyList(const fnd::Value& plist, std::string& error);
// The same for a file; a file that is missing or no property list is a problem too.
std::optional<std::vector<CatalogueEntry>> readCatalogueFile(const std::filesystem::path& file, std::string& error);

// The application bundle's catalogue, also when asked from a service inside the application.
std::filesystem::path shippedCataloguePath();
// The replacement a person may put in the data folder.
std::filesystem::path simulatedCataloguePath();
// The replacement when it exists and is valid, else the shipped catalogue; empty when neither
// can be used. Problems are logged.
std::vector<CatalogueEntry> installedCatalogue();

// Test controls. Each takes effect for calls made after it; handles already given stay valid.
// The registry lists the file's components; false, logged and nothing changed, when the file
// cannot be used.
bool loadComponentCatalogue(const std::filesystem::path& file);
void setComponentCatalogue(std::vector<CatalogueEntry> entries);
// Enumeration ends after the first n components of the registry, while the count still
// counts them all; no limit (nullopt) lifts it.
void setComponentEnumerationLimit(std::optional<UInt32> n);
// Back to the installed catalogue (read again at the next call), without a limit.
void resetComponentRegistry();

}  // namespace atb
