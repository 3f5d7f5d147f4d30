// Typed reading of the values of preset files. A value counts only when it has the expected
// type and, for numbers, fits the field exactly; property-list booleans and numbers are
// interchangeable where the value fits (1 reads as true, true as 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/ChannelRouting.h"
#include "platform/foundation/PropertyList.h"

namespace presetfile {

const fnd::Value* member(const fnd::Dictionary& dictionary, const std::string& key);

std::optional<bool> boolean(const fnd::Dictionary& d, const std::string& key);
std::optional<std::uint32_t> uint32(const fnd::Dictionary& d, const std::string& key);
std::optional<std::int64_t> int64(const fnd::Dictionary& d, const std::string& key);
std::optional<double> real(const fnd::Dictionary& d, const std::string& key);
std::optional<float> realFloat(const fnd::Dictionary& d, const std::string& key);
std::optional<std::string> string(const fnd::Dictionary& d, const std::string& key);
const fnd::Dictionary* dictionary(const fnd::Dictionary& d, const std::string& key);
std::optional<fnd::Data> data(const fnd::Dictionary& d, const std::string& key);

// The routing under the key (routingFromValue); nothing when the key is absent.
std::optional<ChannelRouting::Routing> routing(const fnd::Dictionary& d, const std::string& key);
// A list of signed 32-bit numbers (legacy channel lists).
std::optional<std::vector<std::int32_t>> int32List(const fnd::Value& value);

// The entries of the dictionary whose keys are not among the known ones: what a file of a newer
// version holds that this one does not read, written back as it was.
fnd::Dictionary unreadEntries(const fnd::Dictionary& d, std::span<const std::string_view> known);
// Adds the kept entries to a dictionary being written; a key it holds already stays as written.
void addUnreadEntries(fnd::Dictionary& d, const fnd::Dictionary& unread);

// The number after "Plugin " in a stage key, as the format-7 reader takes it; 0 when there is
// none.
std::int64_t stageKeyNumber(const std::string& key);

}  // namespace presetfile
