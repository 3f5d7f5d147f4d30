/*
 * Converts between plain property-list values and the richer Object tree, which can also hold
 * records, rectangles and file URLs, and turns points, rectangles and file URLs into text and
 * back. Building an Object from a Value wraps arrays and dictionaries level by level, and
 * propertyList() walks the same tree back. The text readers share a cursor into the string that
 * each step moves forward, and they accept a text only when nothing but blanks follows the closing
 * brace.
 */
#include "platform/foundation/KeyedArchiveObject.h"

#include <cmath>

#include "platform/foundation/NumberText.h"

namespace fnd {

// Null leaves v_ at its default. A null inside an array still gets its own element, so the
// positions of later items don't shift.
Object::Object(const Value& v) {
    if (const auto* a = v.array()) {
        Array items;
        items.reserve(a->size());
        for (const auto& item : *a) items.emplace_back(item);
        v_ = std::move(items);
    } else if (const auto* d = v.dictionary()) {
        Dictionary items;
        for (const auto& [key, item] : *d) items.emplace(key, Object(item));
        v_ = std::move(items);
    } else if (!v.isNull()) {
        v_ = v;
    }
}

// Takes the items one by one out of the source, so large trees are not copied; the caller's value
// must not be relied on afterwards.
Object::Object(Value&& v) {
    if (auto* a = v.array()) {
        Array items;
        items.reserve(a->size());
        for (auto& item : *a) items.emplace_back(std::move(item));
        v_ = std::move(items);
    } else if (auto* d = v.dictionary()) {
        Dictionary items;
        // The hint expects keys to arrive in order, which spares a search for each; a wrong hint
        // would cost time but not change the result.
        for (auto& [key, item] : *d) items.emplace_hint(items.end(), key, Object(std::move(item)));
        v_ = std::move(items);
    } else if (!v.isNull()) {
        v_ = std::move(v);
    }
}

// All or nothing: a single nested item of another kind, such as a rectangle or record, makes the
// whole conversion return nullopt instead of dropping that item.
std::optional<Value> Object::propertyList() const {
    switch (kind()) {
    case Kind::Value: return *value();
    case Kind::Array: {
        fnd::Array out;
        out.reserve(array()->size());
        for (const auto& item : *array()) {
            auto v = item.propertyList();
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        return Value(std::move(out));
    }
    case Kind::Dictionary: {
        fnd::Dictionary out;
        for (const auto& [key, item] : *dictionary()) {
            auto v = item.propertyList();
            if (!v) return std::nullopt;
            out.emplace(key, std::move(*v));
        }
        return Value(std::move(out));
    }
    default: return std::nullopt;
    }
}

bool operator==(const Object& a, const Object& b) {
    // Must come first: the cases below dereference b's accessor for a's kind.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Object::Kind::Nil:
    case Object::Kind::Null: return true;
    case Object::Kind::Value: return *a.value() == *b.value();
    case Object::Kind::Record: return *a.record() == *b.record();
    case Object::Kind::Array: return *a.array() == *b.array();
    case Object::Kind::Dictionary: return *a.dictionary() == *b.dictionary();
    case Object::Kind::Rect: return *a.rect() == *b.rect();
    case Object::Kind::FileURL: return *a.fileURL() == *b.fileURL();
    }
    return false;
}

namespace {

// Reads "{a, b}" at text[pos...], moving pos past it.
bool parsePair(std::string_view text, std::size_t& pos, double& a, double& b) {
    auto skip = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    };
    auto expect = [&](char c) {
        skip();
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    };
    auto num = [&](double& out) {
        skip();
        std::size_t used = 0;
        const auto value = parseDoublePrefix(text.substr(pos), used);
        // Infinity and NaN are refused, so no parsed coordinate can be non-finite.
        if (!value || !std::isfinite(*value)) return false;
        out = *value;
        pos += used;
        return true;
    };
    // The order of the operands is the grammar. On failure pos and the outputs may be partly
    // changed, so callers must discard them.
    return expect('{') && num(a) && expect(',') && num(b) && expect('}');
}

bool atEnd(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    return pos == text.size();
}

// '%' is absent, so a literal percent sign gets escaped and reads back unchanged; '/' is present,
// so separators stay readable.
bool unreservedInPath(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
           c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string stringFromPoint(Point p) {
    std::string out = "{";
    out += formatDouble(p.x);
    out += ", ";
    out += formatDouble(p.y);
    out += '}';
    return out;
}

std::optional<Point> pointFromString(std::string_view text) {
    Point p;
    std::size_t pos = 0;
    if (!parsePair(text, pos, p.x, p.y) || !atEnd(text, pos)) return std::nullopt;
    return p;
}

std::string stringFromRect(const Rect& r) {
    std::string out = "{";
    out += stringFromPoint({r.x, r.y});
    out += ", ";
    out += stringFromPoint({r.width, r.height});
    out += '}';
    return out;
}

// Reads "{{x, y}, {width, height}}". Only the form is checked: a negative width or height is
// accepted.
std::optional<Rect> rectFromString(std::string_view text) {
    Rect r;
    std::size_t pos = 0;
    auto expect = [&](char c) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    };
    if (!expect('{') || !parsePair(text, pos, r.x, r.y) || !expect(',') || !parsePair(text, pos, r.width, r.height) ||
        !expect('}') || !atEnd(text, pos))
        return std::nullopt;
    return r;
}

std::string fileURLString(const FileURL& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15; a space (0x20) becomes
    // "%20".
    for (unsigned char c : url.path) {
        if (unreservedInPath(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<FileURL> fileURLFromString(std::string_view text) {
    constexpr std::string_view scheme = "file://";
    if (text.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    FileURL url;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            url.path += rest[i];
            continue;
        }
        // Both digits must exist: in "/%4" i is 1 and the size 3, so 3 >= 3 rejects it.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int hi = hexDigit(rest[i + 1]), lo = hexDigit(rest[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;  // no NUL inside a path
        url.path += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own increment passes the '%'.
        i += 2;
    }
    return url;
}

}  // namespace fnd
