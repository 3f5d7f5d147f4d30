/*
 * Turns the bytes of a keyed archive into an object graph. The header is checked, then decoding
 * starts at the root reference and follows UIDs into the "$objects" array. decodeUid is the hub:
 * it resolves the class, checks it against the allowed list and passes the dictionary to
 * decodeFoundation or decodeRecord, which come back through decodeReference for nested objects.
 * Record decoders read their keys from the top of a frame stack. The per-UID states, the class
 * caches and the expansion budget last for one archive, while nesting depth is counted per thread.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/Log.h"

namespace fnd {

namespace {

// Objects nested deeper than this (across archives nested in data) give no object; it keeps a
// hostile archive from exhausting the stack.
constexpr int kMaxDecodeDepth = 200;
// Per thread rather than per unarchiver, so a decode function that opens another archive goes on
// counting from the depth already reached.
thread_local int tDecodeDepth = 0;

struct DepthGuard {
    bool ok;
    // Counts up even when the limit is passed, so the destructor's decrement balances in both
    // cases. The 200th nested object is accepted, the 201st refused.
    DepthGuard() : ok(++tDecodeDepth <= kMaxDecodeDepth) {}
    ~DepthGuard() { --tDecodeDepth; }
};

}  // namespace

// ---- top level ------------------------------------------------------------------------------

std::optional<Object> KeyedUnarchiver::unarchiveObject(const Data& data) { return unarchive(false, {}, data); }

std::optional<Object> KeyedUnarchiver::unarchivedObjectOfClasses(const ClassList& allowed, const Data& data) {
    return unarchive(true, allowed, data);
}

std::optional<Object> KeyedUnarchiver::unarchive(bool secure, const ClassList& allowed, const Data& data) {
    // Running out of memory on the way reads as an archive that holds nothing.
    try {
        // An exception thrown by a record's decode function ends up in the handler below too.
        // Unwinding runs the depth and frame guards, so the thread's depth count is right again
        // for the next archive.
        return unarchiveUnguarded(secure, allowed, data);
    } catch (const std::exception& e) {
        systemLog(std::string("An archive of ") + std::to_string(data.size()) + " bytes could not be read: " + e.what());
        return std::nullopt;
    }
}

std::optional<Object> KeyedUnarchiver::unarchiveUnguarded(bool secure, const ClassList& allowed, const Data& data) {
    // Must outlive the unarchiver below, whose objects_ and frames point into this parsed tree.
    const auto archive = parsePropertyList(data);
    if (!archive) return std::nullopt;
    const auto* archiver = archive->find("$archiver");
    const auto* version = archive->find("$version");
    const auto* objects = archive->find("$objects");
    const auto* top = archive->find("$top");
    if (!archiver || !archiver->string() || *archiver->string() != "NSKeyedArchiver") return std::nullopt;
    if (!version || !version->integer() || !objects || !objects->array() || objects->array()->empty()) return std::nullopt;
    const Value* root = top ? top->find("root") : nullptr;
    if (!root) return std::nullopt;

    KeyedUnarchiver u(secure, allowed);
    u.objects_ = objects->array();
    // One slot per archived object, sized once here; decodeUid indexes it with UIDs already
    // checked against the same count.
    u.decoded_.resize(u.objects_->size());
    // Shared containers may be referenced many times; this bounds what one archive can expand to.
    u.budget_ = 4 * static_cast<std::uint64_t>(data.size()) + 4096;
    auto result = u.decodeReference(*root, allowed);
    // A null object at the root becomes a nil Object, so callers meet one form of "no value";
    // nullopt stays reserved for failure.
    if (result && result->kind() == Object::Kind::Null) return Object();
    return result;
}

// ---- object graph ---------------------------------------------------------------------------

bool KeyedUnarchiver::charge(std::uint64_t size) {
    if (size > budget_) {
        budget_ = 0;
        return false;
    }
    budget_ -= size;
    return true;
}

std::optional<Object> KeyedUnarchiver::decodeReference(const Value& ref, const ClassList& allowed) {
    const auto* uid = ref.uid();
    if (!uid) return std::nullopt;  // an inline value where the archive must hold a reference
    return decodeUid(uid->value, allowed);
}

// Finds what a dictionary's "$class" stands for, once per class UID. The returned pointer stays
// valid while nested objects add more classes, because std::map does not move its entries;
// decodeUid relies on this across the recursive decode.
const KeyedUnarchiver::ClassInfo* KeyedUnarchiver::resolveClass(const Dictionary& dict) {
    auto classRef = dict.find("$class");
    if (classRef == dict.end() || !classRef->second.uid()) return nullptr;
    const std::uint64_t classUid = classRef->second.uid()->value;
    auto cached = classInfo_.find(classUid);
    if (cached != classInfo_.end()) return cached->second ? &*cached->second : nullptr;

    std::optional<ClassInfo> info;
    // UID 0 means nil, so a class reference of 0 names no class, just like one past the end of the
    // table.
    const Value* name = classUid > 0 && classUid < objects_->size() ? (*objects_)[classUid].find("$classname") : nullptr;
    if (name && name->string()) {
        static const std::map<std::string, Builtin, std::less<>> kFoundation = {
            {"NSArray", Builtin::Array},           {"NSMutableArray", Builtin::Array},
            {"NSDictionary", Builtin::Dictionary}, {"NSMutableDictionary", Builtin::Dictionary},
            {"NSDate", Builtin::Date},             {"NSNull", Builtin::Null},
            {"NSString", Builtin::String},         {"NSMutableString", Builtin::String},
            {"NSData", Builtin::Data},             {"NSMutableData", Builtin::Data},
            {"NSValue", Builtin::Value},           {"NSURL", Builtin::URL},
        };
        // Foundation names are matched before the read-name map is asked, so setUnarchiveClass has
        // no effect on the names in this table.
        if (auto f = kFoundation.find(*name->string()); f != kFoundation.end()) {
            info = ClassInfo{f->second, f->first, nullptr};
        } else {
            std::string identity = unarchiveClassIdentity(*name->string());
            auto cls = classes_.find(identity);
            // The class is copied from the process-wide table once per identity and kept, so a
            // registration replaced on another thread does not change or invalidate the decode
            // function in use here. An unknown identity is kept as an empty entry.
            if (cls == classes_.end()) cls = classes_.emplace(identity, codableClass(identity)).first;
            // A name no class of this process answers to resolves to nothing.
            if (cls->second && cls->second->decode) info = ClassInfo{Builtin::None, identity, &*cls->second};
        }
    }
    // Stored even when empty, so a class that did not resolve is not looked up again for the next
    // object naming it.
    auto& slot = classInfo_[classUid] = std::move(info);
    return slot ? &*slot : nullptr;
}

// Under secure decoding a record needs both its secure-coding flag and a place in the list, and
// NSValue and NSURL need the place only. With a list of just "NSURL", a URL and a date pass, but
// an NSValue does not. Records are compared by identity, after name mapping, not by the name in
// the archive.
bool KeyedUnarchiver::admits(const ClassInfo& info, const ClassList& allowed) const {
    if (!secure_) return true;
    switch (info.builtin) {
    case Builtin::Value:
    case Builtin::URL: break;
    case Builtin::None:
        if (!info.cls->supportsSecureCoding) return false;
        break;
    default: return true;  // property-list classes are always admitted
    }
    return std::find(allowed.begin(), allowed.end(), info.identity) != allowed.end();
}

// Decodes the object in one slot of the table. A nil Object means the reference was nil; nullopt
// means the object is refused, broken or over a limit.
std::optional<Object> KeyedUnarchiver::decodeUid(std::uint64_t uid, const ClassList& allowed) {
    if (uid == 0) return Object();
    // The bounds check comes first, so later indexing is valid. The unit is paid on each visit,
    // even for an object already decoded.
    if (uid >= objects_->size() || !charge(1)) return std::nullopt;
    DepthGuard depth;
    if (!depth.ok) return std::nullopt;

    const Value& v = (*objects_)[uid];
    const auto* dict = v.dictionary();
    if (!dict) {
        switch (v.kind()) {
        case Value::Kind::String:
            // A bare string of 100 bytes costs 1 + 6 = 7 units in total; one under 16 bytes costs
            // just the entry unit.
            if (!charge(v.string()->size() / 16)) return std::nullopt;
            return Object(v);
        case Value::Kind::Data:
            if (!charge(v.data()->size() / 16)) return std::nullopt;
            return Object(v);
        case Value::Kind::Integer:
        case Value::Kind::Real:
        case Value::Kind::Boolean:
        // Other archivers store a date as a bare property-list date rather than a date object.
        case Value::Kind::Date: return Object(v);
        default: return std::nullopt;  // arrays and references are no archived objects
        }
    }

    const ClassInfo* info = resolveClass(*dict);
    // Refused before any state changes: the same object may be allowed where another call asks.
    if (!info || !admits(*info, allowed)) return std::nullopt;

    Decoded& d = decoded_[uid];
    switch (d.state) {
    case State::Decoding: return std::nullopt;  // the object refers back to itself
    case State::Failed: return std::nullopt;
    case State::Done:
        // The second and later references get the stored result; for a record that is the same
        // shared instance, not a new decode.
        if (!charge(d.size)) return std::nullopt;
        return d.object;
    case State::Unseen: break;
    }

    // Set before the contents are decoded, so a reference leading back here finds it. An array
    // that contains itself therefore fails, while a record that asks for itself gets a nil object
    // from decodeObject and its decoder decides what follows.
    d.state = State::Decoding;
    std::uint64_t size = 1;
    auto result = info->builtin == Builtin::None ? decodeRecord(*info->cls, *dict)
                                                 : decodeFoundation(info->builtin, *dict, allowed, size);
    if (result && result->value()) {
        // Text and bytes are copied again for every reference to them, and paid for each time.
        const Value& leaf = *result->value();
        const std::uint64_t bytes = leaf.string() ? leaf.string()->size() : leaf.data() ? leaf.data()->size() : 0;
        if (charge(bytes / 16)) {
            // Inline text of 160 bytes gives a size of 1 + 10 = 11, so each later reference to it
            // costs 12 units with the one taken on entry.
            size += bytes / 16;
        } else {
            result = std::nullopt;
        }
    }
    Decoded& after = decoded_[uid];
    if (info->builtin == Builtin::Array || info->builtin == Builtin::Dictionary) {
        // Containers are decoded again for each reference (their elements may be allowed in
        // one place and not in another); the budget pays for the expansion.
        after.state = State::Unseen;
        return result;
    }
    // A failure is remembered as well: later references give nothing without running the decoder
    // again.
    after.state = result ? State::Done : State::Failed;
    if (result) {
        after.object = *result;
        after.size = size;
    }
    return result;
}

// Builds a value of one of the built-in classes. The caller's allowed list is handed down to the
// elements, so a record inside an array must be allowed where the array was asked for.
std::optional<Object> KeyedUnarchiver::decodeFoundation(Builtin kind, const Dictionary& dict, const ClassList& allowed,
                                                        std::uint64_t& size) {
    auto member = [&](const char* key) -> const Value* {
        auto it = dict.find(key);
        return it == dict.end() ? nullptr : &it->second;
    };
    // The referenced objects of an array or dictionary; a nil element fails the container.
    auto elements = [&](const Value* refs, Object::Array& out) {
        if (!refs || !refs->array()) return false;
        out.reserve(refs->array()->size());
        for (const auto& ref : *refs->array()) {
            auto item = decodeReference(ref, allowed);
            if (!item || item->isNil()) return false;
            size += 1;
            out.push_back(std::move(*item));
        }
        return true;
    };
    // A string held inline or by reference.
    auto text = [&](const Value* v) -> std::optional<std::string> {
        if (!v) return std::nullopt;
        if (v->string()) return *v->string();
        // The reference may lead to a bare string or to a string object; both end up as the same
        // text.
        auto o = v->uid() ? decodeReference(*v, allowed) : std::nullopt;
        if (o && o->string()) return *o->string();
        return std::nullopt;
    };

    switch (kind) {
    case Builtin::Array: {
        Object::Array items;
        if (!elements(member("NS.objects"), items)) return std::nullopt;
        return Object(std::move(items));
    }
    case Builtin::Dictionary: {
        Object::Array keys, values;
        // Keys and values are parallel lists paired by index, so lists of unequal length fail the
        // dictionary.
        if (!elements(member("NS.keys"), keys) || !elements(member("NS.objects"), values) || keys.size() != values.size())
            return std::nullopt;
        Object::Dictionary items;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i].string()) return std::nullopt;  // our dictionaries are keyed by text
            // If a key occurs twice, the later pair wins.
            items.insert_or_assign(*keys[i].string(), std::move(values[i]));
        }
        return Object(std::move(items));
    }
    case Builtin::Date: {
        const Value* time = member("NS.time");
        auto seconds = time ? time->asDouble() : std::nullopt;
        if (!seconds) return std::nullopt;
        return Object(Value(Date{*seconds}));
    }
    case Builtin::Null: return Object(NullObject{});
    case Builtin::String: {
        auto s = text(member("NS.string"));
        if (!s) return std::nullopt;
        return Object(std::move(*s));
    }
    case Builtin::Data: {
        const Value* bytes = member("NS.data");
        if (bytes && bytes->data()) return Object(*bytes);
        // The bytes may also sit in another object, either as bare data or as a further data
        // object.
        auto o = bytes && bytes->uid() ? decodeReference(*bytes, allowed) : std::nullopt;
        if (!o || !o->data()) return std::nullopt;
        return o;
    }
    case Builtin::Value: {
        const Value* special = member("NS.special");
        if (!special || special->exactInt64() != 3) return std::nullopt;  // only rects travel here
        auto s = text(member("NS.rectval"));
        auto rect = s ? rectFromString(*s) : std::nullopt;
        if (!rect) return std::nullopt;
        return Object(*rect);
    }
    case Builtin::URL: {
        const Value* base = member("NS.base");
        // An absent base and a reference to UID 0 both count as no base; any other value, even an
        // inline one, refuses the URL.
        if (base && !(base->uid() && base->uid()->value == 0)) return std::nullopt;  // relative URLs are not ours
        const Value* relative = member("NS.relative");
        // Unlike "NS.string", this text must be a reference; an inline string is refused.
        auto s = relative && relative->uid() ? text(relative) : std::nullopt;
        auto url = s ? fileURLFromString(*s) : std::nullopt;
        if (!url) return std::nullopt;
        return Object(*url);
    }
    case Builtin::None: break;
    }
    return std::nullopt;
}

// Runs a record's decode function with that record's dictionary on top of the frame stack, which
// is where the key methods look. A nested record pushes its own frame and removes it before
// returning, so the outer record's keys are current again.
std::optional<Object> KeyedUnarchiver::decodeRecord(const CodableClass& cls, const Dictionary& dict) {
    frames_.push_back(Frame{&dict});
    // Holds the vector, not the frame, since nested pushes may move the frames. Popping in a
    // destructor keeps the stack right when the decode function throws.
    struct Pop {
        std::vector<Frame>& frames;
        ~Pop() { frames.pop_back(); }
    } pop{frames_};
    std::shared_ptr<Codable> record = cls.decode(*this);
    // The flag is checked even if the decoder returned a record, because a decoder need not notice
    // that a number was out of range.
    if (!record || frames_.back().failed) return std::nullopt;
    return Object(std::move(record));
}

// Marks just the innermost record. The record around it sees a nil object under that key and may
// still succeed.
void KeyedUnarchiver::failCurrent() {
    if (!frames_.empty()) frames_.back().failed = true;
}

// ---- keys of the object being decoded --------------------------------------------------------

const Value* KeyedUnarchiver::valueForKey(std::string_view key) const {
    // Outside a record's decode function there is no frame, and each key reads as missing.
    if (frames_.empty()) return nullptr;
    const Dictionary& keys = *frames_.back().keys;
    // A decoder asking for "$class" looks up "$$class", so it cannot reach the archive's own class
    // reference by mistake.
    auto it = keys.find(archiveKey(key));
    return it == keys.end() ? nullptr : &it->second;
}

// True for a key stored with a nil reference or an unexpected type too, which the decode methods
// report as missing.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return valueForKey(key) != nullptr; }

Object KeyedUnarchiver::decodeObject(std::string_view key) { return decodeObjectOfClasses(allowed_, key); }

// A missing key, a refused or broken object, nil and the null object all give a nil Object. None
// of them fails the current record, so a decoder that requires the key has to check and return
// nullptr itself.
Object KeyedUnarchiver::decodeObjectOfClasses(const ClassList& allowed, std::string_view key) {
    const Value* v = valueForKey(key);
    if (!v) return Object();
    auto object = decodeReference(*v, allowed);
    if (!object || object->kind() == Object::Kind::Null) return Object();
    return std::move(*object);
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    const Value* v = valueForKey(key);
    if (!v) return false;
    if (const auto* b = v->boolean()) return *b;
    // Numbers other than zero count as true, so 0.5 gives true.
    if (auto d = v->asDouble()) return *d != 0;
    return false;
}

// Booleans give 1 or 0 and reals lose their fraction, so 2.9 gives 2 and -2.9 gives -2. A number
// that does not fit fails the record, whereas a value of another type gives a plain 0.
std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    const Value* v = valueForKey(key);
    if (!v) return 0;
    if (const auto* b = v->boolean()) return *b ? 1 : 0;
    if (const auto* i = v->integer()) {
        if (!i->isBigUnsigned) return i->value;
        failCurrent();
        return 0;
    }
    if (const auto* r = v->real()) {
        // The lower bound is exactly the smallest int64 and is included. The upper one is 2^63,
        // one past the largest, and is excluded; the cast is undefined for values outside, and NaN
        // and infinities are ruled out first.
        if (std::isfinite(*r) && *r >= -9223372036854775808.0 && *r < 9223372036854775808.0)
            return static_cast<std::int64_t>(*r);
        failCurrent();
    }
    return 0;
}

std::int32_t KeyedUnarchiver::decodeInt32(std::string_view key) {
    const Value* v = valueForKey(key);
    if (!v || !(v->isNumber() || v->boolean())) return 0;
    // Goes through the 64-bit read and then narrows: 3,000,000,000 fails the record, while the
    // real 2147483647.5 is cut to 2147483647 and fits. If the 64-bit read has already failed the
    // record, its 0 passes the range check but the mark stays.
    const std::int64_t wide = decodeInt64(key);
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
        failCurrent();
        return 0;
    }
    return static_cast<std::int32_t>(wide);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    const Value* v = valueForKey(key);
    if (!v) return 0;
    if (const auto* b = v->boolean()) return *b ? 1 : 0;
    return v->asDouble().value_or(0);
}

float KeyedUnarchiver::decodeFloat(std::string_view key) {
    const double d = decodeDouble(key);
    // A finite value too large for a float, such as 1e39, fails the record. Infinities and NaN
    // exist as floats and pass through.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        failCurrent();
        return 0;
    }
    return static_cast<float>(d);
}

Point KeyedUnarchiver::decodePoint(std::string_view key) {
    const Value* v = valueForKey(key);
    if (!v) return {};
    std::optional<std::string> text;
    if (v->string()) text = *v->string();  // tolerated inline
    else text = decodeString(key);
    if (!text) return {};
    // Text that does not parse as a point gives the zero point without failing the record.
    return pointFromString(*text).value_or(Point{});
}

// The string must be stored as a reference; an inline one reads as missing, because
// decodeReference refuses inline values. decodeData and decodePropertyList share this rule.
std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    Object o = decodeObject(key);
    if (const auto* s = o.string()) return *s;
    return std::nullopt;
}

std::optional<Data> KeyedUnarchiver::decodeData(std::string_view key) {
    Object o = decodeObject(key);
    if (const auto* d = o.data()) return *d;
    return std::nullopt;
}

std::optional<Value> KeyedUnarchiver::decodePropertyList(std::string_view key) { return decodeObject(key).propertyList(); }

}  // namespace fnd
