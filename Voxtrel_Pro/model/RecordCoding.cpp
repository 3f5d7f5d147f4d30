#include "model/RecordCoding.h"

#include <cmath>
#include <limits>

float unarchiveFloat(const fnd::Data& data) {
    // Engine messages carry the number; no record is built from this data, which comes from
    // another process.
    auto root = fnd::KeyedUnarchiver::unarchivedObjectOfClasses({}, data);
    if (!root || !root->value() || !root->value()->isNumber()) return 0;
    const double d = *root->value()->asDouble();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return 0;
    return static_cast<float>(d);
}

namespace records {

std::optional<fnd::Value> decodePlainValue(fnd::KeyedUnarchiver& coder, std::string_view key) {
    // Only property-list classes are named, so a secure decode admits nothing else; a plain
    // decode may still build a record, which propertyList() then refuses.
    return coder.decodeObjectOfClasses({fnd::classes::NSArray, fnd::classes::NSDictionary}, key).propertyList();
}

std::optional<std::uint64_t> unsignedWord(const fnd::Object& object) {
    const auto* v = object.value();
    return v ? v->exactUInt64() : std::nullopt;
}

std::optional<std::uint32_t> unsigned32(const fnd::Object& object) {
    const auto* v = object.value();
    return v ? v->exactUInt32() : std::nullopt;
}

std::optional<std::uint32_t> uint32Bits(const fnd::Object& object) {
    const auto* v = object.value();
    auto i = v ? v->exactInt64() : std::nullopt;
    if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*i);
}

fnd::Object numberObject(const std::optional<std::uint64_t>& value) {
    if (!value) return fnd::Object();
    return fnd::Object(fnd::Value(static_cast<unsigned long long>(*value)));
}

void onMainQueue(fnd::Block block) {
    auto& main = fnd::DispatchQueue::main();
    if (main.isCurrent()) {
        block();
    } else {
        main.async(std::move(block));
    }
}

}  // namespace records
