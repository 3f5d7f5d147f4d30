// What the application last knew each preset file to hold: the file's identity and times when
// it read or wrote it, with a digest of the dictionary it held then. Storing a preset whose
// dictionary has that digest into a file nobody touched since needs neither a read nor a write,
// so the store at quit costs no second reading of the presets folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace presetfilememo {

using Digest = std::array<std::uint8_t, 32>;

// The file's device, inode, size and modification and change times: any write to it, or a
// new file in its place, changes at least one of them.
struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;  // times in nanoseconds
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const std::filesystem::path& file);

// Reads a property list file and, when it held a dictionary and did not change while it was
// read, remembers what it held. When it holds no dictionary, `problem` (when given) says why.
std::optional<fnd::Value> readAndRemember(const std::filesystem::path& file, std::string* problem = nullptr);

// Remembers that the file, as it is now, holds a value of this digest.
void remember(const std::filesystem::path& file, const Digest& digest);
// Remembers that the file, as stamped before it was read, held a value of this digest — when
// it is still so stamped.
void rememberIfUnchanged(const std::filesystem::path& file, const std::optional<Stamp>& before, const Digest& digest);

// True when the file is as it was when it was last remembered, with a value of this digest.
bool holds(const std::filesystem::path& file, const Digest& digest);
// True when the file is as it was when it was last remembered: only a dictionary read from it
// or written to it is remembered, so it still holds one.
bool holdsADictionary(const std::filesystem::path& file);

}  // namespace presetfilememo
