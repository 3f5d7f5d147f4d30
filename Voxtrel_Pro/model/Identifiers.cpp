#include "model/Identifiers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/foundation/Crypto.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string hexOf(const std::array<std::uint8_t, 16>& digest) {
    std::string hex(32, '\0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return hex;
}

// The digest of the date's text followed by the random number in decimal, made in one buffer.
std::string identifierOf(std::string_view dateText, std::uint32_t random) {
    char text[96];
    constexpr std::size_t kDigits = 10;  // the most a 32-bit number takes
    if (dateText.size() > sizeof text - kDigits) return md5Hex(std::string(dateText) + std::to_string(random));
    std::memcpy(text, dateText.data(), dateText.size());
    const auto end = std::to_chars(text + dateText.size(), text + sizeof text, random).ptr;
    return hexOf(fnd::md5Digest(text, static_cast<std::size_t>(end - text)));
}

}  // namespace

std::string md5Hex(std::string_view text) { return hexOf(fnd::md5Digest(text)); }

std::string newIdentifier() {
    // The date's text names whole seconds: it is written once a second, not once an identifier.
    struct DateText {
        double second = NAN;
        std::string text;
    };
    thread_local DateText last;
    const fnd::Date now = fnd::Date::now();
    const double second = std::floor(now.secondsSinceReferenceDate);
    if (!(second == last.second)) {
        last.text = now.description();
        last.second = second;
    }
    return identifierOf(last.text, fnd::randomUInt32());
}

std::string newIdentifier(const fnd::Date& date, std::uint32_t random) { return identifierOf(date.description(), random); }
