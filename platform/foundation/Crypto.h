// Digests and randomness.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fnd {

std::array<std::uint8_t, 16> md5Digest(const void* bytes, std::size_t size);
inline std::array<std::uint8_t, 16> md5Digest(std::string_view s) { return md5Digest(s.data(), s.size()); }

std::array<std::uint8_t, 32> sha256Digest(const void* bytes, std::size_t size);
inline std::array<std::uint8_t, 32> sha256Digest(std::string_view s) { return sha256Digest(s.data(), s.size()); }

// A uniformly random 32-bit number from the system's generator.
std::uint32_t randomUInt32();

}  // namespace fnd
