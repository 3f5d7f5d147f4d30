// Writes object graphs as keyed archives in the platform's layout: a binary property list
// {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID},
//  "$objects": ["$null", ...]}. Scalars encoded with encodeBool/Int/Float/Double sit inline in
// their object's dictionary; everything passed to encodeObject is referenced by UID. The same
// graph always gives the same bytes.
#pragma once

#include "platform/foundation/KeyedArchiveObject.h"
#include "platform/foundation/KeyedCoding.h"
#include "platform/foundation/ProbingTable.h"
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fnd {

// A trace made in pieces (archiveTraceInRuns: the root's, then each run's), standing for the text
// the pieces make one after another. Two compare as those texts do, so the pieces are never
// copied into one: a long chain's runs take megabytes.
class PiecedTrace {
public:
    PiecedTrace() = default;
    explicit PiecedTrace(std::vector<std::string> pieces);
    PiecedTrace(const PiecedTrace&) = default;
    PiecedTrace& operator=(const PiecedTrace&) = default;
    // A trace moved from is the empty text, its size with it.
    PiecedTrace(PiecedTrace&& other) noexcept
        : pieces_(std::exchange(other.pieces_, {})), size_(std::exchange(other.size_, 0)) {}
    PiecedTrace& operator=(PiecedTrace&& other) noexcept {
        pieces_ = std::exchange(other.pieces_, {});
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    const std::vector<std::string>& pieces() const { return pieces_; }
    std::size_t size() const { return size_; }
    // The text the pieces make.
    std::string joined() const;

    friend bool operator==(const PiecedTrace& a, const PiecedTrace& b);

private:
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
};

class KeyedArchiver {
public:
    // The archive of root, or nothing when it cannot be archived: a record class without
    // secure-coding support while secure coding is required, a string that is not UTF-8, a
    // UID value, or nesting beyond the limit.
    static std::optional<Data> archivedData(const Object& root, bool requiringSecureCoding = false);
    // What the archive of root is made of, in the order archiving meets it: every record's
    // class and keys, every value, and for a record met again which one it was. Two roots give
    // equal traces only when they give equal archives, and a root that cannot be archived gives
    // none, so comparing traces decides what comparing archives decides; but a trace is made
    // without building or writing the archive. (Equal archives may still give different
    // traces, when records write the same keys in another order or a key twice.)
    static std::optional<std::string> archiveTrace(const Object& root, bool requiringSecureCoding = false);
    // As archiveTrace, except that a long list met directly inside the root (a preset's chain of
    // thousands of stages) has its entries traced in runs on several threads, each run by an
    // archiver of its own, and the runs' traces follow the root's. Such a trace starts with a
    // byte no trace of archiveTrace starts with, and is meant for comparing with other traces of
    // this function: equal traces still mean equal archives. A root without such a list, or one
    // whose runs meet a record that is also met elsewhere (which one archive would refer back
    // to), gets archiveTrace's trace. The entries' encodeWithCoder then run on helper threads,
    // with encodesOnHelperThreads() true: they must only read, and the caller does beforehand on
    // its own thread whatever else they would do.
    // The trace comes in pieces, one for the root and one for each run, never joined.
    // With RunTraces::Digested each run's piece is the SHA-256 digest of its trace, taken on the
    // run's thread as soon as the run is traced: such traces are equal exactly when the runs'
    // texts are (but for a digest collision), and are meant for comparing with traces made the
    // same way; a long chain's trace then takes kilobytes instead of megabytes.
    enum class RunTraces { Text, Digested };
    static std::optional<PiecedTrace> archiveTraceInRuns(const Object& root, bool requiringSecureCoding = false,
                                                         RunTraces runTraces = RunTraces::Text);

    bool requiresSecureCoding() const { return secure_; }
    // True while tracing a run of archiveTraceInRuns: encodeWithCoder may be on a helper thread.
    bool encodesOnHelperThreads() const { return helper_; }

    // For Codable::encodeWithCoder. Keys are the record's own; a key written twice keeps the last.
    void encodeObject(const Object& object, std::string_view key);  // nil allowed
    // A text object, as the one above writes it, without first copying the text into an object.
    void encodeObject(const std::string& text, std::string_view key);
    // A data object, likewise, without first copying the bytes into an object.
    void encodeObject(const Data& data, std::string_view key);
    void encodeBool(bool v, std::string_view key);
    void encodeInt32(std::int32_t v, std::string_view key);
    void encodeInt64(std::int64_t v, std::string_view key);
    void encodeFloat(float v, std::string_view key);
    void encodeDouble(double v, std::string_view key);
    void encodePoint(Point p, std::string_view key);  // as the referenced string "{x, y}"
    // A property-list value, as encodeObject(Object(value), key) writes it, without first
    // copying the value into objects: a long chain's stages each write a few small trees.
    void encodePropertyList(const Value& value, std::string_view key);
    // A dictionary of these entries (in key order, each key once), as encodePropertyList writes
    // the dictionary value that holds them, without first making that value.
    void encodeDictionaryEntries(const std::vector<std::pair<std::string, Dictionary>>& entries, std::string_view key);

    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

private:
    explicit KeyedArchiver(bool secure) : secure_(secure) {}

    // What uniques a scalar: equal values of the same kind share one archived object. Numbers
    // and booleans by their bits, strings and data by their bytes.
    struct ScalarKey {
        char kind = 0;
        std::uint64_t bits = 0;
        std::string_view bytes;
    };
    static ScalarKey scalarKey(const Value& v);

    // Lookups by string_view into tables keyed by std::string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <class T>
    using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

    // A record class as this archive writes it, looked up once per identity.
    struct RecordClass {
        bool allowed;      // false when secure coding is required and the class does not support it
        std::string name;  // the archive class name
    };

    std::uint64_t encode(const Object& object);
    // An entry of an array or dictionary: the null object stands in for nil.
    std::uint64_t encodeElement(const Object& item);
    std::uint64_t encodeScalar(const Value& v);
    std::uint64_t encodeString(std::string_view text);
    template <class Make>
    std::uint64_t uniqueScalar(const ScalarKey& key, Make&& make);
    std::uint64_t encodeRecord(const std::shared_ptr<Codable>& record);
    std::uint64_t encodeClassObject(std::string_view className, Dictionary contents);
    std::uint64_t classReference(std::string_view name, bool foundation);
    const RecordClass& recordClass(std::string_view identity);
    std::uint64_t reserve();
    void setInline(std::string_view key, Value v);
    // The trace's pieces: a record's key (checked as the writer checks keys), and a value
    // written as an object of the archive (checked as the writer checks it there).
    void traceKey(std::string_view key);
    void traceInlineNumber(std::string_view key, bool integer, std::uint64_t bits);
    // A text or data object written straight into the current record under the key: traced by
    // `traceValue(trace)`, else stored as the shared scalar `storeValue()` gives the uid of.
    template <class TraceValue, class StoreValue>
    void encodeScalarStraight(std::string_view key, const TraceValue& traceValue, const StoreValue& storeValue);
    void traceObjectValue(const Value& v);
    // While tracing: what encode(Object(v)) and encodeElement(Object(v)) trace, without the object.
    void traceValueObject(const Value& v);
    void traceValueElement(const Value& v);
    // While tracing: `trace()` one level deeper, as encode() goes; past the nesting limit the
    // archive fails instead.
    template <class Trace>
    void traceOneLevelDeeper(const Trace& trace);
    // While tracing: a dictionary's size and keys, then each item as `traceItem(item)` traces it.
    template <class Entries, class TraceItem>
    void traceDictionary(const Entries& entries, const TraceItem& traceItem);
    // While tracing a root whose long list is still to be met: a value encoded here could be
    // that list (an array met directly inside the root), which only encode() leaves to the runs.
    bool mayDeferHere() const { return defersLongList_ && !deferred_ && depth_ <= 1; }

    bool secure_;
    bool failed_ = false;
    bool helper_ = false;
    // Tracing in runs: the first long list met directly inside the root is left to the runs,
    // its entries kept here with the depth they are encoded at.
    bool defersLongList_ = false;
    std::optional<std::vector<Object>> deferred_;
    int deferredDepth_ = 0;
    std::string* trace_ = nullptr;  // while tracing: the trace, and no archive is built
    int depth_ = 0;
    Array objects_{Value("$null")};
    Dictionary* current_ = nullptr;  // the record whose keys are being written
    std::unordered_map<const Codable*, std::uint64_t> records_;
    // Records made on the fly inside encodeWithCoder must outlive the archive: a new one at a
    // freed address would otherwise pass for the earlier record.
    std::vector<std::shared_ptr<Codable>> keepAlive_;
    ProbingTable scalars_;  // the scalar objects, by their values
    TextMap<std::uint64_t> classes_;
    TextMap<RecordClass> recordClasses_;
};

}  // namespace fnd
