// Archivable records and the process-wide class table of keyed archiving.
//
// A record class derives from Codable, names its identity (a stable key of our own, e.g.
// "PresetStruct"), encodes itself into a KeyedArchiver and registers a decoding function.
// The class-name map then says under which archive class name each identity is written and
// which identity a name read from an archive stands for; without a mapping the identity itself
// is the name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

class KeyedArchiver;
class KeyedUnarchiver;

class Codable {
public:
    virtual ~Codable() = default;
    // The identity under which the class is registered.
    virtual std::string_view classIdentity() const = 0;
    // Writes the record's keys. May update the record first (e.g. refresh cached values).
    virtual void encodeWithCoder(KeyedArchiver& coder) = 0;
};

// Builds a record from the keys of one archived object; nullptr when a required key is
// missing or ill-typed (the archive then holds no object there).
using DecodeFunction = std::function<std::shared_ptr<Codable>(KeyedUnarchiver&)>;

struct CodableClass {
    std::string identity;
    bool supportsSecureCoding = false;
    DecodeFunction decode;
};

// Identities of the Foundation classes archives carry, for allowed-class lists. Strings,
// numbers, data, dates, arrays, dictionaries and the null object are always admitted;
// NSValue and NSURL must be named by a secure decode that expects them.
namespace classes {
inline constexpr std::string_view NSArray = "NSArray";
inline constexpr std::string_view NSDictionary = "NSDictionary";
inline constexpr std::string_view NSValue = "NSValue";
inline constexpr std::string_view NSURL = "NSURL";
}  // namespace classes

using ClassList = std::vector<std::string_view>;

// A record's key as an archive stores it: a leading "$" is doubled so that no key of ours
// collides with the archive's own "$class".
std::string archiveKey(std::string_view key);

// Registers (or replaces) a record class. Thread-safe; usually done once at start-up.
void registerCodableClass(CodableClass cls);
// The registered class of an identity, if any.
std::optional<CodableClass> codableClass(std::string_view identity);

// The archive class name written for an identity from now on (process-wide).
void setArchiveClassName(std::string_view identity, std::string_view name);
// The identity built when an archive names this class (process-wide).
void setUnarchiveClass(std::string_view name, std::string_view identity);
// The name an identity is written under: its mapped name, else the identity itself.
std::string archiveClassName(std::string_view identity);
// Changes whenever what an archive is written with changes (a record class registered, an
// archive class name set), so that a kept archive can tell it is still what a new one would be.
std::uint64_t archiveWritingGeneration();
// The identity a class name read from an archive stands for: its mapped identity, else the name.
std::string unarchiveClassIdentity(std::string_view name);

}  // namespace fnd
