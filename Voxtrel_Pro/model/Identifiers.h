// Identifiers: 32 lower-case hexadecimal characters, the MD5 digest of some text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

// The identifier of a text: the MD5 digest of its UTF-8 bytes, as lower-case hexadecimal.
std::string md5Hex(std::string_view text);

// A fresh identifier: md5Hex of the current date's standard text followed directly by a
// random unsigned 32-bit number in decimal.
std::string newIdentifier();
// The identifier newIdentifier makes from that date and that random number.
std::string newIdentifier(const fnd::Date& date, std::uint32_t random);
