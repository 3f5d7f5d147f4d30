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

// A SHA-256 digest of bytes given in pieces: the same digest as sha256Digest of them all in one,
// without holding them all at once.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(const void* bytes, std::size_t size);
    // The digest of everything given; the stream takes no more after it.
    std::array<std::uint8_t, 32> finish();

private:
    void* context_;  // the crypto library's digest context
};

// A uniformly random 32-bit number from the system's generator.
std::uint32_t randomUInt32();

}  // namespace fnd
