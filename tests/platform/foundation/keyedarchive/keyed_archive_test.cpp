/*
 * Checks keyed archiving in both directions: sample archives must decode, objects must survive
 * being written and read, and written archives must have the expected keys and references. The
 * fixture carries much of this: one helper encodes and decodes, another encodes and returns the
 * parsed property list so that a test can follow UIDs through $objects by hand. Tests of odd input
 * go the other way and edit or hand-build an archive before reading it. The record classes and the
 * packet's class name are registered once before the first test, and record decoding depends on
 * that shared registration.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace fnd;
using testrecords::Node;
using testrecords::Packet;

namespace fnd {
// gtest finds this by argument-dependent lookup, so it has to live in the namespace of Value.
// Failed comparisons then show the property list as XML.
void PrintTo(const Value& v, std::ostream* os) {
    // Writing can fail, so the result is tested and a placeholder printed in its place.
    auto xml = writeXMLPropertyList(v);
    *os << (xml ? *xml : std::string("<unwritable value>"));
}
}  // namespace fnd

namespace {

// A packet archive as the platform writes it: [0xB0, 7, 64] from "Port 1".
const Data kGoldenPacketBinary = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd4, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x0a, 0x59, 0x24, 0x61, 0x72, 0x63, 0x68, 0x69, 0x76, 0x65, 0x72, 0x58, 0x24, 0x76, 0x65, 0x72,
    0x73, 0x69, 0x6f, 0x6e, 0x54, 0x24, 0x74, 0x6f, 0x70, 0x58, 0x24, 0x6f, 0x62, 0x6a, 0x65, 0x63,
    0x74, 0x73, 0x5f, 0x10, 0x0f, 0x4e, 0x53, 0x4b, 0x65, 0x79, 0x65, 0x64, 0x41, 0x72, 0x63, 0x68,
    0x69, 0x76, 0x65, 0x72, 0x12, 0x00, 0x01, 0x86, 0xa0, 0xd1, 0x08, 0x09, 0x54, 0x72, 0x6f, 0x6f,
    0x74, 0x80, 0x01, 0xa9, 0x0b, 0x0c, 0x13, 0x1a, 0x1b, 0x1c, 0x1d, 0x23, 0x24, 0x55, 0x24, 0x6e,
    0x75, 0x6c, 0x6c, 0xd3, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x56, 0x24, 0x63, 0x6c, 0x61, 0x73,
    0x73, 0x56, 0x70, 0x61, 0x63, 0x6b, 0x65, 0x74, 0x58, 0x65, 0x6e, 0x64, 0x50, 0x6f, 0x69, 0x6e,
    0x74, 0x80, 0x08, 0x80, 0x02, 0x80, 0x07, 0xd2, 0x0d, 0x14, 0x15, 0x16, 0x5a, 0x4e, 0x53, 0x2e,
    0x6f, 0x62, 0x6a, 0x65, 0x63, 0x74, 0x73, 0x80, 0x06, 0xa3, 0x17, 0x18, 0x19, 0x80, 0x03, 0x80,
    0x04, 0x80, 0x05, 0x10, 0xb0, 0x10, 0x07, 0x10, 0x40, 0xd2, 0x1e, 0x1f, 0x20, 0x21, 0x5a, 0x24,
    0x63, 0x6c, 0x61, 0x73, 0x73, 0x6e, 0x61, 0x6d, 0x65, 0x58, 0x24, 0x63, 0x6c, 0x61, 0x73, 0x73,
    0x65, 0x73, 0x57, 0x4e, 0x53, 0x41, 0x72, 0x72, 0x61, 0x79, 0xa2, 0x20, 0x22, 0x58, 0x4e, 0x53,
    0x4f, 0x62, 0x6a, 0x65, 0x63, 0x74, 0x56, 0x50, 0x6f, 0x72, 0x74, 0x20, 0x31, 0xd1, 0x1e, 0x25,
    0x5f, 0x10, 0x18, 0x56, 0x6f, 0x78, 0x74, 0x72, 0x65, 0x6c, 0x5f, 0x50, 0x72, 0x6f, 0x2e, 0x4d,
    0x79, 0x4d, 0x69, 0x64, 0x69, 0x50, 0x61, 0x63, 0x6b, 0x65, 0x74, 0x08, 0x11, 0x1b, 0x24, 0x29,
    0x32, 0x44, 0x49, 0x4c, 0x51, 0x53, 0x5d, 0x63, 0x6a, 0x71, 0x78, 0x81, 0x83, 0x85, 0x87, 0x8c,
    0x97, 0x99, 0x9d, 0x9f, 0xa1, 0xa3, 0xa5, 0xa7, 0xa9, 0xae, 0xb9, 0xc2, 0xca, 0xcd, 0xd6, 0xdd,
    0xe0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xfb,
};

// XML has no type for references, so each UID is a dictionary with the key CF$UID. From root 1,
// packet leads to object 2, an array of objects 3, 4 and 5, which are 176 (0xB0), 7 and 64;
// endPoint leads to the text in object 7, and $class to object 8.
const char* const kGoldenPacketXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>$archiver</key>
	<string>NSKeyedArchiver</string>
	<key>$objects</key>
	<array>
		<string>$null</string>
		<dict>
			<key>$class</key>
			<dict>
				<key>CF$UID</key>
				<integer>8</integer>
			</dict>
			<key>endPoint</key>
			<dict>
				<key>CF$UID</key>
				<integer>7</integer>
			</dict>
			<key>packet</key>
			<dict>
				<key>CF$UID</key>
				<integer>2</integer>
			</dict>
		</dict>
		<dict>
			<key>$class</key>
			<dict>
				<key>CF$UID</key>
				<integer>6</integer>
			</dict>
			<key>NS.objects</key>
			<array>
				<dict>
					<key>CF$UID</key>
					<integer>3</integer>
				</dict>
				<dict>
					<key>CF$UID</key>
					<integer>4</integer>
				</dict>
				<dict>
					<key>CF$UID</key>
					<integer>5</integer>
				</dict>
			</array>
		</dict>
		<integer>176</integer>
		<integer>7</integer>
		<integer>64</integer>
		<dict>
			<key>$classes</key>
			<array>
				<string>NSArray</string>
				<string>NSObject</string>
			</array>
			<key>$classname</key>
			<string>NSArray</string>
		</dict>
		<string>Port 1</string>
		<dict>
			<key>$classname</key>
			<string>Voxtrel_Pro.MyMidiPacket</string>
		</dict>
	</array>
	<key>$top</key>
	<dict>
		<key>root</key>
		<dict>
			<key>CF$UID</key>
			<integer>1</integer>
		</dict>
	</dict>
	<key>$version</key>
	<integer>100000</integer>
</dict>
</plist>
)";

class KeyedArchive : public ::testing::Test {
protected:
    // The registrations are not undone afterwards, so tests share them and must not rely on a
    // class name being unmapped if it is set here.
    static void SetUpTestSuite() {
        testrecords::registerAll();
        // The application's map would do this for the real packet record.
        setArchiveClassName(Packet::kArchiveIdentity, "Voxtrel_Pro.MyMidiPacket");
        // Writing and reading use separate maps. The call above sets the name that goes into an
        // archive; this one leads from that name back to the record class, which the golden
        // archives need.
        setUnarchiveClass("Voxtrel_Pro.MyMidiPacket", Packet::kArchiveIdentity);
    }

    // Encodes a root and returns the archive as a tree to inspect. If archiving fails, the check
    // records it and a null value comes back, as it does when the bytes can't be parsed.
    static Value archivePlist(const Object& root, bool secure = false) {
        auto data = KeyedArchiver::archivedData(root, secure);
        EXPECT_TRUE(data);
        auto v = data ? parsePropertyList(*data) : std::nullopt;
        return v ? *v : Value();
    }

    // A failed step returns a text object naming that step instead of an empty result, so the
    // caller's comparison fails and tells writing from reading. Callers that expect a record get a
    // null pointer from as and have to check it.
    static Object roundTrip(const Object& root) {
        auto data = KeyedArchiver::archivedData(root);
        if (!data) return Object(Value("<archiving failed>"));
        auto back = KeyedUnarchiver::unarchiveObject(*data);
        return back ? *back : Object(Value("<unarchiving failed>"));
    }

    // A node with every kind of key filled in.
    static std::shared_ptr<Node> fullNode() {
        // The values sit at edges where a careless conversion would show. The link stays empty, so
        // that tests can see how nil is written, and each call builds a new graph that a test may
        // change freely.
        auto n = std::make_shared<Node>("root");
        n->count = -7;
        n->big = std::numeric_limits<std::int64_t>::min();
        n->flag = true;
        // 0.1 has no exact binary form and the float differs from the double 0.1, so the test
        // notices if the value is rounded again on its way through the archive.
        n->ratio = 0.1f;
        // Far below the smallest float, so passing through a float would turn it into zero.
        n->weight = 1e-300;
        n->corner = {1.5, -2};
        n->children = {std::make_shared<Node>("a"), std::make_shared<Node>("b")};
        n->extra = Object(Dictionary{{"k", Array{1, "two", Data{3}}}});
        n->dollar = "mine";
        return n;
    }
};

}  // namespace

TEST_F(KeyedArchive, GoldenPacketDecodesFromBinaryAndXML) {
    // The length comes from strlen, so the terminating NUL stays out of the data.
    const Data xml(kGoldenPacketXML, kGoldenPacketXML + std::strlen(kGoldenPacketXML));
    for (const Data* bytes : {&kGoldenPacketBinary, &xml}) {
        auto root = KeyedUnarchiver::unarchiveObject(*bytes);
        ASSERT_TRUE(root);
        auto packet = root->as<Packet>();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->packet, (std::vector<std::uint8_t>{0xB0, 7, 64}));
        EXPECT_EQ(packet->endpoint, "Port 1");
        // Secure decoding that expects the packet reads it too.
        EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Packet>(*bytes));
    }
}

TEST_F(KeyedArchive, OurPacketArchiveHasThePlatformsStructure) {
    auto ours = KeyedArchiver::archivedData(std::make_shared<Packet>(std::vector<std::uint8_t>{0xB0, 7, 64}, "Port 1"), true);
    ASSERT_TRUE(ours);
    EXPECT_EQ(std::string(ours->begin(), ours->begin() + 8), "bplist00");
    // Compares parsed trees, not bytes, so the layout of the binary file may differ. The order of
    // $objects may not, because it is a list and the UIDs index into it.
    EXPECT_EQ(parsePropertyList(*ours), parsePropertyList(kGoldenPacketBinary));
}

TEST_F(KeyedArchive, FoundationObjectsRoundTrip) {
    // Neighbouring cases guard against mix-ups: -1 and the largest unsigned number share the same
    // 64 bits, empty text, data and lists must not turn into nil, and a path with a space and a
    // percent sign has to survive URL escaping.
    const Object cases[] = {
        Object("text"),
        Object(""),
        Object("Grüße \xF0\x9F\x8E\xB8"),
        Object(Value(42)),
        Object(Value(-1)),
        Object(Value(std::numeric_limits<std::uint64_t>::max())),
        Object(Value(0.1f)),
        Object(Value(2.5)),
        Object(Value(true)),
        Object(Value(false)),
        Object(Value(Data{0, 1, 0xFF})),
        Object(Value(Data{})),
        Object(Value(Date{736263907.25})),
        Object(Object::Array{}),
        Object(Object::Array{Object("a"), Object(Value(1)), Object(Object::Array{Object("nested")}), Object(NullObject{})}),
        Object(Object::Dictionary{}),
        Object(Object::Dictionary{{"x", Object(Value(1))}, {"$odd key", Object("y")}, {"d", Object(Object::Dictionary{})}}),
        Object(Rect{1, 2.5, 300, -4}),
        Object(FileURL{"/tmp/a b/Grüße%.wav"}),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind()));
        // Compares whole objects, so a null object inside an array has to come back as one,
        // although at the root it reads as nil.
        EXPECT_EQ(roundTrip(c), c);
    }
    // A property list goes in as one object and comes out as the same list.
    const Value settings = Dictionary{{"Instance Settings 0", Dictionary{{"data", Data{9}}, {"n", Array{1, 2.5}}}}};
    // Turns the decoded object back into a property list, so nested dictionaries, data and numbers
    // are compared in the form in which they went in.
    EXPECT_EQ(roundTrip(Object(settings)).propertyList(), settings);
}

// A value given up to an object makes the object a copy of it makes: the same kinds, nested
// lists and null values turned into objects alike, and the same archive.
TEST_F(KeyedArchive, AValueMovedInMakesTheObjectACopyMakes) {
    // Nulls appear at the root, inside arrays and under dictionary keys, because conversion has to
    // treat them alike at each depth. The long text and the 300 bytes make moving differ from
    // copying, as their storage can be handed over.
    const Value cases[] = {
        Value(),
        Value("a text long enough to live outside the string itself"),
        Value(Data(300, 7)),
        Value(7),
        Value(Array{}),
        Value(Array{Value("a"), Value(), Value(Array{Value(Data{1}), Value()}), Value(Dictionary{{"k", Value(2.5)}})}),
        Value(Dictionary{}),
        Value(Dictionary{{"z", Value()}, {"a", Value(Array{Value(1), Value("b")})}, {"m", Value(Dictionary{{"x", Value(Data{})}})}}),
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(static_cast<int>(value.kind()));
        const Object copied(value);
        // The table entries are const, and std::move on a const value would quietly select the
        // copying constructor. A separate mutable copy makes sure that the moving one is tested.
        Value given = value;
        const Object moved(std::move(given));
        EXPECT_EQ(moved.kind(), copied.kind());
        EXPECT_EQ(moved, copied);
        EXPECT_EQ(moved.propertyList(), copied.propertyList());
        // The archives are compared byte for byte, so the order of nested entries has to match
        // too, not just their content.
        EXPECT_EQ(KeyedArchiver::archivedData(moved, true), KeyedArchiver::archivedData(copied, true));
    }
}

// Decoding has two kinds of emptiness: no result at all means failure, while a result that holds
// nil means that the archive was good and its root was nil. This test expects the second.
TEST_F(KeyedArchive, NilAndTheNullObjectAreNoObject) {
    for (const Object& root : {Object(), Object(NullObject{})}) {
        auto data = KeyedArchiver::archivedData(root, true);
        ASSERT_TRUE(data);
        auto back = KeyedUnarchiver::unarchiveObject(*data);
        ASSERT_TRUE(back);  // decodes, to no object
        EXPECT_TRUE(back->isNil());
    }
    auto node = std::make_shared<Node>("n");
    // The null object is written as an object of its own class, yet the field reads back as nil,
    // just like one that was never set.
    node->extra = Object(NullObject{});
    auto back = roundTrip(node).as<Node>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->extra.isNil());
    EXPECT_FALSE(back->link);
}

TEST_F(KeyedArchive, RecordRoundTripKeepsEveryKey) {
    auto n = fullNode();
    auto back = roundTrip(n).as<Node>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "root");
    EXPECT_EQ(back->count, -7);
    EXPECT_EQ(back->big, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(back->flag);
    // Exact equality is intended for the floating-point fields: a value stored without loss comes
    // back unchanged, so no tolerance is needed.
    EXPECT_EQ(back->ratio, 0.1f);
    EXPECT_EQ(back->weight, 1e-300);
    EXPECT_EQ(back->corner, (Point{1.5, -2}));
    // Stops the test here if the count is wrong, since the next check indexes the second child.
    ASSERT_EQ(back->children.size(), 2u);
    EXPECT_EQ(back->children[1]->name, "b");
    EXPECT_EQ(back->extra, n->extra);
    EXPECT_EQ(back->dollar, "mine");
}

TEST_F(KeyedArchive, ScalarsInlineObjectsReferenced) {
    const Value archive = archivePlist(fullNode());
    EXPECT_EQ(*archive.find("$archiver"), Value("NSKeyedArchiver"));
    EXPECT_TRUE(archive.find("$version")->integer());
    EXPECT_EQ(archive.find("$version")->exactInt64(), 100000);
    // A reference into the parsed tree, so the archive has to stay alive for as long as the
    // objects are used.
    const Array& objects = *archive.find("$objects")->array();
    // Slot 0 is reserved for this marker, which lets UID 0 mean nil wherever a reference is
    // stored.
    EXPECT_EQ(objects[0], Value("$null"));
    const Uid root = *archive.find("$top")->find("root")->uid();
    const Value& node = objects[root.value];

    // Numbers and booleans are stored in the record itself. A UID under one of these keys would
    // mean that the value had been moved out into $objects.
    for (const char* key : {"count", "big", "flag", "ratio", "weight"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(node.find(key));
        EXPECT_FALSE(node.find(key)->uid());
    }
    EXPECT_TRUE(node.find("flag")->boolean());
    // These keys hold references. The record's own key that starts with a dollar sign gets a
    // second one in front, so "$$class" can't collide with "$class", which names the record's
    // class.
    for (const char* key : {"name", "corner", "children", "extra", "$$class", "$class"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(node.find(key));
        EXPECT_TRUE(node.find(key)->uid());
    }
    // A point is archived as a text object holding both coordinates, and the record refers to it.
    EXPECT_EQ(objects[node.find("corner")->uid()->value], Value("{1.5, -2}"));
    EXPECT_EQ(*node.find("link"), Value(Uid{0}));  // nil is a reference to "$null"

    // An unmapped class carries its chain; Foundation classes carry theirs.
    const Value& cls = objects[node.find("$class")->uid()->value];
    EXPECT_EQ(*cls.find("$classname"), Value("TestNode"));
    // The chain starts with the class itself and ends at NSObject.
    EXPECT_EQ(*cls.find("$classes"), Value(Array{"TestNode", "NSObject"}));
    const Value& kids = objects[node.find("children")->uid()->value];
    // Takes two hops: children leads to the array object, whose $class leads to the record with
    // the chain.
    EXPECT_EQ(*objects[kids.find("$class")->uid()->value].find("$classes"), Value(Array{"NSArray", "NSObject"}));
}

TEST_F(KeyedArchive, FoundationKeyLayouts) {
    struct Case {
        Object object;
        const char* className;
        std::vector<const char*> keys;
    };
    // A row lists the keys besides $class. The null object has none, so its record consists of the
    // class reference alone.
    const Case cases[] = {
        {Object(Value(Date{1})), "NSDate", {"NS.time"}},
        {Object(NullObject{}), "NSNull", {}},
        {Object(Object::Dictionary{{"a", Object("b")}}), "NSDictionary", {"NS.keys", "NS.objects"}},
        {Object(Rect{0, 0, 10, 20}), "NSValue", {"NS.special", "NS.rectval"}},
        {Object(FileURL{"/x"}), "NSURL", {"NS.base", "NS.relative"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        const Value archive = archivePlist(c.object);
        const Array& objects = *archive.find("$objects")->array();
        const Value& o = objects[archive.find("$top")->find("root")->uid()->value];
        EXPECT_EQ(*objects[o.find("$class")->uid()->value].find("$classname"), Value(c.className));
        // The extra one is $class. Comparing the size as well catches a key that was written but
        // is not listed.
        EXPECT_EQ(o.dictionary()->size(), c.keys.size() + 1);
        for (const char* key : c.keys) EXPECT_TRUE(o.find(key)) << key;
    }
    const Value rect = archivePlist(Object(Rect{0, 0, 10, 20}));
    const Array& objects = *rect.find("$objects")->array();
    const Value& o = objects[rect.find("$top")->find("root")->uid()->value];
    EXPECT_EQ(o.find("NS.special")->exactInt64(), 3);
    // The first pair holds the first two numbers of the rect, the second pair the last two, all in
    // one text object.
    EXPECT_EQ(objects[o.find("NS.rectval")->uid()->value], Value("{{0, 0}, {10, 20}}"));
    const Value url = archivePlist(Object(FileURL{"/a b"}));
    // The root URL is object 1 and its text object 2, because a nil base refers to slot 0 and
    // takes up no slot of its own. The space in "/a b" becomes %20.
    EXPECT_EQ(url.find("$objects")->array()->at(2), Value("file:///a%20b"));
}

TEST_F(KeyedArchive, SharedReferencesDecodeToOneObject) {
    auto shared = std::make_shared<Node>("shared");
    auto root = std::make_shared<Node>("root");
    root->children = {shared, shared};
    root->link = shared;
    auto back = roundTrip(root).as<Node>();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->children.size(), 2u);
    // These are shared pointers, so equality means the same object, not merely equal content.
    EXPECT_EQ(back->children[0], back->children[1]);
    EXPECT_EQ(back->children[0], back->link);

    // Records that refer back to themselves archive (each is written once) and read back
    // without the loop: the inner reference gives no object.
    root->link = root;
    auto data = KeyedArchiver::archivedData(root);
    // Breaks the cycle as soon as the bytes exist. A node that owns itself through shared pointers
    // would never be released, and doing this before the assertions covers an early return too.
    root->link.reset();
    ASSERT_TRUE(data);
    auto looped = KeyedUnarchiver::unarchiveObject(*data);
    ASSERT_TRUE(looped);
    ASSERT_TRUE(looped->as<Node>());
    EXPECT_FALSE(looped->as<Node>()->link);
}

// Builds two separate graphs with equal content, so nothing that depends on addresses may reach
// the bytes.
TEST_F(KeyedArchive, SameGraphSameBytes) {
    auto a = KeyedArchiver::archivedData(fullNode());
    auto b = KeyedArchiver::archivedData(fullNode());
    // Needed before the comparison, since two failed results would also be equal.
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // Equal strings share one archived object.
    auto twice = std::make_shared<Node>("same");
    // The name and the extra object now hold the same text, so sharing must leave a single copy in
    // $objects.
    twice->extra = Object("same");
    const Value archive = archivePlist(twice);
    const auto& objects = *archive.find("$objects")->array();
    EXPECT_EQ(std::count(objects.begin(), objects.end(), Value("same")), 1);
}

TEST_F(KeyedArchive, SecureDecodingAdmitsOnlyAllowedClasses) {
    const Data node = *KeyedArchiver::archivedData(fullNode());
    const Data insecure = *KeyedArchiver::archivedData(std::make_shared<testrecords::Insecure>("x"));
    const Data rect = *KeyedArchiver::archivedData(Object(Rect{1, 2, 3, 4}));
    const Data list = *KeyedArchiver::archivedData(Object(Value(Array{"a", 1, Dictionary{{"k", Data{1}}}})));

    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(node));
    // The node is intact and can be decoded securely, as the check above shows, so the class list
    // is what refuses it here.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({Packet::kArchiveIdentity}, node));
    // Allowed by name but not secure-capable: refused, as the platform refuses it.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({testrecords::Insecure::kArchiveIdentity}, insecure));
    // Decoding without a class list accepts the same bytes, so the refusal above comes from the
    // missing secure support and not from a broken archive.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(insecure));
    // A rect is a Foundation object but not a plain property-list value, so an empty list refuses
    // it until NSValue is named.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({}, rect));
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses({classes::NSValue}, rect));
    // Plain property-list values need no naming.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses({}, list));

    // Inside a record, decodeObject without classes uses the top-level list: an insecure
    // record under "extra" reads as missing while the rest of the node stays.
    auto n = fullNode();
    n->extra = Object(std::make_shared<testrecords::Insecure>("hidden"));
    // Written without the secure flag, because with it the insecure record would stop the
    // archiving before there was anything to read.
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*KeyedArchiver::archivedData(n));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->extra.isNil());
    EXPECT_EQ(back->children.size(), 2u);
}

TEST_F(KeyedArchive, SecureEncodingRefusesClassesWithoutSupport) {
    auto n = fullNode();
    // Shows that the node passes secure writing as it stands, so the refusal below is due to the
    // record placed under extra.
    EXPECT_TRUE(KeyedArchiver::archivedData(n, true));
    n->children.clear();
    n->extra = Object(std::make_shared<testrecords::Insecure>("x"));
    // One record without secure support fails the whole archive on writing, whereas secure reading
    // merely drops it and keeps the rest of the node.
    EXPECT_FALSE(KeyedArchiver::archivedData(n, true));
    EXPECT_TRUE(KeyedArchiver::archivedData(n, false));

    // A class never registered cannot claim support either.
    struct Stray : Codable {
        std::string_view classIdentity() const override { return "TestStray"; }
        void encodeWithCoder(KeyedArchiver&) override {}
    };
    EXPECT_FALSE(KeyedArchiver::archivedData(std::make_shared<Stray>(), true));
    // Without the secure flag, writing needs no registration: the identity that the object reports
    // is enough.
    EXPECT_TRUE(KeyedArchiver::archivedData(std::make_shared<Stray>(), false));
    // Nor can a value the format has no object for.
    EXPECT_FALSE(KeyedArchiver::archivedData(Object(Value(Uid{1}))));
}

namespace {

// Archive bytes for a node whose keys are replaced by the given inline values (Null removes).
Data nodeWithKeys(const Dictionary& keys) {
    // Starts from a good archive, so what differs is just the edited keys. The values go straight
    // into the record and not through references, which lets a test put an inline value where a
    // reference belongs.
    Value archive = *parsePropertyList(*KeyedArchiver::archivedData(std::make_shared<Node>("n")));
    Array& objects = *archive.dictionary()->at("$objects").array();
    // The root is the first object written after "$null", hence index 1. Both references point
    // into the archive, so the edits are part of what is written at the end.
    Dictionary& node = *objects[1].dictionary();
    for (const auto& [k, v] : keys) {
        if (v.isNull()) node.erase(k);
        else node.insert_or_assign(k, v);
    }
    return *writePropertyList(archive, PlistFormat::Binary);
}

}  // namespace

TEST_F(KeyedArchive, ScalarKeysMissingWrongTypedOrOutOfRange) {
    // When decodes is false the whole record is expected to fail, and count and ratio are not
    // looked at.
    struct Case {
        const char* name;
        Dictionary keys;
        bool decodes;
        std::int32_t count;
        float ratio;
    };
    // A value of the wrong type reads as zero, but a number that does not fit fails the record.
    // 12.75 loses its fraction and gives 12, while 2^31 = 2147483648 is one above the int32
    // maximum, and 1e300 is far beyond the largest float.
    const Case cases[] = {
        {"missing keys read as zero", {}, true, 0, 0},
        {"a string under a number key counts as missing", {{"count", "12"}, {"ratio", "x"}}, true, 0, 0},
        {"a boolean reads as a number", {{"count", true}}, true, 1, 0},
        {"a real narrows", {{"count", 12.75}, {"ratio", 3}}, true, 12, 3},
        {"int32 overflow fails the record", {{"count", Value(std::int64_t{1} << 31)}}, false, 0, 0},
        {"big unsigned fails an int64", {{"big", Value(std::numeric_limits<std::uint64_t>::max())}}, false, 0, 0},
        {"a double too large for a float fails", {{"ratio", 1e300}}, false, 0, 0},
        {"an inline object where a reference belongs reads as missing", {{"extra", "inline"}}, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = KeyedUnarchiver::unarchiveObject(nodeWithKeys(c.keys));
        if (!c.decodes) {
            EXPECT_FALSE(root);
            // There is no record to inspect after a refusal.
            continue;
        }
        ASSERT_TRUE(root);
        auto n = root->as<Node>();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->count, c.count);
        EXPECT_EQ(n->ratio, c.ratio);
        EXPECT_TRUE(n->extra.isNil());
        EXPECT_TRUE(n->hadLinkKey);  // a nil object is still a value under its key
    }
    // The null value tells the helper to erase the key, so the record has no link entry at all,
    // unlike the cases above, where the key is present and refers to nil.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(nodeWithKeys({{"link", Value()}}))->as<Node>()->hadLinkKey);
    // Points: lenient text, inline text tolerated, anything else the zero point.
    const std::pair<Value, Point> points[] = {
        {Value("{ 3 ,4.5 }"), {3, 4.5}}, {Value("{1}"), {}}, {Value(7), {}}, {Value("{nan, 1}"), {}}};
    // "{ 3 ,4.5 }" gives 3 and 4.5 despite its spacing. "{1}" lacks a number, 7 is not text and
    // nan is not finite, so those give the zero point, and the record still decodes.
    for (const auto& [text, point] : points) {
        auto n = KeyedUnarchiver::unarchiveObject(nodeWithKeys({{"corner", text}}))->as<Node>();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->corner, point);
    }
}

TEST_F(KeyedArchive, ReadsMutableFoundationNames) {
    auto ref = [](std::uint64_t u) { return Value(Uid{u}); };
    // Object 1 is a dictionary whose keys are objects 3 and 4 and whose values are 5 and 7. Object
    // 5 is an array holding object 9, the data, and 7 is the string. Three of the class records
    // give just a name, so the mutable names must be known without a chain.
    const Value archive = Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$version", 100000},
        {"$top", Dictionary{{"root", ref(1)}}},
        {"$objects",
         Array{"$null",
               Dictionary{{"$class", ref(2)}, {"NS.keys", Array{ref(3), ref(4)}}, {"NS.objects", Array{ref(5), ref(7)}}},
               Dictionary{{"$classname", "NSMutableDictionary"}, {"$classes", Array{"NSMutableDictionary", "NSDictionary", "NSObject"}}},
               "list", "text",
               Dictionary{{"$class", ref(6)}, {"NS.objects", Array{ref(9)}}},
               Dictionary{{"$classname", "NSMutableArray"}},
               Dictionary{{"$class", ref(8)}, {"NS.string", "mutable"}},
               Dictionary{{"$classname", "NSMutableString"}},
               Dictionary{{"$class", ref(10)}, {"NS.data", Data{1, 2}}},
               Dictionary{{"$classname", "NSMutableData"}}}},
    };
    auto root = KeyedUnarchiver::unarchiveObject(*writePropertyList(archive, PlistFormat::Binary));
    ASSERT_TRUE(root);
    // The mutable containers, text and data come out as the plain values, equal to a list built
    // directly.
    EXPECT_EQ(root->propertyList(), Value(Dictionary{{"list", Array{Data{1, 2}}}, {"text", "mutable"}}));
}

// Other archivers store a date as a bare property-list date, where ours writes a date object.
TEST_F(KeyedArchive, ABarePropertyListDateReadsAsADate) {
    auto ref = [](std::uint64_t u) { return Value(Uid{u}); };
    auto archive = [&](Array objects) {
        return Value(Dictionary{{"$archiver", "NSKeyedArchiver"},
                                {"$version", 100000},
                                {"$top", Dictionary{{"root", ref(1)}}},
                                {"$objects", std::move(objects)}});
    };
    // A whole number of seconds, because dates in XML property lists carry no fractions and the
    // same value is checked in both formats.
    const Date when{7.25e8};
    const Value alone = archive(Array{"$null", when});
    // The array mixes both forms: object 3 is a bare date and object 4 a date object whose class
    // is object 5. Its time is a plain number, so the half second survives in XML too.
    const Value inArray = archive(Array{"$null", Dictionary{{"$class", ref(2)}, {"NS.objects", Array{ref(3), ref(4)}}},
                                        Dictionary{{"$classname", "NSArray"}}, when,
                                        Dictionary{{"$class", ref(5)}, {"NS.time", 1.5}}, Dictionary{{"$classname", "NSDate"}}});
    for (auto format : {PlistFormat::Binary, PlistFormat::XML}) {
        SCOPED_TRACE(format == PlistFormat::XML ? "XML" : "binary");
        auto root = KeyedUnarchiver::unarchiveObject(*writePropertyList(alone, format));
        ASSERT_TRUE(root && root->date());
        EXPECT_EQ(*root->date(), when);
        // The empty class list shows that neither form of date has to be named for secure
        // decoding.
        root = KeyedUnarchiver::unarchivedObjectOfClasses({}, *writePropertyList(inArray, format));
        ASSERT_TRUE(root);
        EXPECT_EQ(root->propertyList(), Value(Array{when, Date{1.5}}));
    }
}
