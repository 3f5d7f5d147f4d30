// The binary property-list codec ("bplist00"): our own reader and writer, which keep every
// value the format can hold (unsigned numbers above INT64_MAX, 64-bit dates, strings with NUL
// characters) and bound what hostile input may cost.
#include "platform/foundation/PropertyListCodec.h"
#include "platform/foundation/ProbingTable.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fnd::plistcodec {

namespace {

// What a binary list may decode to: this many bytes per byte of input, plus a floor for small
// lists. Lists without shared objects stay far below it.
constexpr std::uint64_t kExpansionPerInputByte = 128;
constexpr std::uint64_t kExpansionFloor = std::uint64_t{4} << 20;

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

// ---- binary writer ----------------------------------------------------------------------

// Big-endian bytes of v in size bytes (1, 2, 4 or 8).
void storeBE(std::uint8_t* p, std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

int sizeFor(std::uint64_t v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFFull) return 4;
    return 8;
}

// A quick hash of an encoded scalar, for the uniquing table.
std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h = (h ^ tail) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// Lays the tree out in one walk, then writes it. Objects are numbered in the order the walk
// meets them (a container before what it holds, a dictionary's keys before its values), and
// scalars with identical encodings share one object, as the platform's writer does; stored
// lists and byte-for-byte comparisons of archives depend on exactly these bytes.
class BinaryWriter {
public:
    std::optional<Data> write(const Value& root) {
        const std::uint64_t top = add(root, 0);
        if (failed_) return std::nullopt;
        const std::uint64_t count = objects_.size();
        const int refSize = sizeFor(count - 1);

        std::uint64_t tableOffset = 8;
        for (const auto& o : objects_) tableOffset += o.type ? containerSize(o, refSize) : o.length;
        const int offsetSize = sizeFor(tableOffset);
        Data out(tableOffset + count * static_cast<std::uint64_t>(offsetSize) + 32);
        std::memcpy(out.data(), "bplist00", 8);
        std::uint8_t* p = out.data() + 8;
        std::uint8_t* offsets = out.data() + tableOffset;
        for (const auto& o : objects_) {
            storeBE(offsets, static_cast<std::uint64_t>(p - out.data()), offsetSize);
            offsets += offsetSize;
            if (!o.type) {
                std::memcpy(p, arena_.data() + o.start, o.length);
                p += o.length;
                continue;
            }
            p = containerHead(p, o.type, o.type == kDictionary ? o.length / 2 : o.length);
            for (std::uint64_t i = 0; i < o.length; ++i, p += refSize) storeBE(p, refs_[o.start + i], refSize);
        }
        std::uint8_t* trailer = offsets;
        trailer[6] = static_cast<std::uint8_t>(offsetSize);
        trailer[7] = static_cast<std::uint8_t>(refSize);
        storeBE(trailer + 8, count, 8);
        storeBE(trailer + 16, top, 8);
        storeBE(trailer + 24, tableOffset, 8);
        return out;
    }

private:
    static constexpr std::uint8_t kArray = 0xA0, kDictionary = 0xD0;

    struct Object {
        std::uint64_t start;   // a scalar's first byte in arena_; a container's first slot in refs_
        std::uint64_t length;  // a scalar's bytes; a container's references (keys, then values)
        std::uint8_t type;     // 0 for a scalar, else the container's marker
    };

    static std::uint64_t containerSize(const Object& o, int refSize) {
        const std::uint64_t n = o.type == kDictionary ? o.length / 2 : o.length;
        return (n < 15 ? 1 : 2 + static_cast<std::uint64_t>(sizeFor(n))) + o.length * static_cast<std::uint64_t>(refSize);
    }

    // A marker with its length, which from 15 on follows as an integer object.
    static std::uint8_t* containerHead(std::uint8_t* p, std::uint8_t type, std::uint64_t length) {
        if (length < 15) {
            *p++ = static_cast<std::uint8_t>(type | length);
            return p;
        }
        const int size = sizeFor(length);
        *p++ = static_cast<std::uint8_t>(type | 0x0F);
        *p++ = static_cast<std::uint8_t>(0x10 | std::countr_zero(static_cast<unsigned>(size)));
        storeBE(p, length, size);
        return p + size;
    }

    std::uint8_t* grow(std::size_t n) {
        const std::size_t at = arena_.size();
        arena_.resize(at + n);
        return arena_.data() + at;
    }

    void putByte(std::uint8_t b) { arena_.push_back(b); }
    void putBE(std::uint64_t v, int size) { storeBE(grow(static_cast<std::size_t>(size)), v, size); }

    void marker(std::uint8_t type, std::uint64_t length) {
        if (length < 15) {
            putByte(static_cast<std::uint8_t>(type | length));
        } else {
            putByte(static_cast<std::uint8_t>(type | 0x0F));
            encodeInteger(static_cast<std::int64_t>(length), false);
        }
    }

    void encodeInteger(std::int64_t v, bool bigUnsigned) {
        if (bigUnsigned) {
            putByte(0x14);
            putBE(0, 8);
            putBE(static_cast<std::uint64_t>(v), 8);
            return;
        }
        // Negative numbers always take eight bytes: the smaller sizes are unsigned.
        const int size = v < 0 ? 8 : sizeFor(static_cast<std::uint64_t>(v));
        putByte(static_cast<std::uint8_t>(0x10 | std::countr_zero(static_cast<unsigned>(size))));
        putBE(static_cast<std::uint64_t>(v), size);
    }

    // False for text that is not UTF-8: such a tree cannot be written.
    bool encodeString(const std::string& s) {
        if (isASCII(s)) {
            marker(0x50, s.size());
            std::memcpy(grow(s.size()), s.data(), s.size());
            return true;
        }
        if (!utf8ToUTF16(s, units_)) return false;
        marker(0x60, units_.size());
        std::uint8_t* p = grow(units_.size() * 2);
        for (auto u : units_) {
            storeBE(p, u, 2);
            p += 2;
        }
        return true;
    }

    // Encodes a scalar at the end of the arena; false for what no list can hold.
    bool encodeScalar(const Value& v) {
        switch (v.kind()) {
        case Value::Kind::Boolean: putByte(*v.boolean() ? 0x09 : 0x08); return true;
        case Value::Kind::Integer: encodeInteger(v.integer()->value, v.integer()->isBigUnsigned); return true;
        case Value::Kind::Real:
            putByte(0x23);
            putBE(std::bit_cast<std::uint64_t>(*v.real()), 8);
            return true;
        case Value::Kind::Date:
            putByte(0x33);
            putBE(std::bit_cast<std::uint64_t>(v.date()->secondsSinceReferenceDate), 8);
            return true;
        case Value::Kind::String: return encodeString(*v.string());
        case Value::Kind::Data:
            marker(0x40, v.data()->size());
            if (!v.data()->empty()) std::memcpy(grow(v.data()->size()), v.data()->data(), v.data()->size());
            return true;
        case Value::Kind::Uid: {
            const std::uint64_t u = v.uid()->value;
            const int size = sizeFor(u);
            putByte(static_cast<std::uint8_t>(0x80 | (size - 1)));
            putBE(u, size);
            return true;
        }
        default: return false;  // Null: "no value"
        }
    }

    // The object of the scalar just encoded from arena byte start on: an earlier one with the
    // same bytes (the new bytes are dropped), else a new one.
    std::uint64_t uniqueScalar(std::size_t start) {
        const std::uint8_t* bytes = arena_.data() + start;
        const std::size_t length = arena_.size() - start;
        const auto sameBytes = [&](std::uint64_t object) {
            const Object& seen = objects_[object];
            return seen.length == length && std::memcmp(arena_.data() + seen.start, bytes, length) == 0;
        };
        const std::uint64_t fresh = objects_.size();
        const std::uint64_t object = scalars_.findOrAdd(hashBytes(bytes, length), sameBytes, fresh);
        if (object == fresh) {
            objects_.push_back(Object{start, length, 0});
        } else {
            arena_.resize(start);
        }
        return object;
    }

    // Numbers the value and what it holds; sets failed_ (and stops) at the first thing that
    // cannot be written.
    std::uint64_t add(const Value& v, int depth) {
        if (failed_) return 0;
        if (const auto* array = v.array()) {
            const auto [index, slot] = addContainer(kArray, array->size(), depth);
            for (std::size_t i = 0; i < array->size() && !failed_; ++i) {
                const std::uint64_t ref = add((*array)[i], depth + 1);
                refs_[slot + i] = ref;
            }
            return index;
        }
        if (const auto* dict = v.dictionary()) {
            const auto [index, slot] = addContainer(kDictionary, dict->size() * 2, depth);
            std::uint64_t next = slot;
            for (auto it = dict->begin(); it != dict->end() && !failed_; ++it) {
                const std::size_t start = arena_.size();
                if (!encodeString(it->first)) failed_ = true;
                else refs_[next++] = uniqueScalar(start);
            }
            for (auto it = dict->begin(); it != dict->end() && !failed_; ++it) {
                const std::uint64_t ref = add(it->second, depth + 1);
                refs_[next++] = ref;
            }
            return index;
        }
        const std::size_t start = arena_.size();
        if (!encodeScalar(v)) {
            failed_ = true;
            return 0;
        }
        return uniqueScalar(start);
    }

    // A container takes its number and its reference slots before its contents are numbered;
    // none goes deeper than the readers take.
    std::pair<std::uint64_t, std::uint64_t> addContainer(std::uint8_t type, std::size_t refs, int depth) {
        if (depth >= kMaxDepth) failed_ = true;
        const std::uint64_t index = objects_.size();
        const std::uint64_t slot = refs_.size();
        objects_.push_back(Object{slot, refs, type});
        refs_.resize(slot + refs);
        return {index, slot};
    }

    std::vector<Object> objects_;
    std::vector<std::uint64_t> refs_;
    std::vector<std::uint8_t> arena_;  // the encodings of all scalar objects, one after another
    ProbingTable scalars_;             // the scalar objects, by their encodings
    std::vector<std::uint16_t> units_;  // scratch for text that is not ASCII
    bool failed_ = false;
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
            const std::string_view bytes(reinterpret_cast<const char*>(p_ + pos), static_cast<std::size_t>(length));
            if (isASCII(bytes)) {
                s.assign(bytes);
                return true;
            }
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

    // A dictionary key: a string object, read as readObject reads one.
    bool readKey(std::uint64_t index, std::string& key) {
        if (!charge(sizeof(Value))) return false;
        auto off = offsetOf(index);
        if (!off) return false;
        const std::uint8_t m = p_[*off];
        return (m >> 4 == 0x5 || m >> 4 == 0x6) && readString(m, *off + 1, key);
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
        if (isDict && n > kMaxDictionaryEntries) return false;
        if (depth >= kMaxDepth) return false;  // the root container counts as the first level
        if (state_[index]) return false;       // a container inside itself
        state_[index] = 1;
        bool ok = true;
        if (isDict) {
            Dictionary dict;
            for (std::uint64_t i = 0; i < n && ok; ++i) {
                std::uint64_t keyRef, valueRef;
                std::string key;
                ok = readRef(pos + i * refSize_, keyRef) && readRef(pos + (n + i) * refSize_, valueRef) &&
                     readKey(keyRef, key);
                // Written lists hold their keys sorted: each then goes in at the end. A key met
                // again takes the later value.
                if (ok) ok = readObject(valueRef, depth + 1, dict.try_emplace(dict.end(), std::move(key))->second);
            }
            if (ok) out = Value(std::move(dict));
        } else {
            Array array;
            array.reserve(static_cast<std::size_t>(n));
            for (std::uint64_t i = 0; i < n && ok; ++i) {
                std::uint64_t ref;
                ok = readRef(pos + i * refSize_, ref) && readObject(ref, depth + 1, array.emplace_back());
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

}  // namespace

std::optional<Value> readBinaryPropertyList(const std::uint8_t* bytes, std::size_t size) {
    return BinaryReader(bytes, size).read();
}

std::optional<Data> writeBinaryPropertyList(const Value& root) { return BinaryWriter().write(root); }

}  // namespace fnd::plistcodec
