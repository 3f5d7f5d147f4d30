// Archives are compared byte for byte and kept in files: the archives of these graphs must
// keep the bytes recorded here, whatever the archiver does inside.
#include "TestRecords.h"

#include "tests/support/DigestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/Crypto.h"

using namespace fnd;
using testrecords::Envelope;
using testrecords::Node;
using testrecords::Packet;

namespace {

// Nodes with every coder call, shared and self-referring records, mapped and unmapped
// classes, every Foundation object, repeated strings (some equal to keys) and an archive
// carried as data. nodes sets the number of objects, and so the reference size.
std::shared_ptr<Node> graph(int nodes) {
    auto root = std::make_shared<Node>("root");
    auto shared = std::make_shared<Node>("shared");
    shared->link = shared;
    for (int i = 0; i < nodes; ++i) {
        auto n = std::make_shared<Node>(i % 4 == 0 ? "name" : "node " + std::to_string(i));
        n->count = i % 2 ? -i : i * 1000;
        n->big = i % 3 ? std::numeric_limits<std::int64_t>::min() + i : std::int64_t{1} << (i % 63);
        n->flag = i % 2 == 0;
        n->ratio = static_cast<float>(i) / 3.0f;
        n->weight = i % 7 == 0 ? -0.0 : i * 1e-3;
        n->corner = {i * 0.5, -1.0 * (i % 9)};
        n->link = i % 3 == 0 ? shared : nullptr;
        if (i % 2 == 0) n->dollar = "dollar " + std::to_string(i % 5);
        switch (i % 6) {
        case 0: n->extra = Object(Object::Dictionary{{"a", Object("name")}, {"nil", Object()}, {"$key", Object(Value(i))}}); break;
        case 1: n->extra = Object(Object::Array{Object(), Object(NullObject{}), Object(Value(Date{i * 10.5}))}); break;
        case 2: n->extra = Object(Rect{1, 2.5, double(i), -4}); break;
        case 3: n->extra = Object(FileURL{"/tmp/a b/Grüße " + std::to_string(i % 4) + ".wav"}); break;
        case 4: n->extra = Object(std::make_shared<Packet>(std::vector<std::uint8_t>{0xB0, std::uint8_t(i % 128), 64}, "Port 1")); break;
        case 5: n->extra = Object(Value(Dictionary{{"data", Data(i % 40, 7)}, {"list", Array{1, 2.5, "x", true}}})); break;
        }
        n->children.push_back(shared);
        if (i % 10 == 0) n->children.push_back(std::make_shared<Node>("leaf " + std::to_string(i)));
        root->children.push_back(n);
    }
    auto inner = KeyedArchiver::archivedData(Object(std::make_shared<Packet>(std::vector<std::uint8_t>{1, 2}, "inner")));
    root->extra = Object(std::make_shared<Envelope>(*inner));
    return root;
}

class ArchiveBytes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testrecords::registerAll();
        setArchiveClassName(Packet::kArchiveIdentity, "Voxtrel_Pro.MyMidiPacket");
        setUnarchiveClass("Voxtrel_Pro.MyMidiPacket", Packet::kArchiveIdentity);
    }
};

}  // namespace

TEST_F(ArchiveBytes, GraphsKeepTheirBytes) {
    struct Golden {
        int nodes;
        bool secure;
        int refSize;
        std::size_t size;
        const char* sha256;
    };
    const Golden cases[] = {
        // Written by the first archiver, whose bytes stored archives have.
        {3, false, 1, 1622, "c752dc0f4094a885d79ba7aaba64f8423d56e803274a6a9c146169abae1d18dd"},
        {30, true, 2, 8029, "0b0b64fd52cedd6344f7fbfa7fbb140859f6e160e29a2bb048b61100e83c0470"},
        {7000, true, 4, 2500596, "f9cc0a661829368cae323ef722644aa6f3a5f7f3eab130f9379fcbda4d2a35ce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        const auto root = graph(c.nodes);
        const auto bytes = KeyedArchiver::archivedData(Object(root), c.secure);
        ASSERT_TRUE(bytes);
        EXPECT_EQ((*bytes)[bytes->size() - 25], c.refSize);  // the trailer's reference size
        EXPECT_EQ(bytes->size(), c.size);
        EXPECT_EQ(vxtest::sha256Hex(bytes->data(), bytes->size()), c.sha256);
        root->children.front()->children.front()->link.reset();  // the shared node's loop
        const auto back = KeyedUnarchiver::unarchiveObject(*bytes);
        ASSERT_TRUE(back && back->as<Node>());
        EXPECT_EQ(back->as<Node>()->children.size(), static_cast<std::size_t>(c.nodes));
    }
}

namespace {

// Arrays inside one another, `levels` of them.
Value nested(int levels) {
    Value deep = Array{};
    for (int i = 1; i < levels; ++i) deep = Array{deep};
    return deep;
}

}  // namespace

// A trace stands for its archive: after each change to a graph the trace changes exactly when
// the archive does, and a graph that cannot be archived has no trace.
TEST_F(ArchiveBytes, TracesChangeWithTheirArchives) {
    enum Outcome { same, changed, refused, refusedWhenSecure };
    struct Change {
        const char* what;
        Outcome outcome;
        std::function<void(Node&)> apply;
    };
    const std::vector<Change> changes = {
        {"nothing", same, [](Node&) {}},
        {"a count written again", same, [](Node& r) { r.children[1]->count = r.children[1]->count; }},
        {"a count", changed, [](Node& r) { r.children[1]->count += 1; }},
        {"an int64 by its sign", changed, [](Node& r) { r.children[2]->big = -r.children[2]->big; }},
        {"a flag", changed, [](Node& r) { r.children[3]->flag = !r.children[3]->flag; }},
        {"zero to minus zero", changed, [](Node& r) { r.children[7]->weight = 0.0; }},
        {"a float", changed, [](Node& r) { r.children[4]->ratio = std::nextafter(r.children[4]->ratio, 1.0f); }},
        {"a point", changed, [](Node& r) { r.children[5]->corner.x += 0.5; }},
        {"a name", changed, [](Node& r) { r.children[6]->name = "renamed"; }},
        {"a name moved between strings", changed, [](Node& r) {
             r.children[6]->name = "node 6x";
             r.children[7]->name = "node 7";
         }},
        {"a $class key", changed, [](Node& r) { r.children[0]->dollar = "dollar 1"; }},
        {"a record shared becomes an equal copy", changed, [](Node& r) {
             auto copy = std::make_shared<Node>(*r.children[0]->children[0]);
             r.children[0]->children[0] = copy;
         }},
        {"a link cut", changed, [](Node& r) { r.children[0]->link.reset(); }},
        {"a child moved", changed, [](Node& r) { std::swap(r.children[1], r.children[2]); }},
        {"a dictionary key", changed, [](Node& r) {
             r.children[0]->extra = Object(Object::Dictionary{{"b", Object("name")}, {"nil", Object()}, {"$key", Object(Value(0))}});
         }},
        {"nil for the null object, which stands in for it", same, [](Node& r) { r.children[1]->extra = Object(Object::Array{Object(), Object(), Object(Value(Date{10.5}))}); }},
        {"a value's kind", changed, [](Node& r) { r.children[5]->extra = Object(Value(Dictionary{{"data", Data(5, 7)}, {"list", Array{1.0, 2.5, "x", true}}})); }},
        {"a rect", changed, [](Node& r) { r.children[2]->extra = Object(Rect{1, 2.5, 2, -3}); }},
        {"text that is no UTF-8", refused, [](Node& r) { r.children[6]->name = std::string("bad \xC3", 5); }},
        {"a key that is no UTF-8", refused, [](Node& r) { r.children[0]->extra = Object(Object::Dictionary{{std::string("\xFF"), Object("x")}}); }},
        {"a null value, which is nil", changed, [](Node& r) { r.children[5]->extra = Object(Value(Dictionary{{"data", Value()}})); }},
        {"a reference as a value", refused, [](Node& r) { r.children[5]->extra = Object(Value(Uid{3})); }},
        {"a record without secure coding", refusedWhenSecure, [](Node& r) { r.children[4]->extra = Object(std::make_shared<testrecords::Insecure>("x")); }},
    };
    for (const auto& [what, outcome, change] : changes) {
        SCOPED_TRACE(what);
        for (const bool secure : {false, true}) {
            const auto root = graph(12);
            const auto shared = root->children.back()->children.front();
            const auto archive = KeyedArchiver::archivedData(Object(root), secure);
            const auto trace = KeyedArchiver::archiveTrace(Object(root), secure);
            ASSERT_TRUE(archive && trace);
            EXPECT_EQ(KeyedArchiver::archiveTrace(Object(root), secure), trace);
            change(*root);
            const auto changedArchive = KeyedArchiver::archivedData(Object(root), secure);
            const auto changedTrace = KeyedArchiver::archiveTrace(Object(root), secure);
            const bool refusedNow = outcome == refused || (outcome == refusedWhenSecure && secure);
            EXPECT_EQ(!changedArchive, refusedNow);
            EXPECT_EQ(!changedTrace, refusedNow);
            if (!refusedNow) {
                EXPECT_EQ(changedArchive == archive, outcome == same);
                EXPECT_EQ(changedTrace == trace, outcome == same);
            }
            shared->link.reset();  // the shared node's loop
        }
    }
    // Nesting: both are refused from the same depth on.
    int firstRefused = 0;
    for (int levels = 250; levels < 300 && firstRefused == 0; ++levels) {
        const auto root = graph(6);
        root->children[5]->extra = Object(nested(levels));
        const bool archived = KeyedArchiver::archivedData(Object(root), true).has_value();
        EXPECT_EQ(KeyedArchiver::archiveTrace(Object(root), true).has_value(), archived) << levels;
        root->children[0]->children[0]->link.reset();  // the shared node's loop
        if (!archived) firstRefused = levels;
    }
    EXPECT_GT(firstRefused, 250);
}

// A text's length is written before it, in one byte below 128 and more above: a character moved
// between a key and the text after it changes the trace as it changes the archive, at every
// length around the places where the writing of a length changes.
TEST_F(ArchiveBytes, TracesTellTextsApartAtEveryLength) {
    for (const std::size_t length : {1u, 62u, 63u, 64u, 65u, 126u, 127u, 128u, 129u, 300u}) {
        SCOPED_TRACE(length);
        const std::string key(length, 'k');
        const auto dictionary = [](const std::string& k, const std::string& v) {
            return Object(Object::Dictionary{{k, Object(v)}, {"next", Object(k + v)}});
        };
        const auto trace = KeyedArchiver::archiveTrace(dictionary(key, "vw"), true);
        const auto moved = KeyedArchiver::archiveTrace(dictionary(key + "v", "w"), true);
        ASSERT_TRUE(trace && moved);
        EXPECT_EQ(KeyedArchiver::archiveTrace(dictionary(key, "vw"), true), trace);
        EXPECT_NE(moved, trace);
        EXPECT_NE(KeyedArchiver::archivedData(dictionary(key + "v", "w"), true), KeyedArchiver::archivedData(dictionary(key, "vw"), true));
    }
}

namespace {

// Texts and data written one way or the other: as objects made first, or straight from the
// text or the bytes.
struct Texts : Codable {
    static constexpr std::string_view kArchiveIdentity = "TestTexts";
    std::vector<std::string> texts;
    std::vector<Data> data;
    bool straight = false;
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(KeyedArchiver& coder) override {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string key = "text " + std::to_string(i);
            if (straight) {
                coder.encodeObject(texts[i], key);
            } else {
                coder.encodeObject(Object(texts[i]), key);
            }
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::string key = "data " + std::to_string(i);
            if (straight) {
                coder.encodeObject(data[i], key);
            } else {
                coder.encodeObject(Object(Value(data[i])), key);
            }
        }
    }
};

}  // namespace

// A text written straight from a string archives and traces as the text object made of it
// does: shared with equal texts and keys, refused when it is not UTF-8, long or empty.
TEST_F(ArchiveBytes, ATextWrittenStraightIsTheTextObject) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"a", "a", "text 0", "$null", "TestTexts"},
        {std::string(40, 'x'), std::string(300, 'y'), "caf\xc3\xa9"},
        {"fine", "\xff not UTF-8"},
    };
    for (const auto& texts : cases) {
        std::vector<std::optional<Data>> archives;
        std::vector<std::optional<std::string>> traces;
        for (const bool straight : {false, true}) {
            auto record = std::make_shared<Texts>();
            record->texts = texts;
            record->straight = straight;
            archives.push_back(KeyedArchiver::archivedData(Object(record)));
            traces.push_back(KeyedArchiver::archiveTrace(Object(record)));
        }
        const std::string what = texts.empty() ? "(none)" : texts.back();
        EXPECT_EQ(archives[0], archives[1]) << what;
        EXPECT_EQ(traces[0], traces[1]) << what;
        EXPECT_EQ(archives[0].has_value(), traces[0].has_value()) << what;
    }
}

// Data written straight from its bytes archives and traces as the data object made of it does:
// shared with equal data, never with a text of the same bytes, empty or long.
TEST_F(ArchiveBytes, DataWrittenStraightIsTheDataObject) {
    const Data bytesOfA{'a'};
    const std::vector<std::vector<Data>> cases = {
        {},
        {Data{}},
        {bytesOfA, bytesOfA, Data{1, 2}, Data{'$', 'n', 'u', 'l', 'l'}},
        {Data(300, 7), Data(70000, 9)},
    };
    for (const auto& data : cases) {
        std::vector<std::optional<Data>> archives;
        std::vector<std::optional<std::string>> traces;
        for (const bool straight : {false, true}) {
            auto record = std::make_shared<Texts>();
            record->texts = {"a"};
            record->data = data;
            record->straight = straight;
            archives.push_back(KeyedArchiver::archivedData(Object(record)));
            traces.push_back(KeyedArchiver::archiveTrace(Object(record)));
        }
        EXPECT_EQ(archives[0], archives[1]) << data.size();
        EXPECT_EQ(traces[0], traces[1]) << data.size();
        ASSERT_TRUE(archives[0]) << data.size();
    }
}

namespace {

// Property-list values written one way or the other: as the objects they become, or straight
// from the values; and a dictionary of dictionaries, made first or given as its entries.
struct Values : Codable {
    static constexpr std::string_view kArchiveIdentity = "TestValues";
    std::vector<Value> values;
    std::vector<std::pair<std::string, Dictionary>> entries;
    bool straight = false;
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(KeyedArchiver& coder) override {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string key = "value " + std::to_string(i);
            if (straight) {
                coder.encodePropertyList(values[i], key);
            } else {
                coder.encodeObject(Object(values[i]), key);
            }
        }
        if (entries.empty()) return;
        if (straight) {
            coder.encodeDictionaryEntries(entries, "entries");
        } else {
            Dictionary made;
            for (const auto& [name, inner] : entries) made.emplace(name, inner);
            coder.encodeObject(Object(Value(std::move(made))), "entries");
        }
    }
};

Value nestedArray(int levels) {
    Value v("bottom");
    for (int i = 0; i < levels; ++i) v = Value(Array{std::move(v)});
    return v;
}

}  // namespace

// A value written straight archives and traces as the object made of it does, in every trace:
// nested lists and dictionaries with nulls, dates, shared texts and data, and what cannot be
// archived (a reference, a text or key that is not UTF-8, nesting beyond the limit); and so does
// a dictionary of dictionaries given as its entries. A long list met directly inside the root
// is still left to the runs.
TEST_F(ArchiveBytes, ValuesWrittenStraightAreTheirObjects) {
    using Entries = std::vector<std::pair<std::string, Dictionary>>;
    struct Case {
        std::string what;
        std::vector<Value> values;
        Entries entries;
    };
    const Dictionary settings{{"gain", 0.5}, {"name", "a"}, {"on", true}, {"none", Value()}, {"blob", Data{1, 2}}};
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"scalars", {Value(7), Value(-1), Value(2.5), Value(true), Value("a"), Value("a"), Value(Data{'a'}), Value(Date{3.5})}, {}},
        {"null", {Value(), Value("x")}, {}},
        {"empty ones", {Value(Array{}), Value(Dictionary{})}, {{"empty", {}}}},
        {"nested", {Value(Dictionary{{"input", Array{Array{0, 1}, Array{1, 0}}}, {"output", Array{Value(), Value(Date{1})}}}), Value(settings)},
         {{"A", settings}, {"B", {{"inner", Dictionary{{"deep", Array{1, "text", Value()}}}}}}}},
        {"shared with keys", {Value("value 0"), Value(Dictionary{{"entries", "value 1"}})}, {{"value 0", {{"entries", "A"}}}}},
        {"a reference", {Value(Array{Value(Uid{1})})}, {}},
        {"a reference in the entries", {}, {{"A", {{"uid", Value(Uid{2})}}}}},
        {"a text not UTF-8", {Value(Array{"\xff"})}, {}},
        {"a key not UTF-8", {Value(Dictionary{{"\xff", 1}})}, {{"\xfe", {}}}},
        {"nested to the limit", {nestedArray(kMaxNestingDepth - 2)}, {}},
        {"nested beyond the limit", {nestedArray(kMaxNestingDepth + 20)}, {}},
        {"a long list in the root", {Value(Array(1100, Value(3))), Value("after")}, {{"A", settings}}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<Data>> archives;
        std::vector<std::optional<std::string>> traces;
        std::vector<std::optional<PiecedTrace>> runTraces;
        std::vector<std::optional<PiecedTrace>> digestedRuns;
        for (const bool straight : {false, true}) {
            auto record = std::make_shared<Values>();
            record->values = c.values;
            record->entries = c.entries;
            record->straight = straight;
            archives.push_back(KeyedArchiver::archivedData(Object(record)));
            traces.push_back(KeyedArchiver::archiveTrace(Object(record)));
            runTraces.push_back(KeyedArchiver::archiveTraceInRuns(Object(record)));
            // In records of a long list, as a long chain's stages are traced in runs.
            Object::Array list;
            for (int i = 0; i < 1100; ++i) {
                auto entry = std::make_shared<Values>(*record);
                list.emplace_back(std::move(entry));
            }
            const Object listRoot(Object::Dictionary{{"list", Object(std::move(list))}});
            runTraces.push_back(KeyedArchiver::archiveTraceInRuns(listRoot));
            digestedRuns.push_back(KeyedArchiver::archiveTraceInRuns(listRoot, false, KeyedArchiver::RunTraces::Digested));
        }
        EXPECT_EQ(archives[0], archives[1]) << c.what;
        EXPECT_EQ(traces[0], traces[1]) << c.what;
        EXPECT_EQ(runTraces[0], runTraces[2]) << c.what;
        EXPECT_EQ(runTraces[1], runTraces[3]) << c.what;
        // Runs kept as their digests: the same root's piece, one digest of each run's text.
        EXPECT_EQ(digestedRuns[0], digestedRuns[1]) << c.what;
        EXPECT_EQ(digestedRuns[0].has_value(), runTraces[1].has_value()) << c.what;
        if (runTraces[1]) {
            EXPECT_EQ(runTraces[1]->joined().front(), 'S') << c.what;
            const auto& text = runTraces[1]->pieces();
            const auto& digested = digestedRuns[0]->pieces();
            ASSERT_EQ(digested.size(), text.size()) << c.what;
            EXPECT_EQ(digested.front(), text.front()) << c.what;
            for (std::size_t r = 1; r < text.size(); ++r) {
                const auto digest = fnd::sha256Digest(text[r]);
                EXPECT_EQ(digested[r], std::string(digest.begin(), digest.end())) << c.what << " run " << r;
            }
        }
        EXPECT_EQ(archives[0].has_value(), traces[0].has_value()) << c.what;
        EXPECT_EQ(archives[0].has_value(), runTraces[0].has_value()) << c.what;
    }
}

// Pieced traces compare as the texts their pieces make, however those are cut.
TEST_F(ArchiveBytes, PiecedTracesCompareAsTheirJoinedTexts) {
    using Pieces = std::vector<std::string>;
    const std::vector<std::tuple<Pieces, Pieces, bool>> cases = {
        {{}, {}, true},
        {{}, {"", ""}, true},
        {{"abc"}, {"abc"}, true},
        {{"abc", "def"}, {"a", "bcd", "", "ef"}, true},
        {{"Sroot", "run 1", "run 2"}, {"Sroot", "run 1", "run 2"}, true},
        {{"abc"}, {"abd"}, false},
        {{"abc", "def"}, {"ab", "cdf", "e"}, false},
        {{"abc"}, {"abc", "d"}, false},
        {{"abc", "d"}, {"abc"}, false},
        {{"", "x"}, {"y", ""}, false},
    };
    for (const auto& [a, b, equal] : cases) {
        const PiecedTrace first(a), second(b);
        EXPECT_EQ(first == second, equal) << first.joined() << " / " << second.joined();
        EXPECT_EQ(second == first, equal) << first.joined() << " / " << second.joined();
        EXPECT_EQ(first.joined() == second.joined(), equal) << first.joined();
        EXPECT_EQ(first.size(), first.joined().size());
    }
    // A trace moved from is the empty text, not one of the length it had.
    PiecedTrace moved(Pieces{"abc", "def"});
    const PiecedTrace taken(std::move(moved));
    PiecedTrace assigned;
    assigned = PiecedTrace(Pieces{"xyz", "uvw"});
    PiecedTrace movedAgain = assigned;
    assigned = std::move(movedAgain);
    EXPECT_EQ(taken, PiecedTrace(Pieces{"abcdef"}));
    EXPECT_EQ(moved, PiecedTrace());  // NOLINT(bugprone-use-after-move): what is left is the point
    EXPECT_FALSE(moved == PiecedTrace(Pieces{"abcdef"}));
    EXPECT_EQ(movedAgain, PiecedTrace());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned, PiecedTrace(Pieces{"xyzuvw"}));
}

namespace {

// One number written inline under one key, by the coder call for its kind.
struct InlineNumber : Codable {
    static constexpr std::string_view kArchiveIdentity = "TestInlineNumber";
    enum Kind { boolean, int32, int64, real32, real64 } kind = int64;
    double value = 0;
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(KeyedArchiver& coder) override {
        switch (kind) {
        case boolean: coder.encodeBool(value != 0, "n"); break;
        case int32: coder.encodeInt32(static_cast<std::int32_t>(value), "n"); break;
        case int64: coder.encodeInt64(static_cast<std::int64_t>(value), "n"); break;
        case real32: coder.encodeFloat(static_cast<float>(value), "n"); break;
        case real64: coder.encodeDouble(value, "n"); break;
        }
    }
};

}  // namespace

// Numbers written inline by every kind of call, against each other: two traces are equal exactly
// when the two archives are, the same number by another call included (a 32- and a 64-bit integer
// archive alike, so do a float and the double it widens to; a flag, an integer and a real of one
// value do not).
TEST_F(ArchiveBytes, InlineNumbersOfEveryKindTraceAsTheyArchive) {
    using K = InlineNumber::Kind;
    const std::vector<std::pair<K, double>> numbers = {
        {K::boolean, 0},      {K::boolean, 1},    {K::int32, 0},     {K::int32, 1},        {K::int32, -1},
        {K::int64, 1},        {K::int64, -1},     {K::int64, 0x1p40}, {K::real32, 0.5},    {K::real64, 0.5},
        {K::real64, 1},       {K::real64, 0},     {K::real64, -0.0}, {K::real32, 0.1},     {K::real64, 0.1},
        {K::real32, -0x1p40}, {K::real64, -0x1p40},
    };
    std::vector<Data> archives;
    std::vector<std::string> traces;
    for (const auto& [kind, value] : numbers) {
        auto record = std::make_shared<InlineNumber>();
        record->kind = kind;
        record->value = value;
        archives.push_back(KeyedArchiver::archivedData(Object(record)).value());
        traces.push_back(KeyedArchiver::archiveTrace(Object(record)).value());
    }
    for (std::size_t a = 0; a < numbers.size(); ++a) {
        for (std::size_t b = 0; b < numbers.size(); ++b) {
            EXPECT_EQ(traces[a] == traces[b], archives[a] == archives[b]) << a << " against " << b;
        }
    }
    // The cases where another call gives the same archive are there.
    EXPECT_EQ(archives[3], archives[5]);
    EXPECT_EQ(archives[8], archives[9]);
}
