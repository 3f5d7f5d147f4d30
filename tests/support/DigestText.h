// A SHA-256 digest as lowercase hex, for tests that pin the exact bytes a writer produces.
#pragma once

#include <cstdio>
#include <string>

#include "platform/foundation/Crypto.h"

namespace vxtest {

inline std::string sha256Hex(const void* bytes, std::size_t size) {
    std::string out;
    char byte[3];
    for (auto b : fnd::sha256Digest(bytes, size)) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        out += byte;
    }
    return out;
}

}  // namespace vxtest
