// Property lists read and written: the entry points that pick the binary or the XML codec
// (PropertyListBinary.cpp, PropertyListXML.cpp) for the values of PropertyList.cpp.
#include "platform/foundation/PropertyList.h"

#include <cstring>
#include <exception>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyListCodec.h"

namespace fnd {

using namespace plistcodec;

std::optional<Value> parsePropertyList(const void* bytes, std::size_t size) {
    if (!bytes || size == 0) return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // Whatever a list holds, reading it must not end the process: running out of memory
    // on the way reads as a list that is no list.
    try {
        if (size >= 6 && std::memcmp(p, "bplist", 6) == 0) return readBinaryPropertyList(p, size);
        return readXMLPropertyList(static_cast<const char*>(bytes), size);
    } catch (const std::exception& e) {
        systemLog(std::string("A property list of ") + std::to_string(size) + " bytes could not be read: " + e.what());
        return std::nullopt;
    }
}

std::optional<Value> parsePropertyList(const void* bytes, std::size_t size, std::string& problem) {
    auto value = parsePropertyList(bytes, size);
    if (value) return value;
    const bool binary = size >= 6 && std::memcmp(bytes, "bplist", 6) == 0;
    const auto limit = bytes && !binary ? xmlLimitProblem(static_cast<const char*>(bytes), size) : std::nullopt;
    problem = size == 0 ? "it is empty" : limit ? *limit : "it is no property list that can be read";
    return std::nullopt;
}

std::optional<Data> writePropertyList(const Value& v, PlistFormat format) {
    if (format == PlistFormat::Binary) return writeBinaryPropertyList(v);
    auto xml = writeXMLPropertyList(v);
    if (!xml) return std::nullopt;
    return Data(xml->begin(), xml->end());
}

}  // namespace fnd
