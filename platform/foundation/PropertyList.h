// Property-list values: the dictionaries, arrays, strings, data, dates, numbers and booleans
// that settings, preset files, themes and keyed archives are made of, read from and written to
// XML or binary property lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fnd {

class Value;
using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;  // sorted keys keep every written file deterministic

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the property-list epoch.
struct Date {
    double secondsSinceReferenceDate = 0;
    static Date now();
    // "2024-05-01 13:45:07 +0000": the standard description of a date, always in UTC.
    std::string description() const;
    bool operator==(const Date&) const = default;
};

// A keyed-archive object reference.
struct Uid {
    std::uint64_t value = 0;
    bool operator==(const Uid&) const = default;
};

// An integer as the formats store it: signed 64-bit, or unsigned when above INT64_MAX.
struct Integer {
    std::int64_t value = 0;
    bool isBigUnsigned = false;  // value holds the bits of an unsigned number above INT64_MAX
    std::uint64_t asUnsigned() const { return static_cast<std::uint64_t>(value); }
};

class Value {
public:
    enum class Kind { Null, Boolean, Integer, Real, String, Data, Date, Uid, Array, Dictionary };

    Value() = default;  // Null: "no value", never written to a file
    Value(bool b) : v_(b) {}
    Value(int i) : v_(Integer{i, false}) {}
    Value(long i) : v_(Integer{i, false}) {}
    Value(long long i) : v_(Integer{i, false}) {}
    Value(unsigned u) : v_(Integer{static_cast<std::int64_t>(u), false}) {}
    Value(unsigned long u);
    Value(unsigned long long u);
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Uid u) : v_(u) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    Value(Integer i) : v_(i) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real; }

    // Typed access: a pointer to the held value, or nullptr when the value is of another kind.
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const Integer* integer() const { return std::get_if<Integer>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Data* data() const { return std::get_if<Data>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Uid* uid() const { return std::get_if<Uid>(&v_); }
    const Array* array() const { return std::get_if<Array>(&v_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }
    Array* array() { return std::get_if<Array>(&v_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&v_); }

    // Numbers that fit the requested type exactly: an integer in range, or a real with no
    // fractional part in range. A negative or fractional number does not fit an unsigned field.
    std::optional<std::int64_t> exactInt64() const;
    std::optional<std::int32_t> exactInt32() const;
    std::optional<std::uint32_t> exactUInt32() const;
    std::optional<std::uint64_t> exactUInt64() const;
    // Any number as a double (integers converted); booleans are not numbers.
    std::optional<double> asDouble() const;
    // A finite number within a float's range, rounded to the nearest float; nothing otherwise.
    std::optional<float> asFloat() const;

    // Dictionary member, or nullptr when this is no dictionary or has no such key.
    const Value* find(const std::string& key) const;

    // Deep equality: numbers by value (1 == 1.0), booleans only equal booleans, data by bytes.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, Integer, double, std::string, Data, Date, Uid, Array, Dictionary> v_;
};

// How deeply values may nest: the readers refuse deeper lists, and neither the writers nor the
// keyed archiver produce them, so a value that was read can always be written and archived.
inline constexpr int kMaxNestingDepth = 256;

// How many entries one dictionary may hold: the readers refuse larger ones. Far above any list
// the application keeps, and low enough that every use of a list that was read stays quick
// (the XML library's dictionaries grow quadratically, and the settings store is written whole).
inline constexpr std::size_t kMaxDictionaryEntries = std::size_t{1} << 16;

enum class PlistFormat { XML, Binary };

// Parses an XML or binary property list (detected from its first bytes). Returns nothing for
// bytes that are no property list, or that nest or hold more than the limits above. An XML
// dictionary holding only "CF$UID" reads as a Uid.
std::optional<Value> parsePropertyList(const void* bytes, std::size_t size);
// The same; on failure `problem` says why, in words for a log line or an alert ("it nests more
// than 256 levels deep").
std::optional<Value> parsePropertyList(const void* bytes, std::size_t size, std::string& problem);
inline std::optional<Value> parsePropertyList(const Data& d) { return parsePropertyList(d.data(), d.size()); }
inline std::optional<Value> parsePropertyList(std::string_view s) { return parsePropertyList(s.data(), s.size()); }

// Serialises a value. Returns nothing when the value holds a Null anywhere, a string that is
// not UTF-8, or (XML only) a NUL character or a date that is not finite. The same value always
// gives the same bytes.
std::optional<Data> writePropertyList(const Value& v, PlistFormat format);
std::optional<std::string> writeXMLPropertyList(const Value& v);
// The same text into `out`, replacing what it held (its room is kept, so one buffer serves many
// files); false, and `out` empty, when the value cannot be written.
bool writeXMLPropertyList(const Value& v, std::string& out);

// True when the value can be written as a property list (no Null inside, strings in UTF-8).
bool isSerializable(const Value& v);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, the replacement
// character; valid text comes back unchanged.
std::string repairedUTF8(std::string_view s);

// Appends the value to out as its kind, then its size where it has one, then its bytes: no two
// different values (of one kind each) append the same bytes, and appends follow one another
// unambiguously.
void appendCanonical(std::string& out, const Value& v);
// What appendCanonical appends for a string value of this text.
void appendCanonicalString(std::string& out, std::string_view text);
// What appendCanonical appends for a data value of these bytes.
void appendCanonicalData(std::string& out, const Data& data);

// A SHA-256 digest of the value's structure: values have equal digests exactly when they
// compare equal (so 1 and 1.0 share one, as do all NaNs).
std::array<std::uint8_t, 32> digestOf(const Value& v);

// A long dictionary or list is digested in runs of kDigestRunEntries consecutive entries once it
// holds kDigestRunsFrom entries or more, each run on one of several threads.
inline constexpr std::size_t kDigestRunEntries = 256;
inline constexpr std::size_t kDigestRunsFrom = 4 * kDigestRunEntries;

// Takes one entry of a dictionary: its key and its value.
using EntrySink = std::function<void(const std::string& key, const Value& value)>;
// Hands the entries [first, end) of a dictionary, in key order, to the sink one by one.
using EntryRun = std::function<void(std::size_t first, std::size_t end, const EntrySink& take)>;
// What digestOf gives `outer` with one more entry: under `key` (a key outer lacks), a dictionary
// of `entries` entries that `run` hands over in key order, a run at a time, so that they need
// never be held together. Runs of a long dictionary (the runs digestOf cuts it into) are asked
// for on several threads at once; a short one is asked for whole, on the calling thread.
std::array<std::uint8_t, 32> digestOfWithDictionary(const Dictionary& outer, const std::string& key, std::size_t entries,
                                                    const EntryRun& run);

}  // namespace fnd
