// Property lists: the values, what is shared by the codecs, and the values' digests and
// canonical forms. PropertyListFormats.cpp reads and writes them through the codecs.
//
// libplist 2.2 cannot be trusted with every value we must carry: it writes unsigned numbers
// above INT64_MAX as negative ones, keeps dates as 32-bit seconds, cuts strings at a NUL, and
// its parsers recurse without bound. Binary lists (settings, keyed archives) are therefore read
// and written by our own codec (PropertyListBinary.cpp); XML is written by us, read by us when
// it is in the form we write, and otherwise parsed by libplist after a nesting pre-check
// (PropertyListXML.cpp).
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyListCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace fnd {

namespace plistcodec {

CivilTime civilFromReferenceSeconds(double seconds) {
    // A date that is no number has no calendar day; the reference date stands in for it.
    double whole = std::isnan(seconds) ? 0.0 : std::floor(seconds);
    // Clamp far outside any calendar we can print; keeps the arithmetic defined.
    whole = std::clamp(whole, -1.0e15, 1.0e15);
    std::int64_t t = static_cast<std::int64_t>(whole) + static_cast<std::int64_t>(kUnixToReference);
    std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    std::int64_t rem = t - days * 86400;
    // civil_from_days
    std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    CivilTime c{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d, 0, 0, 0};
    c.hour = static_cast<unsigned>(rem / 3600);
    c.minute = static_cast<unsigned>(rem % 3600 / 60);
    c.second = static_cast<unsigned>(rem % 60);
    return c;
}

// Decodes UTF-8 into UTF-16 code units; false for malformed text.
bool utf8ToUTF16(std::string_view s, std::vector<std::uint16_t>& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        std::uint32_t c = p[i];
        int extra;
        std::uint32_t min;
        if (c < 0x80) { extra = 0; min = 0; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; min = 0x10000; }
        else return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + static_cast<std::size_t>(k) >= n || (p[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(c));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool isASCII(std::string_view s) {
    // Eight bytes at a time: every text the writers meet is checked.
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

bool isValidUTF8(std::string_view s) {
    if (isASCII(s)) return true;
    std::vector<std::uint16_t> ignored;
    return utf8ToUTF16(s, ignored);
}

}  // namespace plistcodec

using namespace plistcodec;

namespace {

// Exact comparison of an integer with a real: equal only when the real is that very number.
bool integerEqualsReal(const Integer& i, double d) {
    if (!std::isfinite(d) || d != std::floor(d)) return false;
    if (i.isBigUnsigned) {
        if (d < 9223372036854775808.0 || d >= 18446744073709551616.0) return false;
        return static_cast<std::uint64_t>(d) == i.asUnsigned();
    }
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
    return static_cast<std::int64_t>(d) == i.value;
}

}  // namespace

// ---- Date ------------------------------------------------------------------------------------

Date Date::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date{std::chrono::duration<double>(since).count() - kUnixToReference};
}

std::string Date::description() const {
    const CivilTime c = civilFromReferenceSeconds(secondsSinceReferenceDate);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u +0000", static_cast<long long>(c.year), c.month,
                  c.day, c.hour, c.minute, c.second);
    return buf;
}

// ---- Value -----------------------------------------------------------------------------------

Value::Value(unsigned long u) : v_(Integer{static_cast<std::int64_t>(u), u > 0x7FFFFFFFFFFFFFFFull}) {}
Value::Value(unsigned long long u) : v_(Integer{static_cast<std::int64_t>(u), u > 0x7FFFFFFFFFFFFFFFull}) {}

std::optional<std::int64_t> Value::exactInt64() const {
    if (const auto* i = integer()) {
        if (i->isBigUnsigned) return std::nullopt;
        return i->value;
    }
    if (const auto* d = real()) {
        if (!std::isfinite(*d) || *d != std::floor(*d)) return std::nullopt;
        if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Value::exactUInt64() const {
    if (const auto* i = integer()) {
        if (!i->isBigUnsigned && i->value < 0) return std::nullopt;
        return i->asUnsigned();
    }
    if (const auto* d = real()) {
        if (!std::isfinite(*d) || *d != std::floor(*d)) return std::nullopt;
        if (*d < 0 || *d >= 18446744073709551616.0) return std::nullopt;
        return static_cast<std::uint64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::int32_t> Value::exactInt32() const {
    auto v = exactInt64();
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::uint32_t> Value::exactUInt32() const {
    auto v = exactUInt64();
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<double> Value::asDouble() const {
    if (const auto* i = integer())
        return i->isBigUnsigned ? static_cast<double>(i->asUnsigned()) : static_cast<double>(i->value);
    if (const auto* d = real()) return *d;
    return std::nullopt;
}

std::optional<float> Value::asFloat() const {
    const auto d = asDouble();
    if (!d || !std::isfinite(*d) || std::fabs(*d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*d);
}

const Value* Value::find(const std::string& key) const {
    const auto* d = dictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        const auto* ia = a.integer();
        const auto* ib = b.integer();
        if (ia && ib) return ia->value == ib->value && ia->isBigUnsigned == ib->isBigUnsigned;
        if (ia) return integerEqualsReal(*ia, *b.real());
        if (ib) return integerEqualsReal(*ib, *a.real());
        // NaN equals NaN here, so an unchanged list never compares as changed.
        return *a.real() == *b.real() || (std::isnan(*a.real()) && std::isnan(*b.real()));
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Boolean: return *a.boolean() == *b.boolean();
    case Value::Kind::String: return *a.string() == *b.string();
    case Value::Kind::Data: return *a.data() == *b.data();
    case Value::Kind::Date: return *a.date() == *b.date();
    case Value::Kind::Uid: return *a.uid() == *b.uid();
    case Value::Kind::Array: return *a.array() == *b.array();
    case Value::Kind::Dictionary: return *a.dictionary() == *b.dictionary();
    default: return false;
    }
}

void appendCanonicalString(std::string& out, std::string_view text) {
    const auto size = static_cast<std::uint64_t>(text.size());
    out.push_back(static_cast<char>(Value::Kind::String));
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(text);
}

void appendCanonicalData(std::string& out, const Data& data) {
    const auto size = static_cast<std::uint64_t>(data.size());
    out.push_back(static_cast<char>(Value::Kind::Data));
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void appendCanonical(std::string& out, const Value& v) {
    auto raw = [&out](const auto& x) { out.append(reinterpret_cast<const char*>(&x), sizeof x); };
    auto sized = [&](const void* bytes, std::size_t size) {
        raw(static_cast<std::uint64_t>(size));
        out.append(static_cast<const char*>(bytes), size);
    };
    out.push_back(static_cast<char>(v.kind()));
    switch (v.kind()) {
    case Value::Kind::Null: break;
    case Value::Kind::Boolean: out.push_back(*v.boolean() ? 1 : 0); break;
    case Value::Kind::Integer:
        raw(v.integer()->value);
        out.push_back(v.integer()->isBigUnsigned ? 1 : 0);
        break;
    case Value::Kind::Real: raw(*v.real()); break;
    case Value::Kind::String: sized(v.string()->data(), v.string()->size()); break;
    case Value::Kind::Data: sized(v.data()->data(), v.data()->size()); break;
    case Value::Kind::Date: raw(v.date()->secondsSinceReferenceDate); break;
    case Value::Kind::Uid: raw(v.uid()->value); break;
    case Value::Kind::Array:
        raw(static_cast<std::uint64_t>(v.array()->size()));
        for (const auto& item : *v.array()) appendCanonical(out, item);
        break;
    case Value::Kind::Dictionary:
        raw(static_cast<std::uint64_t>(v.dictionary()->size()));
        for (const auto& [key, item] : *v.dictionary()) {
            sized(key.data(), key.size());
            appendCanonical(out, item);
        }
        break;
    }
}

namespace {

// The bytes a digest is taken of, handed to the digest a piece at a time: a long chain's
// bytes would otherwise be held whole, megabytes at each read and store of its preset.
struct ComparableBytes {
    static constexpr std::size_t kPiece = 64 * 1024;
    std::string own;
    std::string& out = own;
    Sha256Stream digest;

    ComparableBytes() = default;
    // Into `room`, emptied first: its size is kept for the next digest.
    explicit ComparableBytes(std::string& room) : out(room) { out.clear(); }
    ComparableBytes(const ComparableBytes&) = delete;
    ComparableBytes& operator=(const ComparableBytes&) = delete;

    void handOnFullPiece() {
        if (out.size() < kPiece) return;
        digest.update(out.data(), out.size());
        out.clear();
    }
    std::array<std::uint8_t, 32> finish() {
        digest.update(out.data(), out.size());
        return digest.finish();
    }
};

// The room of the bytes a digest (or a run of one) takes on this thread, kept from one digest to
// the next: storing thousands of short presets would otherwise grow it and free it again for
// each, and the allocator merges all its freed small chunks at each such large request. Only up
// to two pieces are kept. A digest taken on the thread while another is (the calling thread's
// share of a long list's runs) has room of its own.
class KeptRoom {
public:
    KeptRoom() : taken_(inUse()) {
        inUse() = true;
        if (!taken_) bytes_.emplace(room());
        else bytes_.emplace();
    }
    ~KeptRoom() {
        if (taken_) return;
        inUse() = false;
        if (room().capacity() > 2 * ComparableBytes::kPiece) std::string().swap(room());
    }
    KeptRoom(const KeptRoom&) = delete;
    KeptRoom& operator=(const KeptRoom&) = delete;
    ComparableBytes& bytes() { return *bytes_; }

private:
    static std::string& room() {
        thread_local std::string kept;
        return kept;
    }
    static bool& inUse() {
        thread_local bool used = false;
        return used;
    }
    bool taken_;  // another digest on this thread has the room
    std::optional<ComparableBytes> bytes_;
};

// A list or dictionary of at least kRunsFrom entries is digested in runs of kRunEntries
// consecutive entries: each run's bytes get a digest of their own, and the list appends those
// digests, in order, in place of its entries' bytes. Whether a list is cut into runs, and where,
// follows from its number of entries alone, which equal lists share; so equal values still give
// equal bytes, and different ones differ in some run's bytes. The runs of the outermost such list
// (a long chain's stages) are digested on several threads.
constexpr std::size_t kRunEntries = kDigestRunEntries;
constexpr std::size_t kRunsFrom = kDigestRunsFrom;

void appendComparable(ComparableBytes& bytes, const Value& v, bool runsOnThreads);

// Appends the digests of the runs of a list of `entries` entries; appendRun(r, run) appends the
// bytes of run r's entries to `run`.
template <class AppendRun>
void appendRunDigests(ComparableBytes& bytes, std::size_t entries, bool runsOnThreads, const AppendRun& appendRun) {
    const std::size_t runs = (entries + kRunEntries - 1) / kRunEntries;
    std::vector<std::array<std::uint8_t, 32>> digests(runs);
    auto digestRun = [&](std::size_t r) {
        KeptRoom room;
        appendRun(r, room.bytes());
        digests[r] = room.bytes().finish();
    };
    if (runsOnThreads) {
        concurrentPerform(runs, digestRun);
    } else {
        for (std::size_t r = 0; r < runs; ++r) digestRun(r);
    }
    for (const auto& digest : digests) {
        bytes.out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
        bytes.handOnFullPiece();
    }
}

void appendComparableEntry(ComparableBytes& bytes, const std::string& key, const Value& item, bool runsOnThreads) {
    const auto size = static_cast<std::uint64_t>(key.size());
    bytes.out.append(reinterpret_cast<const char*>(&size), sizeof size);
    bytes.out.append(key);
    appendComparable(bytes, item, runsOnThreads);
}

// As appendCanonical, except that numbers which compare equal append the same bytes: an
// integer a real equals appends as that real, 0.0 as -0.0 does, and every NaN alike; and a long
// list appends its runs' digests (above).
void appendComparable(ComparableBytes& bytes, const Value& v, bool runsOnThreads) {
    std::string& out = bytes.out;
    auto raw = [&out](const auto& x) { out.append(reinterpret_cast<const char*>(&x), sizeof x); };
    if (v.isNumber()) {
        double d = 0;
        if (const Integer* i = v.integer()) {
            d = i->isBigUnsigned ? static_cast<double>(i->asUnsigned()) : static_cast<double>(i->value);
            if (!integerEqualsReal(*i, d)) {
                out.push_back('i');
                raw(i->value);
                out.push_back(i->isBigUnsigned ? 1 : 0);
                return;
            }
        } else {
            d = *v.real();
        }
        if (std::isnan(d)) {
            out.push_back('n');
            return;
        }
        if (d == 0) d = 0.0;
        out.push_back('r');
        raw(d);
        return;
    }
    if (v.kind() == Value::Kind::Array) {
        const Array& items = *v.array();
        out.push_back(static_cast<char>(v.kind()));
        raw(static_cast<std::uint64_t>(items.size()));
        if (items.size() >= kRunsFrom) {
            // Only the outermost long list spreads over threads: its runs are the work to share.
            appendRunDigests(bytes, items.size(), runsOnThreads, [&items](std::size_t r, ComparableBytes& run) {
                const std::size_t end = std::min(items.size(), (r + 1) * kRunEntries);
                for (std::size_t i = r * kRunEntries; i < end; ++i) {
                    appendComparable(run, items[i], false);
                    run.handOnFullPiece();
                }
            });
            return;
        }
        for (const auto& item : items) {
            appendComparable(bytes, item, runsOnThreads);
            bytes.handOnFullPiece();
        }
    } else if (v.kind() == Value::Kind::Dictionary) {
        const Dictionary& entries = *v.dictionary();
        out.push_back(static_cast<char>(v.kind()));
        raw(static_cast<std::uint64_t>(entries.size()));
        if (entries.size() >= kRunsFrom) {
            // A map has no random access: where each run starts is found in one walk first.
            std::vector<Dictionary::const_iterator> runStarts;
            runStarts.reserve((entries.size() + kRunEntries - 1) / kRunEntries);
            std::size_t index = 0;
            for (auto it = entries.begin(); it != entries.end(); ++it, ++index)
                if (index % kRunEntries == 0) runStarts.push_back(it);
            appendRunDigests(bytes, entries.size(), runsOnThreads, [&](std::size_t r, ComparableBytes& run) {
                auto it = runStarts[r];
                for (std::size_t n = 0; n < kRunEntries && it != entries.end(); ++n, ++it) {
                    appendComparableEntry(run, it->first, it->second, false);
                    run.handOnFullPiece();
                }
            });
            return;
        }
        for (const auto& [key, item] : entries) {
            appendComparableEntry(bytes, key, item, runsOnThreads);
            bytes.handOnFullPiece();
        }
    } else {
        appendCanonical(out, v);
    }
}

// What appendComparable appends for a dictionary of `entries` entries that `run` hands over.
void appendComparableMadeDictionary(ComparableBytes& bytes, std::size_t entries, const EntryRun& run) {
    bytes.out.push_back(static_cast<char>(Value::Kind::Dictionary));
    const auto size = static_cast<std::uint64_t>(entries);
    bytes.out.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (entries >= kRunsFrom) {
        appendRunDigests(bytes, entries, true, [&](std::size_t r, ComparableBytes& runBytes) {
            run(r * kRunEntries, std::min(entries, (r + 1) * kRunEntries), [&runBytes](const std::string& key, const Value& item) {
                appendComparableEntry(runBytes, key, item, false);
                runBytes.handOnFullPiece();
            });
        });
        return;
    }
    run(0, entries, [&bytes](const std::string& key, const Value& item) {
        appendComparableEntry(bytes, key, item, true);
        bytes.handOnFullPiece();
    });
}

}  // namespace

// Values have equal digests exactly when they compare equal: the preset file memo takes a
// digest that differs from the remembered one for a file that differs.
std::array<std::uint8_t, 32> digestOf(const Value& v) {
    KeptRoom room;
    appendComparable(room.bytes(), v, true);
    return room.bytes().finish();
}

std::array<std::uint8_t, 32> digestOfWithDictionary(const Dictionary& outer, const std::string& key, std::size_t entries,
                                                    const EntryRun& run) {
    if (outer.size() + 1 >= kRunsFrom) {
        // An outer dictionary that long is itself cut into runs: digested as it is, made whole.
        Dictionary made;
        run(0, entries, [&made](const std::string& k, const Value& item) { made.emplace_hint(made.end(), k, item); });
        Dictionary whole = outer;
        whole.emplace(key, std::move(made));
        return digestOf(whole);
    }
    KeptRoom room;
    ComparableBytes& bytes = room.bytes();
    bytes.out.push_back(static_cast<char>(Value::Kind::Dictionary));
    const auto size = static_cast<std::uint64_t>(outer.size() + 1);
    bytes.out.append(reinterpret_cast<const char*>(&size), sizeof size);
    bool placed = false;
    auto place = [&] {
        const auto keySize = static_cast<std::uint64_t>(key.size());
        bytes.out.append(reinterpret_cast<const char*>(&keySize), sizeof keySize);
        bytes.out.append(key);
        appendComparableMadeDictionary(bytes, entries, run);
        bytes.handOnFullPiece();
        placed = true;
    };
    for (const auto& [k, item] : outer) {
        if (!placed && key < k) place();
        appendComparableEntry(bytes, k, item, true);
        bytes.handOnFullPiece();
    }
    if (!placed) place();
    return bytes.finish();
}

std::string repairedUTF8(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::vector<std::uint16_t> ignored;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length != 0 && i + length <= s.size() && utf8ToUTF16(s.substr(i, length), ignored)) {
            out.append(s.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");  // U+FFFD for the one byte that starts no character
            ++i;
        }
    }
    return out;
}

namespace {
bool serializable(const Value& v, int depth) {
    switch (v.kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::String: return isValidUTF8(*v.string());
    case Value::Kind::Array:
        if (depth >= kMaxDepth) return false;  // no deeper than the readers take
        return std::all_of(v.array()->begin(), v.array()->end(),
                           [&](const Value& i) { return serializable(i, depth + 1); });
    case Value::Kind::Dictionary:
        if (depth >= kMaxDepth) return false;
        return std::all_of(v.dictionary()->begin(), v.dictionary()->end(),
                           [&](const auto& kv) { return isValidUTF8(kv.first) && serializable(kv.second, depth + 1); });
    default: return true;
    }
}
}  // namespace

bool isSerializable(const Value& v) { return serializable(v, 0); }

}  // namespace fnd
