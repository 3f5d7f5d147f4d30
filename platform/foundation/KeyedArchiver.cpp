#include "platform/foundation/KeyedArchiver.h"

#include <bit>
#include <cstring>

namespace fnd {

namespace {

// A value nested as deeply as a property list may be sits inside a few records and the arrays
// that hold them (a preset, a stage, its sub-chain, the stage in it); room for those keeps every
// preset that was read fit to be archived.
constexpr int kRecordLevels = 16;
constexpr int kMaxEncodeDepth = kMaxNestingDepth + kRecordLevels;

Array classChain(const std::string& name) { return Array{Value(name), Value("NSObject")}; }

// A byte key per scalar, so that equal values of the same kind share one archived object: a
// kind letter, then the value's bytes.
std::string scalarKey(const Value& v) {
    std::string key;
    auto tagged = [&](char kind, const void* bytes, std::size_t size) {
        key.reserve(size + 1);
        key.push_back(kind);
        key.append(static_cast<const char*>(bytes), size);
    };
    auto bits = [&](char kind, std::uint64_t b) {
        char raw[8];
        std::memcpy(raw, &b, 8);
        tagged(kind, raw, 8);
    };
    switch (v.kind()) {
    case Value::Kind::String: tagged('s', v.string()->data(), v.string()->size()); break;
    case Value::Kind::Boolean: tagged('b', *v.boolean() ? "T" : "F", 1); break;
    case Value::Kind::Integer:
        bits(v.integer()->isBigUnsigned ? 'u' : 'i', static_cast<std::uint64_t>(v.integer()->value));
        break;
    case Value::Kind::Real: bits('r', std::bit_cast<std::uint64_t>(*v.real())); break;
    case Value::Kind::Data: tagged('d', v.data()->data(), v.data()->size()); break;
    default: break;
    }
    return key;
}

}  // namespace

std::optional<Data> KeyedArchiver::archivedData(const Object& root, bool requiringSecureCoding) {
    KeyedArchiver archiver(requiringSecureCoding);
    const std::uint64_t top = archiver.encode(root);
    if (archiver.failed_) return std::nullopt;
    Dictionary archive{
        {"$archiver", "NSKeyedArchiver"},
        {"$objects", std::move(archiver.objects_)},
        {"$top", Dictionary{{"root", Uid{top}}}},
        {"$version", 100000},
    };
    return writePropertyList(Value(std::move(archive)), PlistFormat::Binary);
}

std::uint64_t KeyedArchiver::reserve() {
    objects_.emplace_back();
    return objects_.size() - 1;
}

void KeyedArchiver::setInline(std::string_view key, Value v) {
    if (current_) current_->insert_or_assign(archiveKey(key), std::move(v));
}

void KeyedArchiver::encodeObject(const Object& object, std::string_view key) {
    if (!current_) return;
    const std::uint64_t uid = encode(object);
    setInline(key, Uid{uid});
}

void KeyedArchiver::encodeBool(bool v, std::string_view key) { setInline(key, Value(v)); }
void KeyedArchiver::encodeInt32(std::int32_t v, std::string_view key) { setInline(key, Value(v)); }
void KeyedArchiver::encodeInt64(std::int64_t v, std::string_view key) { setInline(key, Value(static_cast<long long>(v))); }
void KeyedArchiver::encodeFloat(float v, std::string_view key) { setInline(key, Value(v)); }
void KeyedArchiver::encodeDouble(double v, std::string_view key) { setInline(key, Value(v)); }
void KeyedArchiver::encodePoint(Point p, std::string_view key) { encodeObject(Object(stringFromPoint(p)), key); }

std::uint64_t KeyedArchiver::classReference(const std::string& name, bool foundation) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    Dictionary cls{{"$classname", Value(name)}};
    if (foundation) cls.emplace("$classes", classChain(name));
    objects_.emplace_back(std::move(cls));
    classes_.emplace(name, objects_.size() - 1);
    return objects_.size() - 1;
}

std::uint64_t KeyedArchiver::encodeScalar(const Value& v) {
    auto [it, inserted] = scalars_.try_emplace(scalarKey(v), objects_.size());
    if (inserted) objects_.push_back(v);
    return it->second;
}

// Objects take their UID before their contents and their class dictionary after them, as
// the platform's archiver numbers them.
std::uint64_t KeyedArchiver::encodeClassObject(std::string_view className, Dictionary contents) {
    const std::uint64_t uid = reserve();
    contents.emplace("$class", Uid{classReference(std::string(className), true)});
    objects_[uid] = Value(std::move(contents));
    return uid;
}

std::uint64_t KeyedArchiver::encodeRecord(const std::shared_ptr<Codable>& record) {
    if (auto it = records_.find(record.get()); it != records_.end()) return it->second;
    const std::string identity(record->classIdentity());
    if (secure_) {
        auto cls = codableClass(identity);
        if (!cls || !cls->supportsSecureCoding) {
            failed_ = true;
            return 0;
        }
    }
    const std::uint64_t uid = reserve();
    records_.emplace(record.get(), uid);
    keepAlive_.push_back(record);

    Dictionary keys;
    Dictionary* outer = current_;
    current_ = &keys;
    record->encodeWithCoder(*this);
    current_ = outer;

    const std::string name = archiveClassName(identity);
    // A mapped name stands alone, as the platform writes it; an unmapped one carries its chain.
    Dictionary cls{{"$classname", Value(name)}};
    auto it = classes_.find(name);
    std::uint64_t classUid;
    if (it != classes_.end()) {
        classUid = it->second;
    } else {
        if (name == identity) cls.emplace("$classes", classChain(name));
        objects_.emplace_back(std::move(cls));
        classUid = objects_.size() - 1;
        classes_.emplace(name, classUid);
    }
    keys.emplace("$class", Uid{classUid});
    objects_[uid] = Value(std::move(keys));
    return uid;
}

std::uint64_t KeyedArchiver::encode(const Object& object) {
    if (failed_) return 0;
    if (depth_ >= kMaxEncodeDepth) {
        failed_ = true;
        return 0;
    }
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(depth_);

    switch (object.kind()) {
    case Object::Kind::Nil: return 0;
    case Object::Kind::Null: return encodeClassObject("NSNull", {});
    case Object::Kind::Value: {
        const Value& v = *object.value();
        if (const auto* date = v.date())
            return encodeClassObject("NSDate", Dictionary{{"NS.time", date->secondsSinceReferenceDate}});
        if (v.kind() == Value::Kind::Uid) {
            failed_ = true;  // a reference is no object of its own
            return 0;
        }
        return encodeScalar(v);
    }
    case Object::Kind::Record: return encodeRecord(*object.record());
    case Object::Kind::Array: {
        const std::uint64_t uid = reserve();
        Array refs;
        refs.reserve(object.array()->size());
        // An array cannot hold nil; the null object stands in for it.
        for (const auto& item : *object.array()) refs.emplace_back(Uid{encode(item.isNil() ? Object(NullObject{}) : item)});
        Dictionary contents{{"NS.objects", std::move(refs)}};
        contents.emplace("$class", Uid{classReference("NSArray", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    case Object::Kind::Dictionary: {
        const std::uint64_t uid = reserve();
        Array keys, values;
        for (const auto& [key, item] : *object.dictionary()) keys.emplace_back(Uid{encodeScalar(Value(key))});
        for (const auto& [key, item] : *object.dictionary())
            values.emplace_back(Uid{encode(item.isNil() ? Object(NullObject{}) : item)});
        Dictionary contents{{"NS.keys", std::move(keys)}, {"NS.objects", std::move(values)}};
        contents.emplace("$class", Uid{classReference("NSDictionary", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    case Object::Kind::Rect: {
        const std::uint64_t uid = reserve();
        const std::uint64_t text = encodeScalar(Value(stringFromRect(*object.rect())));
        Dictionary contents{{"NS.special", 3}, {"NS.rectval", Uid{text}}};
        contents.emplace("$class", Uid{classReference("NSValue", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    case Object::Kind::FileURL: {
        const std::uint64_t uid = reserve();
        const std::uint64_t text = encodeScalar(Value(fileURLString(*object.fileURL())));
        Dictionary contents{{"NS.base", Uid{0}}, {"NS.relative", Uid{text}}};
        contents.emplace("$class", Uid{classReference("NSURL", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    }
    return 0;
}

}  // namespace fnd
