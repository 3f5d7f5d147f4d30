// The binary property-list codec ("bplist00"): our own reader and writer, which keep every
// value the format can hold (unsigned numbers above INT64_MAX, 64-bit dates, strings with NUL
// characters) and bound what hostile input may cost.
#include "platform/foundation/PropertyListCodec.h"

#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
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
        if (isDict && n > kMaxDictionaryEntries) return false;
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

}  // namespace

std::optional<Value> readBinaryPropertyList(const std::uint8_t* bytes, std::size_t size) {
    return BinaryReader(bytes, size).read();
}

std::optional<Data> writeBinaryPropertyList(const Value& root) { return BinaryWriter().write(root); }

}  // namespace fnd::plistcodec
