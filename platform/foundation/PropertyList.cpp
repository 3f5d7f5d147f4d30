// Property lists on libplist 2.2 (XML reading) plus our own binary codec and XML writer.
//
// libplist 2.2 cannot be trusted with every value we must carry: it writes unsigned numbers
// above INT64_MAX as negative ones, keeps dates as 32-bit seconds, cuts strings at a NUL, and
// its parsers recurse without bound. Binary lists (settings, keyed archives) are therefore read
// and written here; XML is parsed by libplist after a nesting pre-check and written here.
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NumberText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <unordered_map>

namespace fnd {

namespace {

// Deeper than any list we write; keeps hostile input from exhausting the stack. The keyed
// archiver nests no deeper, so whatever is read can also be archived.
constexpr int kMaxDepth = kMaxNestingDepth;
// What a binary list may decode to: this many bytes per byte of input, plus a floor for small
// lists. Lists without shared objects stay far below it.
constexpr std::uint64_t kExpansionPerInputByte = 128;
constexpr std::uint64_t kExpansionFloor = std::uint64_t{4} << 20;
constexpr double kUnixToReference = 978307200.0;  // seconds from 1970-01-01 to 2001-01-01

// ---- shared helpers ---------------------------------------------------------------------

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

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

// "2001-01-01T00:00:00Z" → seconds since the reference date.
std::optional<double> parseISODate(std::string_view s) {
    int y, mo, d, h, mi, se;
    char z = 0;
    std::string text(s);
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 || z != 'Z')
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + se) - kUnixToReference;
}

// Appends one code point as UTF-8.
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes UTF-8 into UTF-16 code units; false for malformed text.
bool utf8ToUTF16(const std::string& s, std::vector<std::uint16_t>& out) {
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

bool isASCII(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUTF8(const std::string& s) {
    if (isASCII(s)) return true;
    std::vector<std::uint16_t> ignored;
    return utf8ToUTF16(s, ignored);
}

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

// ---- binary writer ----------------------------------------------------------------------

class BinaryWriter {
public:
    std::optional<Data> write(const Value& root) {
        if (!isSerializable(root)) return std::nullopt;
        objects_.clear();
        const std::uint64_t top = add(root);
        const std::uint64_t count = objects_.size();
        refSize_ = sizeFor(count > 0 ? count - 1 : 0);

        // Second pass: now that the reference size is known, lay out every object.
        Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets(count);
        for (std::size_t i = 0; i < count; ++i) {
            offsets[i] = out.size();
            emit(objects_[i], out);
        }
        const std::uint64_t tableOffset = out.size();
        const int offsetSize = sizeFor(tableOffset);
        for (auto o : offsets) putBE(out, o, offsetSize);
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(refSize_));
        putBE(out, count, 8);
        putBE(out, top, 8);
        putBE(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        const Value* value;
        std::vector<std::uint64_t> refs;  // for arrays: items; for dictionaries: keys then values
        std::string scalar;               // encoded scalar (dictionary keys are stored here too)
    };

    static int sizeFor(std::uint64_t v) {
        if (v <= 0xFF) return 1;
        if (v <= 0xFFFF) return 2;
        if (v <= 0xFFFFFFFFull) return 4;
        return 8;
    }

    template <class Out>
    static void putBE(Out& out, std::uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    static void marker(std::string& out, std::uint8_t type, std::uint64_t length) {
        if (length < 15) {
            out += static_cast<char>(type | length);
        } else {
            out += static_cast<char>(type | 0x0F);
            encodeInteger(out, static_cast<std::int64_t>(length), false);
        }
    }

    static void encodeInteger(std::string& out, std::int64_t v, bool bigUnsigned) {
        if (bigUnsigned) {
            out += static_cast<char>(0x14);
            out.append(8, '\0');
            putBE(out, static_cast<std::uint64_t>(v), 8);
            return;
        }
        // Negative numbers always take eight bytes: the smaller sizes are unsigned.
        const int size = v < 0 ? 8 : sizeFor(static_cast<std::uint64_t>(v));
        out += static_cast<char>(0x10 | std::countr_zero(static_cast<unsigned>(size)));
        putBE(out, static_cast<std::uint64_t>(v), size);
    }

    static void encodeString(std::string& out, const std::string& s) {
        if (isASCII(s)) {
            marker(out, 0x50, s.size());
            out += s;
            return;
        }
        std::vector<std::uint16_t> units;
        utf8ToUTF16(s, units);  // validity was checked before writing began
        marker(out, 0x60, units.size());
        for (auto u : units) putBE(out, u, 2);
    }

    static std::string encodeScalar(const Value& v) {
        std::string out;
        switch (v.kind()) {
        case Value::Kind::Boolean: out += static_cast<char>(*v.boolean() ? 0x09 : 0x08); break;
        case Value::Kind::Integer: encodeInteger(out, v.integer()->value, v.integer()->isBigUnsigned); break;
        case Value::Kind::Real: out += static_cast<char>(0x23); putBE(out, std::bit_cast<std::uint64_t>(*v.real()), 8); break;
        case Value::Kind::Date:
            out += static_cast<char>(0x33);
            putBE(out, std::bit_cast<std::uint64_t>(v.date()->secondsSinceReferenceDate), 8);
            break;
        case Value::Kind::String: encodeString(out, *v.string()); break;
        case Value::Kind::Data:
            marker(out, 0x40, v.data()->size());
            out.append(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
            break;
        case Value::Kind::Uid: {
            const std::uint64_t u = v.uid()->value;
            const int size = sizeFor(u);
            out += static_cast<char>(0x80 | (size - 1));
            putBE(out, u, size);
            break;
        }
        default: break;
        }
        return out;
    }

    // Scalars with identical encodings share one object, as the platform's writer does.
    std::uint64_t addScalar(std::string encoded) {
        auto [it, inserted] = uniqued_.try_emplace(encoded, objects_.size());
        if (inserted) objects_.push_back(Object{nullptr, {}, std::move(encoded)});
        return it->second;
    }

    std::uint64_t add(const Value& v) {
        if (v.kind() == Value::Kind::Array) {
            const std::uint64_t index = objects_.size();
            objects_.push_back(Object{&v, {}, {}});
            std::vector<std::uint64_t> refs;
            refs.reserve(v.array()->size());
            for (const auto& item : *v.array()) refs.push_back(add(item));
            objects_[index].refs = std::move(refs);
            return index;
        }
        if (v.kind() == Value::Kind::Dictionary) {
            const std::uint64_t index = objects_.size();
            objects_.push_back(Object{&v, {}, {}});
            const auto& dict = *v.dictionary();
            std::vector<std::uint64_t> refs;
            refs.reserve(dict.size() * 2);
            for (const auto& [key, item] : dict) {
                std::string encoded;
                encodeString(encoded, key);
                refs.push_back(addScalar(std::move(encoded)));
            }
            for (const auto& [key, item] : dict) refs.push_back(add(item));
            objects_[index].refs = std::move(refs);
            return index;
        }
        return addScalar(encodeScalar(v));
    }

    void emit(const Object& o, Data& out) const {
        if (!o.value) {
            out.insert(out.end(), o.scalar.begin(), o.scalar.end());
            return;
        }
        std::string head;
        if (o.value->kind() == Value::Kind::Array)
            marker(head, 0xA0, o.refs.size());
        else
            marker(head, 0xD0, o.refs.size() / 2);
        out.insert(out.end(), head.begin(), head.end());
        for (auto r : o.refs) putBE(out, r, refSize_);
    }

    std::vector<Object> objects_;
    std::unordered_map<std::string, std::uint64_t> uniqued_;
    int refSize_ = 1;
};

// ---- binary reader ----------------------------------------------------------------------

class BinaryReader {
public:
    BinaryReader(const std::uint8_t* bytes, std::size_t size) : p_(bytes), size_(size) {}

    std::optional<Value> read() {
        if (size_ < 8 + 32 || std::memcmp(p_, "bplist00", 8) != 0) return std::nullopt;
        const std::uint8_t* trailer = p_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t count = be(trailer + 8, 8);
        const std::uint64_t top = be(trailer + 16, 8);
        tableOffset_ = be(trailer + 24, 8);
        if (!validSize(offsetSize_) || !validSize(refSize_)) return std::nullopt;
        if (count == 0 || top >= count || tableOffset_ < 9) return std::nullopt;
        const std::uint64_t tableEnd = size_ - 32;
        if (tableOffset_ > tableEnd || count > (tableEnd - tableOffset_) / offsetSize_) return std::nullopt;
        count_ = count;
        // Every visit of an object costs its value and the bytes of its text or data, however
        // often it is shared; a fixed multiple of the input stops a small list of shared
        // objects from expanding without bound.
        budget_ = size_ * kExpansionPerInputByte + kExpansionFloor;
        state_.assign(count, 0);
        Value out;
        if (!readObject(top, 0, out)) return std::nullopt;
        return out;
    }

private:
    static bool validSize(int s) { return s == 1 || s == 2 || s == 4 || s == 8; }

    static std::uint64_t be(const std::uint8_t* q, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | q[i];
        return v;
    }

    std::optional<std::uint64_t> offsetOf(std::uint64_t index) const {
        const std::uint64_t o = be(p_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (o < 8 || o >= tableOffset_) return std::nullopt;
        return o;
    }

    // Room left between pos and the offset table.
    bool has(std::uint64_t pos, std::uint64_t n) const { return pos <= tableOffset_ && n <= tableOffset_ - pos; }

    // Reads a length that may follow the marker as an integer object; pos moves past it.
    bool readLength(std::uint8_t low, std::uint64_t& pos, std::uint64_t& length) const {
        if (low != 0x0F) {
            length = low;
            return true;
        }
        if (!has(pos, 1)) return false;
        const std::uint8_t m = p_[pos++];
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
        const int n = 1 << (m & 0x0F);
        if (!has(pos, static_cast<std::uint64_t>(n))) return false;
        length = be(p_ + pos, n);
        pos += static_cast<std::uint64_t>(n);
        return true;
    }

    // Takes the cost of what is being decoded from the budget; false once it is spent.
    bool charge(std::uint64_t bytes) {
        if (bytes > budget_) {
            budget_ = 0;
            return false;
        }
        budget_ -= bytes;
        return true;
    }

    bool readObject(std::uint64_t index, int depth, Value& out) {
        if (depth > kMaxDepth || !charge(sizeof(Value))) return false;
        auto off = offsetOf(index);
        if (!off) return false;
        std::uint64_t pos = *off;
        const std::uint8_t m = p_[pos++];
        const std::uint8_t low = m & 0x0F;
        switch (m >> 4) {
        case 0x0:
            if (m == 0x08 || m == 0x09) {
                out = Value(m == 0x09);
                return true;
            }
            return false;
        case 0x1: return readInteger(low, pos, out);
        case 0x2: {
            if (low != 2 && low != 3) return false;
            const int n = 1 << low;
            if (!has(pos, static_cast<std::uint64_t>(n))) return false;
            const std::uint64_t bits = be(p_ + pos, n);
            out = Value(n == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                               : std::bit_cast<double>(bits));
            return true;
        }
        case 0x3:
            if (m != 0x33 || !has(pos, 8)) return false;
            out = Value(Date{std::bit_cast<double>(be(p_ + pos, 8))});
            return true;
        case 0x4: {
            std::uint64_t length;
            if (!readLength(low, pos, length) || !has(pos, length) || !charge(length)) return false;
            out = Value(Data(p_ + pos, p_ + pos + length));
            return true;
        }
        case 0x5:
        case 0x6: {
            std::string s;
            if (!readString(m, pos, s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case 0x8: {
            const int n = low + 1;
            if (n > 8 || !has(pos, static_cast<std::uint64_t>(n))) return false;
            out = Value(Uid{be(p_ + pos, n)});
            return true;
        }
        case 0xA:
        case 0xD: return readContainer(m, index, pos, depth, out);
        default: return false;
        }
    }

    bool readInteger(std::uint8_t low, std::uint64_t pos, Value& out) const {
        if (low > 4) return false;
        const int n = 1 << low;
        if (!has(pos, static_cast<std::uint64_t>(n))) return false;
        if (n == 16) {
            // Sixteen bytes hold unsigned numbers above INT64_MAX; the high half must be zero
            // (or a sign extension, which a few writers produce for negative numbers).
            const std::uint64_t high = be(p_ + pos, 8);
            const std::uint64_t lowBits = be(p_ + pos + 8, 8);
            if (high == 0) {
                out = Value(Integer{static_cast<std::int64_t>(lowBits), lowBits > 0x7FFFFFFFFFFFFFFFull});
                return true;
            }
            if (high == ~0ull && lowBits > 0x7FFFFFFFFFFFFFFFull) {
                out = Value(Integer{static_cast<std::int64_t>(lowBits), false});
                return true;
            }
            return false;
        }
        const std::uint64_t v = be(p_ + pos, n);
        out = Value(Integer{static_cast<std::int64_t>(v), false});
        return true;
    }

    bool readString(std::uint8_t m, std::uint64_t pos, std::string& s) {
        std::uint64_t length;
        if (!readLength(m & 0x0F, pos, length)) return false;
        if ((m >> 4) == 0x5) {
            // Latin-1 takes up to two bytes a character in UTF-8.
            if (!has(pos, length) || !charge(length * 2)) return false;
            s.reserve(length);
            // One-byte strings are ASCII; read stray high bytes as Latin-1 rather than drop them.
            for (std::uint64_t i = 0; i < length; ++i) appendUTF8(s, p_[pos + i]);
            return true;
        }
        // A UTF-16 unit takes up to three bytes in UTF-8.
        if (length > tableOffset_ / 2 || !has(pos, length * 2) || !charge(length * 3)) return false;
        s.reserve(length);
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint32_t u = static_cast<std::uint32_t>(be(p_ + pos + 2 * i, 2));
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
                const auto next = static_cast<std::uint32_t>(be(p_ + pos + 2 * (i + 1), 2));
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    appendUTF8(s, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate has no UTF-8 form
            appendUTF8(s, u);
        }
        return true;
    }

    bool readRef(std::uint64_t pos, std::uint64_t& ref) const {
        ref = be(p_ + pos, refSize_);
        return ref < count_;
    }

    bool readContainer(std::uint8_t m, std::uint64_t index, std::uint64_t pos, int depth, Value& out) {
        std::uint64_t n;
        if (!readLength(m & 0x0F, pos, n)) return false;
        const bool isDict = (m >> 4) == 0xD;
        const std::uint64_t refs = isDict ? n * 2 : n;
        if (n > tableOffset_ || !has(pos, refs * static_cast<std::uint64_t>(refSize_))) return false;
        if (depth >= kMaxDepth) return false;  // the root container counts as the first level
        if (state_[index]) return false;       // a container inside itself
        state_[index] = 1;
        bool ok = true;
        if (isDict) {
            Dictionary dict;
            for (std::uint64_t i = 0; i < n && ok; ++i) {
                std::uint64_t keyRef, valueRef;
                Value key, value;
                ok = readRef(pos + i * refSize_, keyRef) && readRef(pos + (n + i) * refSize_, valueRef) &&
                     readObject(keyRef, depth + 1, key) && key.string() && readObject(valueRef, depth + 1, value);
                if (ok) dict.insert_or_assign(*key.string(), std::move(value));
            }
            if (ok) out = Value(std::move(dict));
        } else {
            Array array;
            array.reserve(static_cast<std::size_t>(n));
            for (std::uint64_t i = 0; i < n && ok; ++i) {
                std::uint64_t ref;
                Value item;
                ok = readRef(pos + i * refSize_, ref) && readObject(ref, depth + 1, item);
                if (ok) array.push_back(std::move(item));
            }
            if (ok) out = Value(std::move(array));
        }
        state_[index] = 0;
        return ok;
    }

    const std::uint8_t* p_;
    std::size_t size_;
    int offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, tableOffset_ = 0, budget_ = 0;
    std::vector<std::uint8_t> state_;
};

// ---- XML writer -------------------------------------------------------------------------

void appendEscaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;  // a raw CR would be read back as a line feed
        default: out += c;
        }
    }
}

std::string base64(const Data& d) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((d.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < d.size(); i += 3) {
        const std::uint32_t b0 = d[i];
        const std::uint32_t b1 = i + 1 < d.size() ? d[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < d.size() ? d[i + 2] : 0;
        const std::uint32_t w = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(w >> 18) & 63];
        out += kAlphabet[(w >> 12) & 63];
        out += i + 1 < d.size() ? kAlphabet[(w >> 6) & 63] : '=';
        out += i + 2 < d.size() ? kAlphabet[w & 63] : '=';
    }
    return out;
}

std::string formatReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    return formatDouble(d);
}

std::string formatXMLDate(const Date& d) {
    const CivilTime c = civilFromReferenceSeconds(d.secondsSinceReferenceDate);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(c.year), c.month, c.day,
                  c.hour, c.minute, c.second);
    return buf;
}

void writeXMLValue(std::string& out, const Value& v, int indent) {
    const std::string tabs(static_cast<std::size_t>(indent), '\t');
    out += tabs;
    switch (v.kind()) {
    case Value::Kind::Boolean: out += *v.boolean() ? "<true/>\n" : "<false/>\n"; return;
    case Value::Kind::Integer: {
        const Integer& i = *v.integer();
        out += "<integer>";
        out += i.isBigUnsigned ? std::to_string(i.asUnsigned()) : std::to_string(i.value);
        out += "</integer>\n";
        return;
    }
    case Value::Kind::Real: out += "<real>" + formatReal(*v.real()) + "</real>\n"; return;
    case Value::Kind::Date: out += "<date>" + formatXMLDate(*v.date()) + "</date>\n"; return;
    case Value::Kind::String:
        out += "<string>";
        appendEscaped(out, *v.string());
        out += "</string>\n";
        return;
    case Value::Kind::Data: {
        out += "<data>\n";
        const std::string text = base64(*v.data());
        for (std::size_t i = 0; i < text.size(); i += 68) out += tabs + text.substr(i, 68) + "\n";
        out += tabs + "</data>\n";
        return;
    }
    case Value::Kind::Uid:
        // The platform's XML form of an archive reference.
        out += "<dict>\n" + tabs + "\t<key>CF$UID</key>\n" + tabs + "\t<integer>" + std::to_string(v.uid()->value) +
               "</integer>\n" + tabs + "</dict>\n";
        return;
    case Value::Kind::Array:
        if (v.array()->empty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const auto& item : *v.array()) writeXMLValue(out, item, indent + 1);
        out += tabs + "</array>\n";
        return;
    case Value::Kind::Dictionary:
        if (v.dictionary()->empty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        for (const auto& [key, item] : *v.dictionary()) {
            out += tabs + "\t<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            writeXMLValue(out, item, indent + 1);
        }
        out += tabs + "</dict>\n";
        return;
    case Value::Kind::Null: return;  // excluded by isSerializable
    }
}

// XML cannot carry a NUL character at all, nor a date that is no point in time.
bool fitsXML(const Value& v, int depth) {
    if (const auto* s = v.string()) return s->find('\0') == std::string::npos;
    if (const auto* d = v.date()) return std::isfinite(d->secondsSinceReferenceDate);
    if (const auto* a = v.array())
        return std::all_of(a->begin(), a->end(), [&](const Value& i) { return fitsXML(i, depth + 1); });
    if (const auto* d = v.dictionary())
        return std::all_of(d->begin(), d->end(), [&](const auto& kv) {
            return kv.first.find('\0') == std::string::npos && fitsXML(kv.second, depth + 1);
        });
    return true;
}

// ---- XML reader (libplist) --------------------------------------------------------------

// libplist's XML parser recurses once per nesting level; refuse lists nested deeper than we
// accept before handing them over. Counting every opening container tag errs on the safe side.
bool xmlNestingWithinLimit(const char* s, std::size_t n) {
    int depth = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (s[i] != '<') continue;
        const char* t = s + i + 1;
        const std::size_t left = n - i - 1;
        const bool closing = t[0] == '/';
        const char* name = closing ? t + 1 : t;
        const std::size_t nameLeft = closing ? left - 1 : left;
        std::size_t len = 0;
        if (nameLeft >= 5 && std::memcmp(name, "array", 5) == 0) len = 5;
        else if (nameLeft >= 4 && std::memcmp(name, "dict", 4) == 0) len = 4;
        if (!len) continue;
        const std::size_t end = static_cast<std::size_t>(name - s) + len;
        if (end < n && s[end] == '/') continue;  // <array/>
        if (closing) {
            --depth;
        } else if (++depth > kMaxDepth) {
            return false;
        }
    }
    return true;
}

struct PlistDeleter {
    void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The text libplist would write for one scalar node, for the facts its getters lose.
std::string xmlTextOf(plist_t node, const char* tag) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml) return {};
    std::string text(xml, length);
    plist_to_xml_free(xml);
    const std::string open = std::string("<") + tag + ">";
    const auto b = text.find(open);
    const auto e = text.find(std::string("</") + tag + ">");
    if (b == std::string::npos || e == std::string::npos || e < b) return {};
    return text.substr(b + open.size(), e - b - open.size());
}

bool fromNode(plist_t node, int depth, Value& out) {
    if (depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Negative numbers and numbers above INT64_MAX share their bits here; the text tells.
        const bool big = u > 0x7FFFFFFFFFFFFFFFull && xmlTextOf(node, "integer").rfind('-', 0) != 0;
        out = Value(Integer{static_cast<std::int64_t>(u), big});
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        out = Value(std::string(s ? s : "", s ? length : 0));
        return true;
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* d = plist_get_data_ptr(node, &length);
        const auto* b = reinterpret_cast<const std::uint8_t*>(d);
        out = Value(d ? Data(b, b + length) : Data{});
        return true;
    }
    case PLIST_DATE: {
        // The getter squeezes seconds into 32 bits; the written text keeps every date.
        auto seconds = parseISODate(xmlTextOf(node, "date"));
        if (!seconds) return false;
        out = Value(Date{*seconds});
        return true;
    }
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        out = Value(Uid{u});
        return true;
    }
    case PLIST_ARRAY: {
        Array array;
        const std::uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Value item;
            if (!fromNode(plist_array_get_item(node, i), depth + 1, item)) return false;
            array.push_back(std::move(item));
        }
        out = Value(std::move(array));
        return true;
    }
    case PLIST_DICT: {
        if (plist_dict_get_size(node) == 1) {
            plist_t ref = plist_dict_get_item(node, "CF$UID");
            std::uint64_t u = 0;
            if (ref && plist_get_node_type(ref) == PLIST_UINT) plist_get_uint_val(ref, &u);
            // References are 32-bit; anything else stays an ordinary dictionary.
            if (ref && plist_get_node_type(ref) == PLIST_UINT && u <= 0xFFFFFFFFull) {
                out = Value(Uid{u});
                return true;
            }
        }
        Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            Value v;
            const bool ok = key && fromNode(item, depth + 1, v);
            if (ok) dict.insert_or_assign(std::string(key), std::move(v));
            std::free(key);
            if (!ok) {
                std::free(it);
                return false;
            }
        }
        std::free(it);
        out = Value(std::move(dict));
        return true;
    }
    default: return false;
    }
}

// The value of a <real> text as strtod reads it in the C locale: leading blanks skipped, the
// number at the start taken, 0 when there is none.
double realFromText(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos) return 0;
    std::size_t used = 0;
    return parseDoublePrefix(text.substr(start), used).value_or(0);
}

// A real as an integer significand and an exponent with no decimal separator ("125e-1"):
// every locale's strtod reads that alike, and exactly.
std::string separatorFreeReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    std::string out;
    for (char c : text.substr(0, e)) {
        if (c == '.') continue;
        out += c;
    }
    const auto point = text.find('.');
    if (point != std::string_view::npos && point < e) exponent -= static_cast<int>(e - point - 1);
    return out + "e" + std::to_string(exponent);
}

// libplist 2.2 reads <real> text with the process locale's atof, so under a comma-decimal
// locale "0.5" reads as 0. Every real is read here instead and handed over in a form without a
// decimal separator. Comments and CDATA sections are passed over; a real whose text holds an
// entity or a comment is left to libplist. Nothing when the list holds no real.
std::optional<std::string> withSeparatorFreeReals(std::string_view xml) {
    constexpr std::string_view open = "<real>", close = "</real>";
    constexpr auto npos = std::string_view::npos;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = xml.find('<'); i != npos; i = xml.find('<', i)) {
        const std::string_view rest = xml.substr(i);
        const std::string_view skipEnd = rest.starts_with("<!--") ? "-->" : rest.starts_with("<![CDATA[") ? "]]>" : "";
        if (!skipEnd.empty()) {
            const auto end = xml.find(skipEnd, i + 4);
            if (end == npos) break;
            i = end + skipEnd.size();
            continue;
        }
        if (!rest.starts_with(open)) {
            ++i;
            continue;
        }
        const std::size_t textStart = i + open.size();
        const std::size_t textEnd = xml.find(close, textStart);
        if (textEnd == npos) break;
        i = textEnd + close.size();
        const std::string_view text = xml.substr(textStart, textEnd - textStart);
        if (text.find_first_of("&<") != npos) continue;
        if (out.empty()) out.reserve(xml.size() + xml.size() / 8);
        out.append(xml.substr(copied, textStart - copied));
        out += separatorFreeReal(realFromText(text));
        copied = textEnd;
    }
    if (copied == 0) return std::nullopt;
    out.append(xml.substr(copied));
    return out;
}

std::optional<Value> parseXML(const char* s, std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max() || !xmlNestingWithinLimit(s, n)) return std::nullopt;
    const auto normalised = withSeparatorFreeReals(std::string_view(s, n));
    if (normalised) {
        if (normalised->size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        s = normalised->data();
        n = normalised->size();
    }
    plist_t root = nullptr;
    plist_from_xml(s, static_cast<std::uint32_t>(n), &root);
    if (!root) return std::nullopt;
    PlistPtr owned(root);
    Value out;
    if (!fromNode(root, 0, out)) return std::nullopt;
    return out;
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

// ---- reading and writing ------------------------------------------------------------------

std::optional<Value> parsePropertyList(const void* bytes, std::size_t size) {
    if (!bytes || size == 0) return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // Whatever a list holds, reading it must not end the process: running out of memory
    // on the way reads as a list that is no list.
    try {
        if (size >= 6 && std::memcmp(p, "bplist", 6) == 0) return BinaryReader(p, size).read();
        return parseXML(static_cast<const char*>(bytes), size);
    } catch (const std::exception& e) {
        systemLog(std::string("A property list of ") + std::to_string(size) + " bytes could not be read: " + e.what());
        return std::nullopt;
    }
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

std::optional<std::string> writeXMLPropertyList(const Value& v) {
    if (!isSerializable(v) || !fitsXML(v, 0)) return std::nullopt;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeXMLValue(out, v, 0);
    out += "</plist>\n";
    return out;
}

std::optional<Data> writePropertyList(const Value& v, PlistFormat format) {
    if (format == PlistFormat::Binary) return BinaryWriter().write(v);
    auto xml = writeXMLPropertyList(v);
    if (!xml) return std::nullopt;
    return Data(xml->begin(), xml->end());
}

}  // namespace fnd
