// What the property-list codecs share: the limits, the calendar and the text helpers, and
// the entry points of the binary and XML parts, which PropertyList.cpp puts behind the public
// functions. Not for use outside the codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace fnd::plistcodec {

// Deeper than any list we write; keeps hostile input from exhausting the stack. The keyed
// archiver nests no deeper, so whatever is read can also be archived.
inline constexpr int kMaxDepth = kMaxNestingDepth;
inline constexpr double kUnixToReference = 978307200.0;  // seconds from 1970-01-01 to 2001-01-01

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// The UTC calendar time of a date (the reference date for one that is no number).
CivilTime civilFromReferenceSeconds(double seconds);

// Decodes UTF-8 into UTF-16 code units; false for malformed text.
bool utf8ToUTF16(std::string_view s, std::vector<std::uint16_t>& out);
bool isASCII(std::string_view s);
bool isValidUTF8(std::string_view s);

// The binary codec (PropertyListBinary.cpp): the reader takes bytes that start with "bplist";
// the writer refuses what isSerializable refuses.
std::optional<Value> readBinaryPropertyList(const std::uint8_t* bytes, std::size_t size);
std::optional<Data> writeBinaryPropertyList(const Value& root);

// The XML reader (PropertyListXML.cpp); the writer is writeXMLPropertyList. Text in the form
// the writer gives is read by our own reader, any other by libplist.
std::optional<Value> readXMLPropertyList(const char* s, std::size_t n);
// Its two parts, which must read alike whatever the first one takes: the writer's form alone
// (nothing for text in any other form), and libplist alone.
std::optional<Value> readWrittenXMLPropertyList(const char* s, std::size_t n);
std::optional<Value> readXMLPropertyListWithLibplist(const char* s, std::size_t n);
// Why XML text is refused before it is parsed: nesting or dictionaries beyond the limits.
std::optional<std::string> xmlLimitProblem(const char* s, std::size_t n);

}  // namespace fnd::plistcodec
