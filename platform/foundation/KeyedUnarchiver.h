// Reads keyed archives (binary or XML) written by KeyedArchiver or by the platform.
//
// Archives come from files users import and from another process, so reading never trusts
// them: UIDs are bounds-checked, classes must resolve through the class table, a record that
// refers back to itself, nesting beyond a fixed depth and unbounded expansion of shared
// containers all give "no object", and a value of the wrong type under a key reads as missing.
// An object referenced twice decodes once: both references give the same record.
//
// Secure decoding builds only the classes the call allows (records must also support secure
// coding); strings, numbers, data, dates, arrays, dictionaries and the null object are always
// admitted. A record's decodeObject without a class list uses the list of the top-level call.
#pragma once

#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/KeyedCoding.h"
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

class KeyedUnarchiver {
public:
    // Plain decoding: any registered class. Nothing when the data is no archive or its root
    // does not decode; a nil Object when the root is nil or the null object.
    static std::optional<Object> unarchiveObject(const Data& data);
    // Secure decoding of a root of one of the allowed classes.
    static std::optional<Object> unarchivedObjectOfClasses(const ClassList& allowed, const Data& data);
    // Secure decoding of a record root of type T (T::kArchiveIdentity); nullptr on failure or nil.
    template <class T>
    static std::shared_ptr<T> unarchivedObjectOfClass(const Data& data) {
        auto root = unarchivedObjectOfClasses({T::kArchiveIdentity}, data);
        return root ? root->template as<T>() : nullptr;
    }

    bool requiresSecureCoding() const { return secure_; }

    // For decoding functions: the keys of the object being decoded.
    bool containsValueForKey(std::string_view key) const;
    Object decodeObject(std::string_view key);
    Object decodeObjectOfClasses(const ClassList& allowed, std::string_view key);
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(std::string_view key) {
        return decodeObjectOfClasses({T::kArchiveIdentity}, key).template as<T>();
    }
    // Missing or ill-typed keys give false / 0 / the zero point. An integer outside the field's
    // range makes the object being decoded fail, as the platform's coder does.
    bool decodeBool(std::string_view key);
    std::int32_t decodeInt32(std::string_view key);
    std::int64_t decodeInt64(std::string_view key);
    float decodeFloat(std::string_view key);
    double decodeDouble(std::string_view key);
    Point decodePoint(std::string_view key);
    // True once a value of the object being decoded was out of its field's range: the object
    // will be refused, so its decoder should leave out side effects that outlive the decode.
    bool currentObjectFailed() const { return !frames_.empty() && frames_.back().failed; }

    // Conveniences over decodeObject: the value when it is of that type.
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Data> decodeData(std::string_view key);
    std::optional<Value> decodePropertyList(std::string_view key);

    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

private:
    struct Frame {
        const Dictionary* keys;
        bool failed = false;
    };
    enum class State : std::uint8_t { Unseen, Decoding, Done, Failed };
    struct Decoded {
        State state = State::Unseen;
        Object object;
        std::uint64_t size = 0;  // values this object expands to, for the expansion budget
    };
    enum class Builtin : std::uint8_t { None, Array, Dictionary, Date, Null, String, Data, Value, URL };
    struct ClassInfo {
        Builtin builtin = Builtin::None;
        std::string identity;
        const CodableClass* cls = nullptr;  // the record class; nullptr for Foundation classes
    };

    KeyedUnarchiver(bool secure, const ClassList& allowed) : secure_(secure), allowed_(allowed) {}
    static std::optional<Object> unarchive(bool secure, const ClassList& allowed, const Data& data);
    static std::optional<Object> unarchiveUnguarded(bool secure, const ClassList& allowed, const Data& data);

    const Value* valueForKey(std::string_view key) const;
    std::optional<Object> decodeReference(const Value& ref, const ClassList& allowed);
    std::optional<Object> decodeUid(std::uint64_t uid, const ClassList& allowed);
    const ClassInfo* resolveClass(const Dictionary& dict);
    bool admits(const ClassInfo& info, const ClassList& allowed) const;
    std::optional<Object> decodeFoundation(Builtin kind, const Dictionary& dict, const ClassList& allowed,
                                           std::uint64_t& size);
    std::optional<Object> decodeRecord(const CodableClass& cls, const Dictionary& dict);
    bool charge(std::uint64_t size);
    void failCurrent();

    bool secure_;
    ClassList allowed_;
    const Array* objects_ = nullptr;
    std::vector<Decoded> decoded_;
    std::vector<Frame> frames_;
    std::uint64_t budget_ = 0;
    std::map<std::uint64_t, std::optional<ClassInfo>> classInfo_;               // by class-dictionary UID
    std::map<std::string, std::optional<CodableClass>, std::less<>> classes_;  // by identity
};

}  // namespace fnd
