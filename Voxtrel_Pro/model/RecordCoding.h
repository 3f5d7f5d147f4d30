// Small helpers the model records share when they read and write keyed archives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

// The number held by an archived object (a number object or, in engine messages, the root of
// an archive of its own) as a 32-bit float; 0 when the data holds no number that fits.
float unarchiveFloat(const fnd::Data& data);
// The same, but nothing when the data holds no number that fits.
std::optional<float> unarchivedFloat(const fnd::Data& data);
// The Bool held by an archived object (see records::boolValue); nothing when it holds none.
std::optional<bool> unarchivedBool(const fnd::Data& data);
// The text held by an archived object; nothing when it holds none.
std::optional<std::string> unarchivedString(const fnd::Data& data);

namespace records {

// A value as a Bool: a boolean, or a number that is exactly 0 or 1; nothing otherwise.
std::optional<bool> boolValue(const fnd::Value& value);

// The value under the key when it is made only of property-list values. Even a plain decode
// builds no record here: these keys never hold one.
std::optional<fnd::Value> decodePlainValue(fnd::KeyedUnarchiver& coder, std::string_view key);

// A number as an unsigned machine word or an unsigned 32-bit value, when it fits exactly.
std::optional<std::uint64_t> unsignedWord(const fnd::Object& object);
std::optional<std::uint32_t> unsigned32(const fnd::Object& object);
// A number's unsigned 32-bit value: an integer from INT32_MIN to UINT32_MAX, a negative one
// taken by its bits, as the engine may write four-character codes either way.
std::optional<std::uint32_t> uint32Bits(const fnd::Object& object);

// An independent copy of a record: archived and read back, both without secure coding, so
// both coding steps have their usual effects.
template <class Record>
std::shared_ptr<Record> copyByArchiving(const std::shared_ptr<Record>& record) {
    auto data = fnd::KeyedArchiver::archivedData(fnd::Object(record), false);
    auto copy = data ? fnd::KeyedUnarchiver::unarchiveObject(*data) : std::nullopt;
    return copy ? copy->template as<Record>() : nullptr;
}

// An optional number as a number object, or nil.
fnd::Object numberObject(const std::optional<std::uint64_t>& value);

// Runs a side effect on the model's state: at once on the main queue, else queued there in
// order, so records decoded on another queue never touch the registry from that queue.
void onMainQueue(fnd::Block block);

}  // namespace records
