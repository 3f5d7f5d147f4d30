#include "model/Identifiers.h"

#include "platform/foundation/Crypto.h"
#include "platform/foundation/PropertyList.h"

std::string md5Hex(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto digest = fnd::md5Digest(text);
    std::string hex;
    hex.reserve(32);
    for (std::uint8_t byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0f]);
    }
    return hex;
}

std::string newIdentifier() {
    return md5Hex(fnd::Date::now().description() + std::to_string(fnd::randomUInt32()));
}
