// Archives from files and from another process: every malformed one gives no object.
#include "TestRecords.h"

#include <gtest/gtest.h>

using namespace fnd;
using testrecords::Node;

namespace {

// Archived objects refer to each other by position in $objects. UID 0 is the slot of "$null" and
// so stands for nil.
Value ref(std::uint64_t u) { return Value(Uid{u}); }
// A class record with just a name and no $classes chain. The passing checks below use it too, so
// the short form alone is no reason for a refusal.
Value cls(const char* name) { return Value(Dictionary{{"$classname", name}}); }

// Wraps objects in the outer dictionary of an archive. The root defaults to UID 1, so callers put
// "$null" first and the object under test second; what it refers to follows from index 2.
Value archiveValue(Array objects, Value root = ref(1)) {
    return Dictionary{{"$archiver", "NSKeyedArchiver"},
                      {"$version", 100000},
                      {"$top", Dictionary{{"root", root}}},
                      {"$objects", std::move(objects)}};
}

// The writer's result is dereferenced unchecked, so the value passed in has to be one that a
// property list can hold.
Data bytes(const Value& v, PlistFormat format = PlistFormat::Binary) { return *writePropertyList(v, format); }
Data archive(Array objects, Value root = ref(1)) { return bytes(archiveValue(std::move(objects), std::move(root))); }

// An object of class UID c with the given keys.
Value object(std::uint64_t c, Dictionary keys = {}) {
    keys.emplace("$class", ref(c));
    return keys;
}

// NSArrays nested n deep: object i holds object i+1.
Data nestedArrays(int n) {
    // The arrays take slots 1 to n and share the class record at n + 1. With n = 3, object 1 holds
    // 2, 2 holds 3, 3 is empty and the class is object 4.
    Array objects{"$null"};
    const std::uint64_t c = static_cast<std::uint64_t>(n) + 1;
    for (int i = 1; i <= n; ++i)
        objects.push_back(object(c, {{"NS.objects", i < n ? Array{ref(static_cast<std::uint64_t>(i) + 1)} : Array{}}}));
    objects.push_back(cls("NSArray"));
    return archive(std::move(objects));
}

// Each array holds the next one twice: 2^n elements when expanded.
Data expandingArrays(int n) {
    // The arrays take slots 1 to n, the leaf n + 1 and the class n + 2, so the last array names
    // the leaf twice. With n = 60 the archive has 63 objects but 2^60 paths to the leaf.
    Array objects{"$null"};
    const std::uint64_t c = static_cast<std::uint64_t>(n) + 2;
    for (int i = 1; i <= n; ++i)
        objects.push_back(object(c, {{"NS.objects", Array{ref(static_cast<std::uint64_t>(i) + 1), ref(static_cast<std::uint64_t>(i) + 1)}}}));
    objects.push_back("leaf");
    objects.push_back(cls("NSArray"));
    return archive(std::move(objects));
}

// Envelopes each carrying the archive of the next, n deep.
Data nestedEnvelopes(int n) {
    // Built from the inside out: each pass archives an envelope around the bytes of the pass
    // before, so the outermost layer is made last. With n = 0 the result is just the archived
    // string.
    Data inner = *KeyedArchiver::archivedData(Object("core"));
    for (int i = 0; i < n; ++i) inner = *KeyedArchiver::archivedData(std::make_shared<testrecords::Envelope>(inner));
    return inner;
}

class HostileArchive : public ::testing::Test {
protected:
    // Runs once before the first test. Without the registration, cases with a broken TestNode key
    // would be refused for an unknown class and would no longer test the key.
    static void SetUpTestSuite() { testrecords::registerAll(); }
};

}  // namespace

TEST_F(HostileArchive, MalformedArchivesGiveNoObject) {
    const Value node = cls("TestNode");
    const Value nsArray = cls("NSArray");
    const Value nsDict = cls("NSDictionary");
    auto text = [](const std::string& s) { return Data(s.begin(), s.end()); };
    // Three objects have indexes 0 to 2, so the reference to 40 points past the end. It is kept as
    // a value here because the table writes it as XML, not in the default binary form.
    Value xmlOutOfRange = archiveValue({"$null", object(2, {{"name", ref(40)}}), node});

    struct Case {
        const char* name;
        Data bytes;
    };
    // In most rows the root is object 1, its class object 2 and its operands start at 3. In
    // "required key of the wrong type", for instance, name refers to object 3, which is the number
    // 12 where text is needed.
    const Case cases[] = {
        {"empty", {}},
        {"garbage", text("\x00\x01garbage bytes")},
        {"a property list that is no archive", bytes(Dictionary{{"a", 1}})},
        {"another archiver", bytes(Dictionary{{"$archiver", "Other"}, {"$version", 100000}, {"$top", Dictionary{{"root", ref(0)}}}, {"$objects", Array{"$null"}}})},
        {"no objects", bytes(Dictionary{{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$top", Dictionary{{"root", ref(0)}}}})},
        {"no root", bytes(Dictionary{{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$top", Dictionary{}}, {"$objects", Array{"$null"}}})},
        {"root inline, not a reference", archive({"$null", "x"}, Value("x"))},
        {"root UID out of range", archive({"$null", "x"}, ref(2))},
        {"root UID far out of range", archive({"$null"}, ref(0xFFFFFFFF))},
        {"root is an array in $objects", archive({"$null", Array{ref(0)}})},
        {"root is a bare reference in $objects", archive({"$null", ref(1)})},
        {"$class inline", archive({"$null", Dictionary{{"$class", "TestNode"}, {"name", ref(0)}}})},
        {"$class out of range", archive({"$null", object(9, {{"name", ref(2)}}), "n"})},
        {"$class is a string", archive({"$null", object(2, {{"name", ref(2)}}), "n"})},
        {"$class without $classname", archive({"$null", object(1, {{"name", ref(0)}})})},
        {"$classname not text", archive({"$null", object(2), Dictionary{{"$classname", 5}}})},
        {"unknown class", archive({"$null", object(2), cls("Voxtrel_Pro.Nothing")})},
        {"required key refers to its own record", archive({"$null", object(2, {{"name", ref(1)}}), node})},
        {"required key of the wrong type", archive({"$null", object(2, {{"name", ref(3)}}), node, 12})},
        {"required key referring out of range", archive({"$null", object(2, {{"name", ref(77)}}), node})},
        {"array containing itself", archive({"$null", object(2, {{"NS.objects", Array{ref(1)}}}), nsArray})},
        {"array objects not a list", archive({"$null", object(2, {{"NS.objects", "x"}}), nsArray})},
        {"array element inline", archive({"$null", object(2, {{"NS.objects", Array{"x"}}}), nsArray})},
        {"array holding nil", archive({"$null", object(2, {{"NS.objects", Array{ref(0)}}}), nsArray})},
        {"dictionary with more keys than values", archive({"$null", object(2, {{"NS.keys", Array{ref(3), ref(3)}}, {"NS.objects", Array{ref(3)}}}), nsDict, "k"})},
        {"dictionary keyed by a number", archive({"$null", object(2, {{"NS.keys", Array{ref(3)}}, {"NS.objects", Array{ref(3)}}}), nsDict, 4})},
        {"date without time", archive({"$null", object(2), cls("NSDate")})},
        {"date with text for time", archive({"$null", object(2, {{"NS.time", "now"}}), cls("NSDate")})},
        {"rect with bad text", archive({"$null", object(2, {{"NS.special", 3}, {"NS.rectval", ref(3)}}), cls("NSValue"), "{{1, 2}, {3}}"})},
        {"value that is no rect", archive({"$null", object(2, {{"NS.special", 1}, {"NS.pointval", ref(3)}}), cls("NSValue"), "{1, 2}"})},
        {"URL that is no file URL", archive({"$null", object(2, {{"NS.base", ref(0)}, {"NS.relative", ref(3)}}), cls("NSURL"), "http://example.com/x"})},
        {"URL with a NUL", archive({"$null", object(2, {{"NS.base", ref(0)}, {"NS.relative", ref(3)}}), cls("NSURL"), "file:///a%00b"})},
        {"arrays nested beyond the limit", nestedArrays(1000)},
        {"shared arrays expanding exponentially", expandingArrays(60)},
        {"archives nested in data beyond the limit", nestedEnvelopes(300)},
        {"XML archive with a reference out of range", bytes(xmlOutOfRange, PlistFormat::XML)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = KeyedUnarchiver::unarchiveObject(c.bytes);
        EXPECT_FALSE(plain);
        // The class list covers the node, value and URL rows, so that those are not turned away
        // merely because their class was not named.
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({Node::kArchiveIdentity, classes::NSValue, classes::NSURL}, c.bytes));
    }
    // The same shapes within the limits decode.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(nestedArrays(50)));
    // Six levels lead to 2^6 = 64 leaves, which shows that sharing as such is accepted and that
    // the size of the expansion is what gets refused.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(expandingArrays(6)));
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(nestedEnvelopes(20)));
}

TEST_F(HostileArchive, RecordChainsDeeperThanTheLimit) {
    // Writing stops at the nesting limit rather than recursing without bound.
    auto head = std::make_shared<Node>("0");
    auto tail = head;
    // The assignment runs right to left: the new node becomes the link of the old tail, then the
    // tail itself. The chain ends up with 1000 nodes, named "0" to "999".
    for (int i = 1; i < 1000; ++i) tail = tail->link = std::make_shared<Node>(std::to_string(i));
    EXPECT_FALSE(KeyedArchiver::archivedData(head));
    while (head) head = std::exchange(head->link, nullptr);  // release without deep recursion

    // Reading a hand-made chain of 1000 links cuts it where the limit is reached: "link" is
    // optional, so the records above still decode.
    const std::uint64_t n = 1000, c = n + 2;
    // Records fill slots 1 to 1000, the name they share is 1001 and their class 1002, so the two
    // pushes after the loop must keep their order. The last record links to UID 0, which ends the
    // chain.
    Array objects{"$null"};
    for (std::uint64_t i = 1; i <= n; ++i)
        objects.push_back(object(c, {{"name", ref(n + 1)}, {"link", ref(i < n ? i + 1 : 0)}}));
    objects.push_back("node");
    objects.push_back(cls("TestNode"));
    auto root = KeyedUnarchiver::unarchiveObject(archive(std::move(objects)));
    ASSERT_TRUE(root);
    int length = 0;
    for (auto node = root->as<Node>(); node; node = node->link) ++length;
    // The bounds are loose on purpose of not fixing the limit's value: more than 10 nodes shows
    // that a useful part survives, fewer than 1000 that the chain was cut.
    EXPECT_GT(length, 10);
    EXPECT_LT(length, 1000);
}

TEST_F(HostileArchive, EveryTruncationFailsCleanly) {
    auto n = std::make_shared<Node>("n");
    n->children = {std::make_shared<Node>("c")};
    n->extra = Object(Value(Dictionary{{"k", Array{1, 2}}}));
    for (auto format : {PlistFormat::Binary, PlistFormat::XML}) {
        // The archive is parsed and written again in each format, so both loops cut the same
        // content.
        const Data full = bytes(*parsePropertyList(*KeyedArchiver::archivedData(n)), format);
        // Sizes run from 0 to two bytes short of the whole; adding 1 on the left avoids the
        // unsigned wrap that subtracting from an empty size would give.
        for (std::size_t size = 0; size + 1 < full.size(); ++size) {
            auto root = KeyedUnarchiver::unarchiveObject(Data(full.begin(), full.begin() + static_cast<long>(size)));
            // Only an XML cut inside its closing tags can still read whole.
            if (root) {
                ASSERT_EQ(format, PlistFormat::XML);
                ASSERT_TRUE(root->as<Node>());
                // A cut that still reads must give the complete record, so the child has to be
                // there as well.
                EXPECT_EQ(root->as<Node>()->children.size(), 1u);
            }
        }
    }
}

TEST_F(HostileArchive, SharedTextAndBytesArePaidForAtEveryReference) {
    // One megabyte of data and one of text, each named 65536 times: 64 GiB when copied out.
    for (const char* className : {"NSData", "NSString"}) {
        const bool isData = std::string(className) == "NSData";
        const Value leaf = isData ? Value(Data(1 << 20, 0xA5)) : Value(std::string(1 << 20, 'a'));
        // Object 1 is the array, 2 the leaf it names again and again, 3 the array's class and 4
        // the leaf's class. The leaf is stored once, however many references there are.
        auto shared = [&](std::size_t references) {
            return archive({"$null", object(3, {{"NS.objects", Array(references, ref(2))}}),
                            object(4, {{isData ? "NS.data" : "NS.string", leaf}}), cls("NSArray"), cls(className)});
        };
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(shared(65536))) << className;
        // A few references are what archives of real values hold.
        const auto few = KeyedUnarchiver::unarchiveObject(shared(3));
        // Three references copy out about 3 MiB, so the same layout has to decode when the total
        // is modest.
        ASSERT_TRUE(few && few->array()) << className;
        EXPECT_EQ(few->array()->size(), 3u) << className;
    }
}
