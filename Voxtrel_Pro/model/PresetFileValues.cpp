/*
 * Looks up a key and converts its value, giving nothing both for a missing key and for an unusable
 * value, so the caller chooses the default. The integer readers share numberOrBoolean and add
 * their own range checks. unreadEntries and addUnreadEntries work as a pair, carrying unknown keys
 * from a file that was read into the one written later.
 */
#include "model/PresetFileValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace presetfile {

namespace {

std::optional<std::int64_t> numberOrBoolean(const fnd::Value& v) {
    if (const bool* b = v.boolean()) return *b ? 1 : 0;
    return v.exactInt64();
}

}  // namespace

// The pointer refers into the dictionary, so it must not outlive that entry.
const fnd::Value* member(const fnd::Dictionary& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

std::optional<bool> boolean(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    if (!v) return std::nullopt;
    auto n = numberOrBoolean(*v);
    // A number other than 0 or 1 is refused, not taken as true: 2 gives nothing.
    if (!n || (*n != 0 && *n != 1)) return std::nullopt;
    return *n == 1;
}

std::optional<std::uint32_t> uint32(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    if (!v) return std::nullopt;
    auto n = numberOrBoolean(*v);
    // Checked while still 64 bits wide: the cast would turn 4294967296 into 0 and -1 into
    // 4294967295.
    if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

std::optional<std::int64_t> int64(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    return v ? numberOrBoolean(*v) : std::nullopt;
}

std::optional<double> real(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    if (!v) return std::nullopt;
    if (const bool* b = v->boolean()) return *b ? 1.0 : 0.0;
    return v->asDouble();
}

std::optional<float> realFloat(const fnd::Dictionary& d, const std::string& key) {
    auto r = real(d, key);
    // A float field takes any number in its range, rounded to the nearest float.
    if (!r || !std::isfinite(*r) || std::fabs(*r) > std::numeric_limits<float>::max()) return std::nullopt;
    // The range check has to come first, since converting a double beyond float's range is
    // undefined.
    return static_cast<float>(*r);
}

std::optional<std::string> string(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

const fnd::Dictionary* dictionary(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    return v ? v->dictionary() : nullptr;
}

std::optional<fnd::Data> data(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    if (!v || !v->data()) return std::nullopt;
    return *v->data();
}

fnd::Dictionary unreadEntries(const fnd::Dictionary& d, std::span<const std::string_view> known) {
    fnd::Dictionary unread;
    for (const auto& [key, value] : d) {
        if (std::find(known.begin(), known.end(), key) == known.end()) unread.emplace(key, value);
    }
    return unread;
}

void addUnreadEntries(fnd::Dictionary& d, const fnd::Dictionary& unread) {
    for (const auto& [key, value] : unread) d.emplace(key, value);
}

std::optional<ChannelRouting::Routing> routing(const fnd::Dictionary& d, const std::string& key) {
    const fnd::Value* v = member(d, key);
    return v ? routingFromValue(*v) : std::nullopt;
}

std::optional<std::vector<std::int32_t>> int32List(const fnd::Value& value) {
    const auto* list = value.array();
    if (!list) return std::nullopt;
    std::vector<std::int32_t> out;
    for (const auto& item : *list) {
        auto n = item.exactInt32();
        // One unsuitable item discards the whole list, while an empty array gives an empty list.
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

// Drops every "Plugin " from the key and parses what remains, which must be a whole number:
// "Plugin 12" gives 12, "Plugin 2a" gives 0. A key numbered 0 therefore looks the same as one
// without a number.
std::int64_t stageKeyNumber(const std::string& key) {
    std::string rest;
    constexpr std::string_view prefix = "Plugin ";
    for (std::size_t i = 0; i < key.size();) {
        if (key.compare(i, prefix.size(), prefix) == 0) {
            i += prefix.size();
        } else {
            rest.push_back(key[i++]);
        }
    }
    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    // from_chars accepts a leading minus but no plus, so one plus is skipped: "Plugin +5" gives 5.
    if (first != last && *first == '+') ++first;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    // Catches an empty remainder, a number too large for 64 bits and trailing characters.
    if (first == last || error != std::errc() || end != last) return 0;
    return number;
}

}  // namespace presetfile
