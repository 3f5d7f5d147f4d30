#include "model/Identifiers.h"

#include "platform/foundation/Crypto.h"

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

std::string newIdentifier() { return newIdentifier(fnd::Date::now(), fnd::randomUInt32()); }

std::string newIdentifier(const fnd::Date& date, std::uint32_t random) {
    return md5Hex(date.description() + std::to_string(random));
}
