// The objects a keyed archive holds: property-list values (strings, numbers, data, dates),
// arrays and dictionaries of objects, the null object, a rect value, a file URL, and our own
// archivable records. Records are shared: one record referenced twice is one object.
#pragma once

#include "platform/foundation/PropertyList.h"

#include <concepts>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fnd {

class Codable;

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// A file URL; path is the absolute file-system path it names.
struct FileURL {
    std::string path;
    bool operator==(const FileURL&) const = default;
};

// The null object: what an archive holds where a root or element stands for "no object".
struct NullObject {
    bool operator==(const NullObject&) const = default;
};

class Object {
public:
    using Array = std::vector<Object>;
    using Dictionary = std::map<std::string, Object>;  // archives we read and write key by text
    enum class Kind { Nil, Null, Value, Record, Array, Dictionary, Rect, FileURL };

    Object() = default;  // nil: no object
    Object(std::nullptr_t) {}
    Object(NullObject n) : v_(n) {}
    // A property-list value; its arrays and dictionaries become arrays and dictionaries of
    // objects, and a Null value is nil. A value given up is moved in, not copied: a stage's
    // archived shortcuts and settings are hundreds of bytes, made anew at every archive.
    Object(const Value& v);
    Object(Value&& v);
    Object(const char* s) : Object(Value(s)) {}
    Object(std::string s) : Object(Value(std::move(s))) {}
    Object(Array a) : v_(std::move(a)) {}
    Object(Dictionary d) : v_(std::move(d)) {}
    Object(Rect r) : v_(r) {}
    Object(FileURL u) : v_(std::move(u)) {}
    template <std::derived_from<Codable> T>
    Object(std::shared_ptr<T> record) {
        if (record) v_ = std::shared_ptr<Codable>(std::move(record));
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNil() const { return kind() == Kind::Nil; }

    // A scalar property-list value (string, number, boolean, data or date), else nullptr.
    const Value* value() const { return std::get_if<Value>(&v_); }
    const std::string* string() const { return value() ? value()->string() : nullptr; }
    const Data* data() const { return value() ? value()->data() : nullptr; }
    const Date* date() const { return value() ? value()->date() : nullptr; }
    const Array* array() const { return std::get_if<Array>(&v_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }
    const Rect* rect() const { return std::get_if<Rect>(&v_); }
    const FileURL* fileURL() const { return std::get_if<FileURL>(&v_); }
    const std::shared_ptr<Codable>* record() const { return std::get_if<std::shared_ptr<Codable>>(&v_); }

    // The record as a T, or nullptr when this is no record of that type.
    template <class T>
    std::shared_ptr<T> as() const {
        const auto* r = record();
        return r ? std::dynamic_pointer_cast<T>(*r) : nullptr;
    }

    // The whole object as a property list, when it is made only of strings, numbers, data,
    // dates, arrays and dictionaries; nothing otherwise.
    std::optional<Value> propertyList() const;

    // Values compare as property lists do; records compare by identity.
    friend bool operator==(const Object& a, const Object& b);

private:
    std::variant<std::monostate, NullObject, Value, std::shared_ptr<Codable>, Array, Dictionary, Rect, FileURL> v_;
};

// The platform's text forms of geometry, as archives carry them: "{x, y}" and
// "{{x, y}, {w, h}}". Reading is lenient about blanks.
std::string stringFromPoint(Point p);
std::optional<Point> pointFromString(std::string_view text);
std::string stringFromRect(const Rect& r);
std::optional<Rect> rectFromString(std::string_view text);

// "file:///a%20b" for the path "/a b", and back; nothing for a text that is no file URL.
std::string fileURLString(const FileURL& url);
std::optional<FileURL> fileURLFromString(std::string_view text);

}  // namespace fnd
