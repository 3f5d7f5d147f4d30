#include "platform/foundation/KeyedArchiver.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyListCodec.h"

namespace fnd {

namespace {

// A value nested as deeply as a property list may be sits inside a few records and the arrays
// that hold them (a preset, a stage, its sub-chain, the stage in it); room for those keeps every
// preset that was read fit to be archived.
constexpr int kRecordLevels = 16;
constexpr int kMaxEncodeDepth = kMaxNestingDepth + kRecordLevels;

// Tracing in runs: a list directly inside the root is left to runs from this many entries, in
// runs of this many consecutive entries (a few runs for each thread, which evens their loads).
constexpr std::size_t kRunsFrom = 1024;
constexpr std::size_t kRunEntries = 256;
// The first byte of a trace in runs; no trace of one archiver starts with it.
constexpr char kRunsTag = 'S';

// One level deeper for as long as it lives.
struct EncodeDepth {
    int& d;
    explicit EncodeDepth(int& depth) : d(depth) { ++d; }
    ~EncodeDepth() { --d; }
    EncodeDepth(const EncodeDepth&) = delete;
    EncodeDepth& operator=(const EncodeDepth&) = delete;
};

Array classChain(std::string_view name) { return Array{Value(name), Value("NSObject")}; }

std::uint64_t hashOf(char kind, std::uint64_t bits, std::string_view bytes) {
    std::uint64_t h = std::hash<std::string_view>{}(bytes) ^ bits ^ (static_cast<std::uint64_t>(kind) << 56);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

}  // namespace

std::optional<Data> KeyedArchiver::archivedData(const Object& root, bool requiringSecureCoding) {
    KeyedArchiver archiver(requiringSecureCoding);
    const std::uint64_t rootUid = archiver.encode(root);
    if (archiver.failed_) return std::nullopt;
    // Entry by entry: a braced list would copy every object.
    Dictionary archive;
    archive.emplace("$archiver", "NSKeyedArchiver");
    archive.emplace("$objects", std::move(archiver.objects_));
    Dictionary top;
    top.emplace("root", Uid{rootUid});
    archive.emplace("$top", std::move(top));
    archive.emplace("$version", 100000);
    const Value list(std::move(archive));
    return writePropertyList(list, PlistFormat::Binary);
}

std::optional<std::string> KeyedArchiver::archiveTrace(const Object& root, bool requiringSecureCoding) {
    // Traces of the same graph are made again and again, and a long one grown step by step is
    // copied at every step: room for the last one's length is made first.
    static std::atomic<std::size_t> lastLength{0};
    KeyedArchiver archiver(requiringSecureCoding);
    std::string trace;
    trace.reserve(lastLength.load(std::memory_order_relaxed));
    archiver.trace_ = &trace;
    archiver.encode(root);
    if (archiver.failed_) return std::nullopt;
    lastLength.store(trace.size(), std::memory_order_relaxed);
    // A trace kept after a longer one keeps no more room than it needs.
    if (trace.capacity() > 2 * trace.size()) trace.shrink_to_fit();
    return trace;
}

PiecedTrace::PiecedTrace(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
    for (const auto& piece : pieces_) size_ += piece.size();
}

std::string PiecedTrace::joined() const {
    std::string text;
    text.reserve(size_);
    for (const auto& piece : pieces_) text.append(piece);
    return text;
}

bool operator==(const PiecedTrace& a, const PiecedTrace& b) {
    if (a.size_ != b.size_) return false;
    // Both texts at once, as far as the shorter of the two current pieces reaches each time.
    std::size_t i = 0, j = 0, atA = 0, atB = 0;
    while (i < a.pieces_.size() && j < b.pieces_.size()) {
        const std::string& pa = a.pieces_[i];
        const std::string& pb = b.pieces_[j];
        const std::size_t n = std::min(pa.size() - atA, pb.size() - atB);
        if (n > 0 && std::memcmp(pa.data() + atA, pb.data() + atB, n) != 0) return false;
        atA += n;
        atB += n;
        if (atA == pa.size()) ++i, atA = 0;
        if (atB == pb.size()) ++j, atB = 0;
    }
    return true;  // the same size: what is left of either is empty pieces
}

std::optional<PiecedTrace> KeyedArchiver::archiveTraceInRuns(const Object& root, bool requiringSecureCoding, RunTraces runTraceForm) {
    KeyedArchiver archiver(requiringSecureCoding);
    std::string trace;
    archiver.trace_ = &trace;
    archiver.defersLongList_ = true;
    archiver.encode(root);
    if (archiver.failed_) return std::nullopt;
    // No long list: the trace is archiveTrace's.
    if (!archiver.deferred_) return PiecedTrace(std::vector<std::string>{std::move(trace)});

    // Each run as one archiver would trace those entries at that depth, where it met the list.
    // The runs' archivers live until the end: the records they made on the fly keep their
    // addresses to themselves until every run's records are compared. Each run lists the
    // records it met, in address order, and lets go of its own table of them.
    const std::vector<Object>& entries = *archiver.deferred_;
    const std::size_t runs = (entries.size() + kRunEntries - 1) / kRunEntries;
    std::vector<std::unique_ptr<KeyedArchiver>> runArchivers(runs);
    std::vector<std::string> runTraces(runs);
    std::vector<std::size_t> runSizes(runs);
    std::vector<std::vector<const Codable*>> runRecords(runs);
    // As in archiveTrace: room for what the last list's entries took each, a bit over.
    static std::atomic<std::size_t> lastEntryLength{0};
    const std::size_t entryLength = lastEntryLength.load(std::memory_order_relaxed);
    concurrentPerform(runs, [&](std::size_t r) {
        auto run = std::unique_ptr<KeyedArchiver>(new KeyedArchiver(requiringSecureCoding));
        run->helper_ = true;
        run->trace_ = &runTraces[r];
        run->depth_ = archiver.deferredDepth_;
        Dictionary unused;
        run->current_ = &unused;
        const std::size_t end = std::min(entries.size(), (r + 1) * kRunEntries);
        runTraces[r].reserve((end - r * kRunEntries) * entryLength);
        for (std::size_t i = r * kRunEntries; i < end && !run->failed_; ++i) run->encodeElement(entries[i]);
        run->current_ = nullptr;
        run->trace_ = nullptr;
        runSizes[r] = runTraces[r].size();
        if (runTraceForm == RunTraces::Digested) {
            // Let go of here, where it was made: the next run on this thread uses its room again.
            const auto digest = sha256Digest(runTraces[r]);
            runTraces[r] = std::string(digest.begin(), digest.end());
        }
        auto& met = runRecords[r];
        met.reserve(run->records_.size());
        for (const auto& [record, index] : run->records_) met.push_back(record);
        std::sort(met.begin(), met.end());
        run->records_ = {};
        runArchivers[r] = std::move(run);
    });

    // A record met by two archivers would be one object of the archive, referred back to the
    // second time: those pieces would not tell it from two equal records. One archiver decides.
    std::size_t records = archiver.records_.size();
    for (std::size_t r = 0; r < runs; ++r) {
        if (runArchivers[r]->failed_) return std::nullopt;
        records += runRecords[r].size();
    }
    std::vector<const Codable*> met;
    met.reserve(records);
    for (const auto& [record, index] : archiver.records_) met.push_back(record);
    for (const auto& run : runRecords) met.insert(met.end(), run.begin(), run.end());
    std::sort(met.begin(), met.end());
    if (std::adjacent_find(met.begin(), met.end()) != met.end()) {
        auto single = archiveTrace(root, requiringSecureCoding);
        if (!single) return std::nullopt;
        return PiecedTrace(std::vector<std::string>{std::move(*single)});
    }

    // The root's trace holds the list's size where the list was; its entries follow in order.
    std::size_t runsSize = 0;
    for (const std::size_t size : runSizes) runsSize += size;
    lastEntryLength.store(runsSize / entries.size() + 1, std::memory_order_relaxed);
    std::vector<std::string> pieces;
    pieces.reserve(1 + runs);
    trace.insert(trace.begin(), kRunsTag);
    pieces.push_back(std::move(trace));
    for (auto& runTrace : runTraces) pieces.push_back(std::move(runTrace));
    return PiecedTrace(std::move(pieces));
}

namespace {

// Seven bits a byte, the last byte without its top bit: most sizes take one byte.
void appendSize(std::string& out, std::size_t size) {
    auto n = static_cast<std::uint64_t>(size);
    for (; n >= 0x80; n >>= 7) out.push_back(static_cast<char>(0x80 | (n & 0x7F)));
    out.push_back(static_cast<char>(n));
}

void appendText(std::string& out, std::string_view text) {
    appendSize(out, text.size());
    out.append(text);
}

// A tag, then the text as appendText writes it. A trace takes hundreds of thousands of these
// (a key or a class name for every field of every record): a short one goes in with one append.
void appendTaggedText(std::string& out, char tag, std::string_view text) {
    constexpr std::size_t kShort = 64;  // its length takes one byte
    if (text.size() >= kShort) {
        out.push_back(tag);
        appendText(out, text);
        return;
    }
    char bytes[2 + kShort];
    bytes[0] = tag;
    bytes[1] = static_cast<char>(text.size());
    std::memcpy(bytes + 2, text.data(), text.size());
    out.append(bytes, 2 + text.size());
}

}  // namespace

void KeyedArchiver::traceKey(std::string_view key) {
    if (!plistcodec::isValidUTF8(key)) failed_ = true;
    appendTaggedText(*trace_, 'k', key);
}

void KeyedArchiver::traceObjectValue(const Value& v) {
    // Only scalars are objects of their own (an object's arrays and dictionaries are records),
    // so what the writer refuses here is what it refuses anywhere.
    if (!isSerializable(v)) failed_ = true;
    trace_->push_back('v');
    appendCanonical(*trace_, v);
}

std::uint64_t KeyedArchiver::reserve() {
    objects_.emplace_back();
    return objects_.size() - 1;
}

void KeyedArchiver::setInline(std::string_view key, Value v) {
    if (!current_) return;
    if (trace_) {
        traceKey(key);
        appendCanonical(*trace_, v);
        return;
    }
    current_->insert_or_assign(archiveKey(key), std::move(v));
}

void KeyedArchiver::encodeObject(const Object& object, std::string_view key) {
    if (!current_) return;
    if (trace_) {
        traceKey(key);
        encode(object);
        return;
    }
    const std::uint64_t uid = encode(object);
    setInline(key, Uid{uid});
}

template <class TraceValue, class StoreValue>
void KeyedArchiver::encodeScalarStraight(std::string_view key, const TraceValue& traceValue, const StoreValue& storeValue) {
    if (!current_) return;
    if (trace_) traceKey(key);
    // What encode() does with a text or data object, step for step.
    if (!failed_ && depth_ >= kMaxEncodeDepth) failed_ = true;
    std::uint64_t uid = 0;
    if (!failed_ && trace_) {
        trace_->push_back('v');
        traceValue(*trace_);
    } else if (!failed_) {
        uid = storeValue();
    }
    if (!trace_) setInline(key, Uid{uid});
}

void KeyedArchiver::encodeObject(const std::string& text, std::string_view key) {
    encodeScalarStraight(
        key,
        [&](std::string& trace) {
            if (!plistcodec::isValidUTF8(text)) failed_ = true;
            appendCanonicalString(trace, text);
        },
        [&] { return uniqueScalar(ScalarKey{'s', 0, text}, [&] { return Value(text); }); });
}

void KeyedArchiver::encodeObject(const Data& data, std::string_view key) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    encodeScalarStraight(
        key, [&](std::string& trace) { appendCanonicalData(trace, data); },
        [&] { return uniqueScalar(ScalarKey{'d', 0, bytes}, [&] { return Value(data); }); });
}

// Traced, the number setInline would hold, byte for byte as appendCanonical writes that value (its
// kind, its 64 bits, and for an integer that it is a signed one), without making the value: a
// long chain's stages trace a dozen of these each.
void KeyedArchiver::traceInlineNumber(std::string_view key, bool integer, std::uint64_t bits) {
    traceKey(key);
    char bytes[10];
    bytes[0] = static_cast<char>(integer ? Value::Kind::Integer : Value::Kind::Real);
    std::memcpy(bytes + 1, &bits, sizeof bits);
    bytes[9] = 0;
    trace_->append(bytes, integer ? 10 : 9);
}

void KeyedArchiver::encodeBool(bool v, std::string_view key) {
    if (trace_ && current_) {
        traceKey(key);
        const char bytes[2] = {static_cast<char>(Value::Kind::Boolean), static_cast<char>(v ? 1 : 0)};
        trace_->append(bytes, 2);
        return;
    }
    setInline(key, Value(v));
}
void KeyedArchiver::encodeInt32(std::int32_t v, std::string_view key) {
    if (trace_ && current_) return traceInlineNumber(key, true, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    setInline(key, Value(v));
}
void KeyedArchiver::encodeInt64(std::int64_t v, std::string_view key) {
    if (trace_ && current_) return traceInlineNumber(key, true, static_cast<std::uint64_t>(v));
    setInline(key, Value(static_cast<long long>(v)));
}
void KeyedArchiver::encodeFloat(float v, std::string_view key) {
    if (trace_ && current_) return traceInlineNumber(key, false, std::bit_cast<std::uint64_t>(static_cast<double>(v)));
    setInline(key, Value(v));
}
void KeyedArchiver::encodeDouble(double v, std::string_view key) {
    if (trace_ && current_) return traceInlineNumber(key, false, std::bit_cast<std::uint64_t>(v));
    setInline(key, Value(v));
}
void KeyedArchiver::encodePoint(Point p, std::string_view key) { encodeObject(stringFromPoint(p), key); }

template <class Trace>
void KeyedArchiver::traceOneLevelDeeper(const Trace& trace) {
    if (failed_) return;
    if (depth_ >= kMaxEncodeDepth) {
        failed_ = true;
        return;
    }
    const EncodeDepth guard(depth_);
    trace();
}

template <class Entries, class TraceItem>
void KeyedArchiver::traceDictionary(const Entries& entries, const TraceItem& traceItem) {
    trace_->push_back('D');
    appendSize(*trace_, entries.size());
    for (const auto& [key, item] : entries) encodeString(key);
    for (const auto& [key, item] : entries) traceItem(item);
}

void KeyedArchiver::encodePropertyList(const Value& value, std::string_view key) {
    if (!trace_ || mayDeferHere()) return encodeObject(Object(value), key);
    if (!current_) return;
    traceKey(key);
    traceValueObject(value);
}

void KeyedArchiver::encodeDictionaryEntries(const std::vector<std::pair<std::string, Dictionary>>& entries,
                                            std::string_view key) {
    if (!trace_) {
        Dictionary dictionary;
        for (const auto& [name, inner] : entries) dictionary.emplace_hint(dictionary.end(), name, inner);
        return encodeObject(Object(Value(std::move(dictionary))), key);
    }
    if (!current_) return;
    traceKey(key);
    // What traceValueObject traces for the dictionary value, entry by entry (a dictionary is never
    // the long list the runs take).
    const auto traceInner = [this](const Dictionary& inner) {
        traceOneLevelDeeper([&] { traceDictionary(inner, [this](const Value& item) { traceValueElement(item); }); });
    };
    traceOneLevelDeeper([&] { traceDictionary(entries, traceInner); });
}

// Step for step what encode() traces for the object a value becomes (Object(const Value&)):
// arrays and dictionaries of objects, nil for a null, the value itself otherwise.
void KeyedArchiver::traceValueObject(const Value& v) {
    traceOneLevelDeeper([&] {
        const auto element = [this](const Value& item) { traceValueElement(item); };
        switch (v.kind()) {
        case Value::Kind::Null: trace_->push_back('z'); return;
        case Value::Kind::Array:
            trace_->push_back('A');
            appendSize(*trace_, v.array()->size());
            for (const auto& item : *v.array()) element(item);
            return;
        case Value::Kind::Dictionary: traceDictionary(*v.dictionary(), element); return;
        case Value::Kind::Date: {
            Dictionary time;
            time.emplace("NS.time", v.date()->secondsSinceReferenceDate);
            encodeClassObject("NSDate", std::move(time));
            return;
        }
        case Value::Kind::Uid: failed_ = true; return;  // a reference is no object of its own
        default: traceObjectValue(v); return;
        }
    });
}

void KeyedArchiver::traceValueElement(const Value& v) {
    // As encodeElement: the null object stands in for nil.
    if (v.isNull()) {
        encode(Object(NullObject{}));
        return;
    }
    traceValueObject(v);
}

std::uint64_t KeyedArchiver::classReference(std::string_view name, bool foundation) {
    if (auto it = classes_.find(name); it != classes_.end()) return it->second;
    Dictionary cls;
    cls.emplace("$classname", Value(name));
    if (foundation) cls.emplace("$classes", classChain(name));
    objects_.emplace_back(std::move(cls));
    classes_.emplace(std::string(name), objects_.size() - 1);
    return objects_.size() - 1;
}

KeyedArchiver::ScalarKey KeyedArchiver::scalarKey(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::String: return {'s', 0, *v.string()};
    case Value::Kind::Boolean: return {'b', *v.boolean() ? 1u : 0u, {}};
    case Value::Kind::Integer:
        return {v.integer()->isBigUnsigned ? 'u' : 'i', static_cast<std::uint64_t>(v.integer()->value), {}};
    case Value::Kind::Real: return {'r', std::bit_cast<std::uint64_t>(*v.real()), {}};
    case Value::Kind::Data:
        return {'d', 0, std::string_view(reinterpret_cast<const char*>(v.data()->data()), v.data()->size())};
    default: return {};
    }
}

// The uid of an archived scalar equal to key; a new one holding make()'s value when there is none.
template <class Make>
std::uint64_t KeyedArchiver::uniqueScalar(const ScalarKey& key, Make&& make) {
    const auto same = [&](std::uint64_t uid) {
        const ScalarKey seen = scalarKey(objects_[uid]);
        return seen.kind == key.kind && seen.bits == key.bits && seen.bytes == key.bytes;
    };
    const std::uint64_t fresh = objects_.size();
    const std::uint64_t uid = scalars_.findOrAdd(hashOf(key.kind, key.bits, key.bytes), same, fresh);
    if (uid == fresh) objects_.push_back(make());
    return uid;
}

std::uint64_t KeyedArchiver::encodeScalar(const Value& v) {
    if (trace_) {
        traceObjectValue(v);
        return 0;
    }
    return uniqueScalar(scalarKey(v), [&] { return v; });
}

std::uint64_t KeyedArchiver::encodeString(std::string_view text) {
    if (trace_) {
        if (!plistcodec::isValidUTF8(text)) failed_ = true;
        appendTaggedText(*trace_, 's', text);
        return 0;
    }
    return uniqueScalar(ScalarKey{'s', 0, text}, [&] { return Value(text); });
}

// Objects take their UID before their contents and their class dictionary after them, as
// the platform's archiver numbers them.
std::uint64_t KeyedArchiver::encodeClassObject(std::string_view className, Dictionary contents) {
    if (trace_) {
        appendTaggedText(*trace_, 'c', className);
        appendCanonical(*trace_, Value(std::move(contents)));
        return 0;
    }
    const std::uint64_t uid = reserve();
    contents.emplace("$class", Uid{classReference(className, true)});
    objects_[uid] = Value(std::move(contents));
    return uid;
}

const KeyedArchiver::RecordClass& KeyedArchiver::recordClass(std::string_view identity) {
    if (auto it = recordClasses_.find(identity); it != recordClasses_.end()) return it->second;
    bool allowed = true;
    if (secure_) {
        auto cls = codableClass(identity);
        allowed = cls && cls->supportsSecureCoding;
    }
    return recordClasses_.emplace(std::string(identity), RecordClass{allowed, archiveClassName(identity)}).first->second;
}

std::uint64_t KeyedArchiver::encodeRecord(const std::shared_ptr<Codable>& record) {
    if (auto it = records_.find(record.get()); it != records_.end()) {
        if (trace_) {
            // The same record again: which of the records met so far.
            trace_->push_back('r');
            appendSize(*trace_, it->second);
        }
        return it->second;
    }
    const std::string_view identity = record->classIdentity();
    const RecordClass& cls = recordClass(identity);
    if (!cls.allowed) {
        failed_ = true;
        return 0;
    }
    if (trace_) {
        records_.emplace(record.get(), records_.size());
        keepAlive_.push_back(record);
        // Its class as the archive names it, and whether the name carries its chain.
        appendTaggedText(*trace_, cls.name == identity ? 'R' : 'M', cls.name);
        Dictionary unused;
        Dictionary* outer = current_;
        current_ = &unused;
        record->encodeWithCoder(*this);
        current_ = outer;
        trace_->push_back('e');
        return 0;
    }
    const std::uint64_t uid = reserve();
    records_.emplace(record.get(), uid);
    keepAlive_.push_back(record);

    Dictionary keys;
    Dictionary* outer = current_;
    current_ = &keys;
    record->encodeWithCoder(*this);
    current_ = outer;

    // A mapped name stands alone, as the platform writes it; an unmapped one carries its chain.
    // (cls still refers to its entry: the table's entries never move.)
    keys.emplace("$class", Uid{classReference(cls.name, cls.name == identity)});
    objects_[uid] = Value(std::move(keys));
    return uid;
}

std::uint64_t KeyedArchiver::encodeElement(const Object& item) {
    // An array or dictionary cannot hold nil; the null object stands in for it.
    return item.isNil() ? encode(Object(NullObject{})) : encode(item);
}

std::uint64_t KeyedArchiver::encode(const Object& object) {
    if (failed_) return 0;
    if (depth_ >= kMaxEncodeDepth) {
        failed_ = true;
        return 0;
    }
    const EncodeDepth guard(depth_);

    auto element = [this](const Object& item) { return Uid{encodeElement(item)}; };

    switch (object.kind()) {
    case Object::Kind::Nil:
        if (trace_) trace_->push_back('z');
        return 0;
    case Object::Kind::Null: return encodeClassObject("NSNull", {});
    case Object::Kind::Value: {
        const Value& v = *object.value();
        if (const auto* date = v.date()) {
            Dictionary time;
            time.emplace("NS.time", date->secondsSinceReferenceDate);
            return encodeClassObject("NSDate", std::move(time));
        }
        if (v.kind() == Value::Kind::Uid) {
            failed_ = true;  // a reference is no object of its own
            return 0;
        }
        return encodeScalar(v);
    }
    case Object::Kind::Record: return encodeRecord(*object.record());
    case Object::Kind::Array: {
        if (trace_) {
            trace_->push_back('A');
            appendSize(*trace_, object.array()->size());
            if (defersLongList_ && !deferred_ && depth_ == 2 && object.array()->size() >= kRunsFrom) {
                deferred_ = *object.array();
                deferredDepth_ = depth_;
                return 0;
            }
            for (const auto& item : *object.array()) element(item);
            return 0;
        }
        const std::uint64_t uid = reserve();
        Array refs;
        refs.reserve(object.array()->size());
        for (const auto& item : *object.array()) refs.emplace_back(element(item));
        Dictionary contents;
        contents.emplace("NS.objects", std::move(refs));
        contents.emplace("$class", Uid{classReference("NSArray", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    case Object::Kind::Dictionary: {
        if (trace_) {
            trace_->push_back('D');
            appendSize(*trace_, object.dictionary()->size());
            for (const auto& [key, item] : *object.dictionary()) encodeString(key);
            for (const auto& [key, item] : *object.dictionary()) element(item);
            return 0;
        }
        const std::uint64_t uid = reserve();
        Array keys, values;
        keys.reserve(object.dictionary()->size());
        values.reserve(object.dictionary()->size());
        for (const auto& [key, item] : *object.dictionary()) keys.emplace_back(Uid{encodeString(key)});
        for (const auto& [key, item] : *object.dictionary()) values.emplace_back(element(item));
        Dictionary contents;
        contents.emplace("NS.keys", std::move(keys));
        contents.emplace("NS.objects", std::move(values));
        contents.emplace("$class", Uid{classReference("NSDictionary", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    case Object::Kind::Rect: {
        if (trace_) {
            trace_->push_back('Q');
            encodeString(stringFromRect(*object.rect()));
            return 0;
        }
        const std::uint64_t uid = reserve();
        const std::uint64_t text = encodeString(stringFromRect(*object.rect()));
        Dictionary contents;
        contents.emplace("NS.special", 3);
        contents.emplace("NS.rectval", Uid{text});
        contents.emplace("$class", Uid{classReference("NSValue", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    case Object::Kind::FileURL: {
        if (trace_) {
            trace_->push_back('U');
            encodeString(fileURLString(*object.fileURL()));
            return 0;
        }
        const std::uint64_t uid = reserve();
        const std::uint64_t text = encodeString(fileURLString(*object.fileURL()));
        Dictionary contents;
        contents.emplace("NS.base", Uid{0});
        contents.emplace("NS.relative", Uid{text});
        contents.emplace("$class", Uid{classReference("NSURL", true)});
        objects_[uid] = Value(std::move(contents));
        return uid;
    }
    }
    return 0;
}

}  // namespace fnd
