#include "model/RecordCoding.h"

#include <cmath>
#include <limits>

namespace {

// The root of an archive of one plain object. Engine messages carry numbers so; no record is
// built from this data, which comes from another process.
std::optional<fnd::Value> archivedRootValue(const fnd::Data& data) {
    auto root = fnd::KeyedUnarchiver::unarchivedObjectOfClasses({}, data);
    if (!root || !root->value()) return std::nullopt;
    return *root->value();
}

}  // namespace

float unarchiveFloat(const fnd::Data& data) { return unarchivedFloat(data).value_or(0); }

std::optional<float> unarchivedFloat(const fnd::Data& data) {
    const auto value = archivedRootValue(data);
    return value ? value->asFloat() : std::nullopt;
}

std::optional<bool> unarchivedBool(const fnd::Data& data) {
    const auto value = archivedRootValue(data);
    return value ? records::boolValue(*value) : std::nullopt;
}

std::optional<std::string> unarchivedString(const fnd::Data& data) {
    const auto value = archivedRootValue(data);
    const std::string* text = value ? value->string() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

namespace records {

std::optional<bool> boolValue(const fnd::Value& value) {
    if (const auto* b = value.boolean()) return *b;
    if (!value.isNumber()) return std::nullopt;
    const auto d = value.asDouble();
    if (d == 0.0) return false;
    if (d == 1.0) return true;
    return std::nullopt;
}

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
