// The XML property-list codec: our own writer; our own reader of the form that writer gives;
// and for any other text, libplist 2.2's parser behind a nesting pre-check and a locale-proof
// reading of reals, where the facts its getters lose (dates beyond 32-bit seconds, the sign of
// large integers) are read back from the text it would write.
#include "platform/foundation/PropertyListCodec.h"

#include <plist/plist.h>

#include "platform/foundation/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

using namespace plistcodec;

namespace {

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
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

// ---- XML writer -------------------------------------------------------------------------

// Writes a value's text straight into one buffer: tags, indentation and numbers go in without
// a string of their own. XML cannot carry a NUL character at all, nor a date that is no point
// in time: meeting one, the writer stops and says so.
class XMLWriter {
public:
    explicit XMLWriter(std::string& out) : out_(out) {}

    bool value(const Value& v, std::size_t indent) {
        tabs(indent);
        switch (v.kind()) {
        case Value::Kind::Boolean: put(*v.boolean() ? "<true/>\n" : "<false/>\n"); return true;
        case Value::Kind::Integer: {
            const Integer& i = *v.integer();
            put("<integer>");
            char buf[24];
            const auto end = i.isBigUnsigned ? std::to_chars(buf, buf + sizeof buf, i.asUnsigned()).ptr
                                             : std::to_chars(buf, buf + sizeof buf, i.value).ptr;
            out_.append(buf, end);
            put("</integer>\n");
            return true;
        }
        case Value::Kind::Real: {
            put("<real>");
            real(*v.real());
            put("</real>\n");
            return true;
        }
        case Value::Kind::Date: {
            if (!std::isfinite(v.date()->secondsSinceReferenceDate)) return false;
            const CivilTime c = civilFromReferenceSeconds(v.date()->secondsSinceReferenceDate);
            char buf[96];
            const int n = std::snprintf(buf, sizeof buf, "<date>%04lld-%02u-%02uT%02u:%02u:%02uZ</date>\n",
                                        static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
            out_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        case Value::Kind::String:
            put("<string>");
            if (!escaped(*v.string())) return false;
            put("</string>\n");
            return true;
        case Value::Kind::Data:
            put("<data>\n");
            base64Lines(*v.data(), indent);
            tabs(indent);
            put("</data>\n");
            return true;
        case Value::Kind::Uid: {
            // The platform's XML form of an archive reference.
            put("<dict>\n");
            tabs(indent + 1);
            put("<key>CF$UID</key>\n");
            tabs(indent + 1);
            put("<integer>");
            char buf[24];
            out_.append(buf, std::to_chars(buf, buf + sizeof buf, v.uid()->value).ptr);
            put("</integer>\n");
            tabs(indent);
            put("</dict>\n");
            return true;
        }
        case Value::Kind::Array:
            if (v.array()->empty()) {
                put("<array/>\n");
                return true;
            }
            put("<array>\n");
            for (const auto& item : *v.array())
                if (!value(item, indent + 1)) return false;
            tabs(indent);
            put("</array>\n");
            return true;
        case Value::Kind::Dictionary:
            if (v.dictionary()->empty()) {
                put("<dict/>\n");
                return true;
            }
            put("<dict>\n");
            for (const auto& [key, item] : *v.dictionary()) {
                tabs(indent + 1);
                put("<key>");
                if (!escaped(key)) return false;
                put("</key>\n");
                if (!value(item, indent + 1)) return false;
            }
            tabs(indent);
            put("</dict>\n");
            return true;
        case Value::Kind::Null: return false;  // excluded by isSerializable
        }
        return false;
    }

private:
    void put(std::string_view s) { out_.append(s.data(), s.size()); }
    void tabs(std::size_t n) { out_.append(n, '\t'); }

    void real(double d) {
        if (std::isnan(d)) return put("nan");
        if (std::isinf(d)) return put(d > 0 ? "+infinity" : "-infinity");
        char buf[32];
        out_.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
    }

    // Runs of text with nothing to escape go in whole; false at a NUL.
    bool escaped(std::string_view s) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::string_view entity;
            switch (s[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '\r': entity = "&#13;"; break;  // a raw CR would be read back as a line feed
            case '\0': return false;
            default: continue;
            }
            out_.append(s.data() + run, i - run);
            put(entity);
            run = i + 1;
        }
        out_.append(s.data() + run, s.size() - run);
        return true;
    }

    // The data's base64 text in lines of 68 characters (51 bytes), each after the indentation
    // and ending in a line feed, written straight into room made once at the end of the text.
    void base64Lines(const Data& d, std::size_t indent) {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The two characters of every 12 bits: two look-ups for each three bytes, not four.
        static constexpr auto kPairs = [] {
            std::array<char, 4096 * 2> pairs{};
            for (std::size_t i = 0; i < 4096; ++i) {
                pairs[2 * i] = kAlphabet[i >> 6];
                pairs[2 * i + 1] = kAlphabet[i & 63];
            }
            return pairs;
        }();
        constexpr std::size_t kLineBytes = 51;  // 68 characters
        const std::size_t n = d.size();
        const std::size_t chars = (n + 2) / 3 * 4;
        const std::size_t lines = (n + kLineBytes - 1) / kLineBytes;
        const std::size_t start = out_.size();
        out_.resize(start + chars + lines * (indent + 1));
        char* p = out_.data() + start;
        const std::uint8_t* in = d.data();
        for (std::size_t i = 0; i < n;) {
            std::memset(p, '\t', indent);
            p += indent;
            // Whole groups of three bytes, then the last one or two with their padding.
            const std::size_t lineEnd = std::min(n, i + kLineBytes);
            for (; i + 3 <= lineEnd; i += 3) {
                const std::uint32_t w = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
                std::memcpy(p, &kPairs[(w >> 12) * 2], 2);
                std::memcpy(p + 2, &kPairs[(w & 4095) * 2], 2);
                p += 4;
            }
            if (i < lineEnd) {
                const bool two = i + 1 < lineEnd;
                const std::uint32_t w = (std::uint32_t{in[i]} << 16) | (two ? std::uint32_t{in[i + 1]} << 8 : 0);
                p[0] = kAlphabet[w >> 18];
                p[1] = kAlphabet[(w >> 12) & 63];
                p[2] = two ? kAlphabet[(w >> 6) & 63] : '=';
                p[3] = '=';
                p += 4;
                i = lineEnd;
            }
            *p++ = '\n';
        }
    }

    std::string& out_;
};

// ---- XML reader (libplist) --------------------------------------------------------------

// libplist's XML parser recurses once per nesting level, and each key it adds to a dictionary
// is looked up among those already there (quadratic in large dictionaries): refuse lists nested
// deeper, or with larger dictionaries, than we accept before handing them over. Counting every
// opening container tag and every key tag errs on the safe side.
std::optional<std::string> xmlLimits(const char* s, std::size_t n) {
    constexpr std::size_t kInArray = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> keys;  // per open container: the keys seen in a dictionary so far
    auto isTag = [&](std::size_t at, std::string_view name) {
        if (n - at < name.size() || std::memcmp(s + at, name.data(), name.size()) != 0) return false;
        const std::size_t end = at + name.size();
        return end == n || s[end] == '>' || s[end] == '/' || std::isspace(static_cast<unsigned char>(s[end]));
    };
    // Tag to tag: the text between them is passed over a block at a time.
    const char* const last = s + (n > 0 ? n - 1 : 0);
    for (const char* at = s; (at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(last - at))));
         ++at) {
        const std::size_t i = static_cast<std::size_t>(at - s);
        const bool closing = s[i + 1] == '/';
        const std::size_t name = i + 1 + (closing ? 1 : 0);
        if (!closing && isTag(name, "key")) {
            if (!keys.empty() && keys.back() != kInArray && ++keys.back() > kMaxDictionaryEntries) {
                return "a dictionary in it holds more than " + std::to_string(kMaxDictionaryEntries) + " entries";
            }
            continue;
        }
        const bool dict = isTag(name, "dict");
        if (!dict && !isTag(name, "array")) continue;
        const std::size_t end = name + (dict ? 4 : 5);
        if (end < n && s[end] == '/') continue;  // <array/>
        if (closing) {
            if (!keys.empty()) keys.pop_back();
        } else if (keys.size() >= static_cast<std::size_t>(kMaxDepth)) {
            return "it nests more than " + std::to_string(kMaxDepth) + " levels deep";
        } else {
            keys.push_back(dict ? 0 : kInArray);
        }
    }
    return std::nullopt;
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
            // Written lists hold their keys sorted: each then goes in at the end.
            if (ok) dict.insert_or_assign(dict.end(), std::string(key), std::move(v));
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

// ---- XML reader, the written form -----------------------------------------------------------

// The XML our writer gives (writeXMLPropertyList) read straight into values, without building
// libplist's tree and converting it: that takes most of the time a folder of presets costs.
// It takes only that form, where the text leaves no doubt what libplist would read: the
// writer's header, blanks, tabs and line feeds between tags, the writer's four entities, plain
// decimal numbers, and base64 in whole groups. Anything else (a date, a comment, a number or
// entity of another form, a carriage return, text that is not UTF-8, lists beyond the limits)
// stops it with nothing, and libplist reads the list as before.
class WrittenFormReader {
public:
    WrittenFormReader(const char* s, std::size_t n) : p_(s), end_(s + n) {}

    std::optional<Value> read() {
        if (!take(kHeader)) return std::nullopt;
        Value root;
        if (!value(root, 0)) return std::nullopt;
        skipBlanks();
        if (!take("</plist>")) return std::nullopt;
        skipBlanks();
        if (p_ != end_) return std::nullopt;
        return root;
    }

private:
    static constexpr std::string_view kHeader =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";

    const char* p_;
    const char* const end_;

    bool take(std::string_view s) {
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
        p_ += s.size();
        return true;
    }
    void skipBlanks() {
        while (p_ != end_ && (*p_ == '\n' || *p_ == '\t' || *p_ == ' ')) ++p_;
    }
    // The text up to the next '<', which must open `close`.
    bool textUntil(std::string_view close, std::string_view& text) {
        const auto* at = static_cast<const char*>(std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_)));
        if (!at) return false;
        text = std::string_view(p_, static_cast<std::size_t>(at - p_));
        p_ = at;
        return take(close);
    }

    // Key and string text: the writer's entities decoded; nothing else that libplist would
    // treat as markup or change.
    static bool plainText(std::string_view text, std::string& out) {
        out.clear();
        out.reserve(text.size());
        bool ascii = true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '&') {
                const std::string_view rest = text.substr(i);
                static constexpr std::pair<std::string_view, char> kEntities[] = {
                    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'}};
                bool known = false;
                for (const auto& [entity, character] : kEntities) {
                    if (!rest.starts_with(entity)) continue;
                    out.push_back(character);
                    i += entity.size() - 1;
                    known = true;
                    break;
                }
                if (!known) return false;
                continue;
            }
            const auto u = static_cast<unsigned char>(c);
            if (c == '>' || c == '\r' || (u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) return false;
            if (u >= 0x80) ascii = false;
            out.push_back(c);
        }
        return ascii || isValidUTF8(out);
    }

    // "-12", "7": decimal digits within 64 bits, after a minus sign within a signed number's.
    // No leading zero: libplist reads "010" as an octal number.
    static bool integerFrom(std::string_view text, Integer& out) {
        const bool negative = !text.empty() && text[0] == '-';
        const std::string_view digits = text.substr(negative ? 1 : 0);
        if (digits.empty() || digits.size() > 20 || (digits.size() > 1 && digits[0] == '0')) return false;
        std::uint64_t u = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (u > (~std::uint64_t{0} - digit) / 10) return false;
            u = u * 10 + digit;
        }
        if (negative) {
            if (u > 0x8000000000000000ull) return false;
            out = Integer{static_cast<std::int64_t>(0 - u), false};
        } else {
            out = Integer{static_cast<std::int64_t>(u), u > 0x7FFFFFFFFFFFFFFFull};
        }
        return true;
    }

    // "-0.25", "12", "1e+21": the writer's decimal form, read exactly as strtod reads it.
    static bool realFrom(std::string_view text, double& out) {
        const bool negative = !text.empty() && text[0] == '-';
        const std::string_view number = text.substr(negative ? 1 : 0);
        std::size_t i = 0;
        const auto digits = [&] {
            const std::size_t start = i;
            while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
            return i > start;
        };
        if (!digits()) return false;
        if (i < number.size() && number[i] == '.' && (++i, !digits())) return false;
        if (i < number.size() && number[i] == 'e') {
            ++i;
            if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
            if (!digits()) return false;
        }
        if (i != number.size()) return false;
        double d = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), d);
        if (error != std::errc() || end != number.data() + number.size()) return false;
        out = negative ? -d : d;
        return true;
    }

    // Whole groups of four base64 characters, '=' only at the end; blanks, tabs and line feeds
    // anywhere between them.
    static bool base64From(std::string_view text, Data& out) {
        static constexpr auto kValues = [] {
            std::array<std::int8_t, 256> values{};
            values.fill(-1);
            constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
            return values;
        }();
        out.clear();
        out.reserve(text.size() / 4 * 3);
        std::uint32_t group = 0;
        int count = 0, padding = 0;
        for (const char c : text) {
            if (c == '\n' || c == '\t' || c == ' ') continue;
            if (padding > 0 && c != '=') return false;  // nothing after the padding
            std::int8_t v = kValues[static_cast<unsigned char>(c)];
            if (c == '=') {
                if (count < 2) return false;  // "=" fills only the third or fourth place
                ++padding;
                v = 0;
            } else if (v < 0) {
                return false;
            }
            group = group << 6 | static_cast<std::uint32_t>(v);
            if (++count < 4) continue;
            // The writer leaves no bits beyond the last byte.
            if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) return false;
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
            if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
        return count == 0;
    }

    // `depth`: the containers open around this value.
    bool value(Value& out, int depth) {
        skipBlanks();
        std::string_view text;
        if (take("<dict>")) {
            if (depth >= kMaxDepth) return false;
            Dictionary dictionary;
            std::string key;
            for (;;) {
                skipBlanks();
                if (take("</dict>")) break;
                if (!take("<key>") || !textUntil("</key>", text) || !plainText(text, key)) return false;
                if (dictionary.size() >= kMaxDictionaryEntries) return false;
                // Written lists hold their keys sorted: each goes in at the end.
                const auto before = dictionary.size();
                auto at = dictionary.emplace_hint(dictionary.end(), std::move(key), Value());
                if (dictionary.size() == before) return false;  // a key twice
                if (!value(at->second, depth + 1)) return false;
            }
            // An archive's reference: a dictionary of "CF$UID" alone, holding a 32-bit number.
            if (dictionary.size() == 1 && dictionary.begin()->first == "CF$UID") {
                const Integer* i = dictionary.begin()->second.integer();
                if (i && !i->isBigUnsigned && i->value >= 0 && i->value <= 0xFFFFFFFFll) {
                    out = Value(Uid{static_cast<std::uint64_t>(i->value)});
                    return true;
                }
            }
            out = Value(std::move(dictionary));
            return true;
        }
        if (take("<string>")) {
            std::string s;
            if (!textUntil("</string>", text) || !plainText(text, s)) return false;
            out = Value(std::move(s));
            return true;
        }
        if (take("<integer>")) {
            Integer i;
            if (!textUntil("</integer>", text) || !integerFrom(text, i)) return false;
            out = Value(i);
            return true;
        }
        if (take("<real>")) {
            double d = 0;
            if (!textUntil("</real>", text) || !realFrom(text, d)) return false;
            out = Value(d);
            return true;
        }
        if (take("<data>")) {
            Data d;
            if (!textUntil("</data>", text) || !base64From(text, d)) return false;
            out = Value(std::move(d));
            return true;
        }
        if (take("<true/>")) return out = Value(true), true;
        if (take("<false/>")) return out = Value(false), true;
        if (take("<array>")) {
            if (depth >= kMaxDepth) return false;
            Array array;
            for (;;) {
                skipBlanks();
                if (take("</array>")) break;
                if (!value(array.emplace_back(), depth + 1)) return false;
            }
            out = Value(std::move(array));
            return true;
        }
        if (take("<dict/>")) return out = Value(Dictionary{}), true;
        if (take("<array/>")) return out = Value(Array{}), true;
        return false;
    }
};

}  // namespace

std::optional<std::string> plistcodec::xmlLimitProblem(const char* s, std::size_t n) { return xmlLimits(s, n); }

std::optional<Value> plistcodec::readWrittenXMLPropertyList(const char* s, std::size_t n) { return WrittenFormReader(s, n).read(); }

std::optional<Value> plistcodec::readXMLPropertyList(const char* s, std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (auto written = readWrittenXMLPropertyList(s, n)) return written;
    return readXMLPropertyListWithLibplist(s, n);
}

std::optional<Value> plistcodec::readXMLPropertyListWithLibplist(const char* s, std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max() || xmlLimits(s, n)) return std::nullopt;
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

bool writeXMLPropertyList(const Value& v, std::string& out) {
    out.assign(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n");
    if (!isSerializable(v) || !XMLWriter(out).value(v, 0)) {
        out.clear();
        return false;
    }
    out.append("</plist>\n");
    return true;
}

std::optional<std::string> writeXMLPropertyList(const Value& v) {
    std::string out;
    if (!writeXMLPropertyList(v, out)) return std::nullopt;
    return out;
}

}  // namespace fnd
