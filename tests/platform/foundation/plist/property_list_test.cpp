/*
 * Checks property lists from several sides: round trips through the XML and binary forms, exact
 * XML text, refusal of malformed, over-deep or oversized input, number and equality rules,
 * digests, and agreement with libplist. A typical test builds a Value, writes it, reads the bytes
 * back with parsePropertyList and compares the result with the original. Malformed input is made
 * by hand, with xmlDoc and nested for XML and bplist for binary, so the readers can be given what
 * the writers would not produce. The last two tests run the strict XML reader and the libplist one
 * on the same text and compare them through canonical, which tells apart values that equality
 * unites. The helpers keep no state between tests, so the tests can run in any order.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/PropertyListCodec.h"
#include "tests/support/HostileInputs.h"

using namespace fnd;

namespace fnd {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Value. A
// failed comparison then shows the value as XML. Values the XML writer refuses, such as null, give
// an empty result that must not be dereferenced, hence the placeholder text.
void PrintTo(const Value& v, std::ostream* os) {
    auto xml = writeXMLPropertyList(v);
    *os << (xml ? *xml : std::string("<unwritable value>"));
}
}  // namespace fnd

namespace {

// Equality compares numbers by value; a round trip must also keep every value's kind.
bool sameKinds(const Value& a, const Value& b) {
    // Compared before anything is looked up in b, so the accessors below give b's array or
    // dictionary whenever they give a's.
    if (a.kind() != b.kind()) return false;
    // The loop runs over a's length and indexes b with it, so both arrays must have the same
    // length. Callers compare the values for equality as well, and that is the check that reports
    // a difference in length.
    if (const auto* x = a.array()) {
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameKinds((*x)[i], (*b.array())[i])) return false;
    }
    // Walks a's keys only; a key that exists in b alone goes unnoticed here and is left to the
    // equality check. The find comes before the dereference because a missing key gives a null
    // result.
    if (const auto* x = a.dictionary()) {
        for (const auto& [k, v] : *x)
            if (!b.find(k) || !sameKinds(v, *b.find(k))) return false;
    }
    return true;
}

// Wraps a body in a declaration and a plist element, without the DOCTYPE and the line breaks that
// the XML writer puts out. Text built here therefore differs from the writer's form even when the
// body does not.
std::string xmlDoc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// One writable value with integers at both ends of the 64-bit range, reals, text outside ASCII and
// empty containers. It must hold only what both formats can carry: no null, no NUL in text, and
// dates on whole seconds, because the XML form drops fractions of a second.
Value sample() {
    Dictionary inner{{"neg", -5}, {"empty", Array{}}, {"none", Dictionary{}}};
    return Dictionary{
        {"negative", -42},
        {"int64min", Value(std::numeric_limits<std::int64_t>::min())},
        {"int64max", Value(std::numeric_limits<std::int64_t>::max())},
        {"bigUnsigned", Value(std::numeric_limits<std::uint64_t>::max())},
        {"small", 7},
        {"wide", 70000},
        {"real", 0.1},
        {"float", 0.1f},
        {"huge", -1e300},
        {"wholeReal", 3.0},
        {"true", true},
        {"false", false},
        {"string", "a<b & c>d"},
        {"unicode", "Grüße \xF0\x9F\x8E\xB8"},
        {"emptyString", ""},
        {"data", Data{0, 1, 0xFF, 0x80}},
        {"emptyData", Data{}},
        {"date", Date{736263907}},
        {"oldDate", Date{-3187296000.0}},  // 1900
        {"farDate", Date{6311433600.0}},   // 2201, beyond 32-bit seconds
        {"uid", Uid{12}},
        {"nested", Array{1, Array{2.5, inner}, Dictionary{{"k", Array{"x"}}}}},
    };
}

}  // namespace

// Writes, reads, compares and writes again in each format. The second writing catches a reader
// that returns an equal value whose bytes would differ, which equality alone would let through.
TEST(PropertyList, RoundTripsInBothFormats) {
    const Value v = sample();
    for (auto format : {PlistFormat::XML, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::XML ? "XML" : "binary");
        auto bytes = writePropertyList(v, format);
        ASSERT_TRUE(bytes);
        auto back = parsePropertyList(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v);
        // Equality holds between 3 and 3.0, so it would accept wholeReal coming back as an
        // integer. This check is what notices such a change of kind.
        EXPECT_TRUE(sameKinds(*back, v));
        // The largest unsigned value has the same 64 bits as -1, and the smallest signed one has
        // its top bit set too. The flag is the only thing that tells a large unsigned number from
        // a negative one, so both sides of it are checked.
        EXPECT_TRUE(back->find("bigUnsigned")->integer()->isBigUnsigned);
        EXPECT_FALSE(back->find("int64min")->integer()->isBigUnsigned);
        // The same value always gives the same bytes.
        EXPECT_EQ(writePropertyList(*back, format), bytes);
    }
}

TEST(PropertyList, BinaryKeepsFractionalDatesAndStringsWithNul) {
    // The length 3 is given explicitly because a string made from the bare literal would end at
    // the NUL. The fraction .25 is exact in a double, so the equality check is a fair one.
    const Value v = Array{Date{-99.25}, std::string("a\0b", 3)};
    auto back = parsePropertyList(*writePropertyList(v, PlistFormat::Binary));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    // XML cannot carry NUL at all, so it refuses rather than write a different string.
    EXPECT_FALSE(writeXMLPropertyList(v));
}

// Looks for single elements instead of the whole text, so this test stands when the layout
// changes; the byte-for-byte tests below hold the layout.
TEST(PropertyList, XMLFormOfNumbersDatesAndReferences) {
    auto xml = writeXMLPropertyList(Array{-5, Value(std::uint64_t{18446744073709551615ull}), 3.0, Date{-0.5}, Uid{3}});
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<integer>-5</integer>"), std::string::npos);
    EXPECT_NE(xml->find("<integer>18446744073709551615</integer>"), std::string::npos);
    // A whole real is written without a decimal point, so the tag alone says that the number is a
    // real and not an integer.
    EXPECT_NE(xml->find("<real>3</real>"), std::string::npos);
    // Half a second before the reference date, 2001-01-01 00:00:00, rounds down to 23:59:59 of the
    // day before. Dropping the fraction towards zero would give midnight instead.
    EXPECT_NE(xml->find("<date>2000-12-31T23:59:59Z</date>"), std::string::npos);
    // XML has no element for a reference, so a Uid is written as a dictionary with this single
    // key. The reader has to turn that shape back into a Uid.
    EXPECT_NE(xml->find("<key>CF$UID</key>"), std::string::npos);
}

// The XML text byte for byte: escaped keys and strings, data in base64 lines of 68 characters
// at the value's indentation (a full last line, a short one, none for no bytes).
TEST(PropertyList, XMLTextOfEscapesAndDataLines) {
    // A line of 68 base64 characters holds 51 bytes, since 51 / 3 * 4 = 68. So 52 bytes fill one
    // line and leave a single byte, 0x33, for a second line with padding, while 51 bytes fill one
    // line exactly and must not be followed by an empty one.
    Data counting(52), shifted(51);
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < shifted.size(); ++i) shifted[i] = static_cast<std::uint8_t>(100 + i);
    // The carriage return has to be written as a character reference: an XML parser turns a bare
    // one into a line feed, and the value read back at the end of the test would then differ.
    const Value v = Dictionary{{"a&<>\r", Dictionary{{"d", counting}, {"e", Data{}}, {"f", shifted}, {"s", "x&y<z>\rw"}}}};
    const auto xml = writeXMLPropertyList(v);
    ASSERT_TRUE(xml);
    const std::string expected =
        "<plist version=\"1.0\">\n"
        "<dict>\n\t<key>a&amp;&lt;&gt;&#13;</key>\n\t<dict>\n"
        "\t\t<key>d</key>\n\t\t<data>\n"
        "\t\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEy\n"
        "\t\tMw==\n\t\t</data>\n"
        "\t\t<key>e</key>\n\t\t<data>\n\t\t</data>\n"
        "\t\t<key>f</key>\n\t\t<data>\n"
        "\t\tZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoOEhYaHiImKi4yNjo+QkZKTlJWW\n"
        "\t\t</data>\n"
        "\t\t<key>s</key>\n\t\t<string>x&amp;y&lt;z&gt;&#13;w</string>\n"
        "\t</dict>\n</dict>\n</plist>\n";
    // Only the tail is compared, since the declaration and the DOCTYPE come first. The size check
    // keeps the unsigned subtraction on the next line from wrapping around when the text is too
    // short.
    ASSERT_GE(xml->size(), expected.size());
    EXPECT_EQ(xml->substr(xml->size() - expected.size()), expected);
    EXPECT_EQ(parsePropertyList(Data(xml->begin(), xml->end())), v);
}

// The whole text of a value holding every kind, at several depths, byte for byte: what every
// stored file was written as, so a faster writer must give exactly these bytes.
TEST(PropertyList, XMLTextOfEveryKindByteForByte) {
    Data bytes(60);
    // The cast keeps the low eight bits, so the bytes climb in steps of 7 and wrap: index 36 gives
    // 252 and index 37 gives 259 - 256 = 3. The 60 bytes make 80 base64 characters, one full line
    // of 68 and one of 12.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const double inf = std::numeric_limits<double>::infinity();
    // Keys are listed out of order on purpose of the output: the dictionary sorts them, so the
    // empty key given last is written first, and f comes before t. The text literal is split
    // before its letter e because a hexadecimal escape takes in each hexadecimal digit that
    // follows it.
    const Value v = Dictionary{
        {"a", Array{Uid{7}, Array{}, Dictionary{}, Array{Dictionary{{"deep", Array{Uid{0}, bytes, "x&y"}}}}}},
        {"b<&>", Dictionary{{"t", true}, {"f", false}, {"i", std::numeric_limits<std::int64_t>::min()},
                            {"u", Value(std::numeric_limits<std::uint64_t>::max())}, {"z", 0}}},
        {"c", Array{0.1, -0.0, 1e21, 0.1f, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 123456789.125}},
        {"d", Array{Date{736263907}, Date{-3187296000.0}, Date{6311433600.0}}},
        {"e", Array{"", "plain", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB8", "\r\n\t<>&amp;", Data{}, Data{1, 2}}},
        {"", Uid{4294967296ull}},
    };
    // Some details are easy to lose when editing this text. Empty arrays and dictionaries are
    // single tags, but an empty string and empty data keep an opening and a closing tag. Line
    // feeds and tabs inside strings stand as they are, and the ampersand of a text that already
    // looks like an entity is escaped again.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key></key>\n"
        "\t<dict>\n"
        "\t\t<key>CF$UID</key>\n"
        "\t\t<integer>4294967296</integer>\n"
        "\t</dict>\n"
        "\t<key>a</key>\n"
        "\t<array>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>CF$UID</key>\n"
        "\t\t\t<integer>7</integer>\n"
        "\t\t</dict>\n"
        "\t\t<array/>\n"
        "\t\t<dict/>\n"
        "\t\t<array>\n"
        "\t\t\t<dict>\n"
        "\t\t\t\t<key>deep</key>\n"
        "\t\t\t\t<array>\n"
        "\t\t\t\t\t<dict>\n"
        "\t\t\t\t\t\t<key>CF$UID</key>\n"
        "\t\t\t\t\t\t<integer>0</integer>\n"
        "\t\t\t\t\t</dict>\n"
        "\t\t\t\t\t<data>\n"
        "\t\t\t\t\tAAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/AMKERgfJi00O0JJUFde\n"
        "\t\t\t\t\tZWxzeoGIj5ad\n"
        "\t\t\t\t\t</data>\n"
        "\t\t\t\t\t<string>x&amp;y</string>\n"
        "\t\t\t\t</array>\n"
        "\t\t\t</dict>\n"
        "\t\t</array>\n"
        "\t</array>\n"
        "\t<key>b&lt;&amp;&gt;</key>\n"
        "\t<dict>\n"
        "\t\t<key>f</key>\n"
        "\t\t<false/>\n"
        "\t\t<key>i</key>\n"
        "\t\t<integer>-9223372036854775808</integer>\n"
        "\t\t<key>t</key>\n"
        "\t\t<true/>\n"
        "\t\t<key>u</key>\n"
        "\t\t<integer>18446744073709551615</integer>\n"
        "\t\t<key>z</key>\n"
        "\t\t<integer>0</integer>\n"
        "\t</dict>\n"
        "\t<key>c</key>\n"
        "\t<array>\n"
        "\t\t<real>0.1</real>\n"
        "\t\t<real>-0</real>\n"
        "\t\t<real>1e+21</real>\n"
        "\t\t<real>0.10000000149011612</real>\n"
        "\t\t<real>+infinity</real>\n"
        "\t\t<real>-infinity</real>\n"
        "\t\t<real>nan</real>\n"
        "\t\t<real>123456789.125</real>\n"
        "\t</array>\n"
        "\t<key>d</key>\n"
        "\t<array>\n"
        "\t\t<date>2024-05-01T13:45:07Z</date>\n"
        "\t\t<date>1900-01-01T00:00:00Z</date>\n"
        "\t\t<date>2201-01-02T00:00:00Z</date>\n"
        "\t</array>\n"
        "\t<key>e</key>\n"
        "\t<array>\n"
        "\t\t<string></string>\n"
        "\t\t<string>plain</string>\n"
        "\t\t<string>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB8</string>\n"
        "\t\t<string>&#13;\n"
        "\t&lt;&gt;&amp;amp;</string>\n"
        "\t\t<data>\n"
        "\t\t</data>\n"
        "\t\t<data>\n"
        "\t\tAQI=\n"
        "\t\t</data>\n"
        "\t</array>\n"
        "</dict>\n"
        "</plist>\n";
    // No separate check for a refused value is needed: an empty result does not equal the expected
    // text, so it fails here too.
    EXPECT_EQ(writeXMLPropertyList(v), expected);
}

// Indentation as deep as values may nest: one more tab for each level.
TEST(PropertyList, XMLTextIndentsEveryLevel) {
    // The innermost array holds a Uid because its written form is a dictionary, which adds one
    // more level of indentation of its own, and a plain string beside it at the ordinary level.
    Value v = Array{Uid{1}, "s"};
    for (int level = 0; level < kMaxNestingDepth - 3; ++level) v = Array{std::move(v)};
    const auto xml = writeXMLPropertyList(v);
    ASSERT_TRUE(xml);
    // The loop adds kMaxNestingDepth - 3 arrays around the first one, which makes kMaxNestingDepth
    // - 2 arrays in all.
    const int depth = kMaxNestingDepth - 2;  // the arrays around the innermost one, then it
    std::string expected;
    // The outermost array has no tab, the innermost depth - 1, and the innermost array's contents
    // depth. The closing tags further down mirror this by counting back down to 0.
    for (int level = 0; level < depth; ++level) expected += std::string(level, '\t') + "<array>\n";
    const std::string in(depth, '\t');
    expected += in + "<dict>\n" + in + "\t<key>CF$UID</key>\n" + in + "\t<integer>1</integer>\n" + in + "</dict>\n";
    expected += in + "<string>s</string>\n";
    for (int level = depth - 1; level >= 0; --level) expected += std::string(level, '\t') + "</array>\n";
    ASSERT_GE(xml->size(), expected.size());
    // The 9 is the length of the closing plist tag with its line feed, which follows the arrays.
    // It must change together with the text added on the right.
    EXPECT_EQ(xml->substr(xml->size() - expected.size() - 9), expected + "</plist>\n");
}

// Data of every length around the lines' and groups' edges: each line but the last holds 68
// characters after the value's indentation, the last at most that, and the text reads back as
// the same bytes.
TEST(PropertyList, XMLDataOfEveryLengthIsWholeLinesThenTheRest) {
    // The range crosses the edge of a full line three times, at 51, 102 and 153 bytes, and takes
    // in each remainder of the division by 3, so that no padding, one sign and two signs all occur
    // beside each edge.
    for (std::size_t length = 0; length <= 160; ++length) {
        Data bytes(length);
        // Adding the length makes the bytes differ from one length to the next, so a result left
        // over from an earlier round would not match.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + length);
        const Value v = Array{Dictionary{{"d", bytes}}};
        const auto xml = writeXMLPropertyList(v);
        ASSERT_TRUE(xml) << length;
        EXPECT_EQ(parsePropertyList(Data(xml->begin(), xml->end())), v) << length;
        // The 7 steps over the opening tag and its line feed. The closing tag is searched for with
        // its two tabs, one for the array and one for the dictionary. For zero bytes both
        // positions are the same, and the text between them is empty.
        const std::size_t open = xml->find("<data>\n") + 7, close = xml->find("\t\t</data>");
        ASSERT_LE(open, close) << length;
        const std::string text = xml->substr(open, close - open);
        // Three bytes, or a started group of three, make four characters. For 52 bytes this is 54
        // / 3 * 4 = 72, so the loop below expects one line of 68 and one of 4; for none it is 0
        // and the loop adds no line.
        const std::size_t chars = (length + 2) / 3 * 4;
        std::string expected;
        for (std::size_t at = 0; at < chars; at += 68) expected += "\t\t" + std::string(std::min<std::size_t>(68, chars - at), '.') + "\n";
        // Every character but tabs and line feeds becomes a dot, so only the layout is compared
        // here. The content has already been checked by reading the text back.
        std::string shape = text;
        for (char& c : shape)
            if (c != '\t' && c != '\n') c = '.';
        EXPECT_EQ(shape, expected) << length;
    }
}

TEST(PropertyList, XMLRealsAreReadHereAsStrtodReadsThemInC) {
    const double inf = std::numeric_limits<double>::infinity();
    // Reading stops at the first character that cannot continue the number, so a comma cuts 1,5
    // down to 1, and text without a number gives 0 instead of a refusal. 1e400 is beyond the range
    // of a double and becomes infinity; the last case has more digits than a double holds and must
    // round to the nearest one, 0.1.
    const std::pair<const char*, double> cases[] = {
        {"0.5", 0.5},   {" 12.5 ", 12.5}, {"1e3", 1000},  {"-0.75", -0.75}, {"+infinity", inf}, {"-inf", -inf},
        {"1,5", 1},     {"abc", 0},       {"", 0},        {"1e400", inf},   {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"0.1000000000000000055511151231257827", 0.1},
    };
    for (const auto& [text, value] : cases) {
        auto v = parsePropertyList(xmlDoc(std::string("<real>") + text + "</real>"));
        ASSERT_TRUE(v && v->real()) << text;
        EXPECT_EQ(*v->real(), value) << text;
    }
    // Tested apart from the table because NaN is not equal to itself, so the comparison of doubles
    // there would fail on it.
    auto nan = parsePropertyList(xmlDoc("<real>nan</real>"));
    ASSERT_TRUE(nan && nan->real());
    EXPECT_TRUE(std::isnan(*nan->real()));
    // A real's tag inside a comment or a CDATA section is no real; the string keeps its text.
    auto v = parsePropertyList(xmlDoc("<array><!-- <real>1.5</real> --><string><![CDATA[<real>2.5</real>]]></string>"
                                      "<real>0.25</real></array>"));
    // The comment adds no element, so the array has two: the string with the tag as plain text,
    // and the real that follows it with its own number, 0.25.
    ASSERT_TRUE(v && v->array());
    EXPECT_EQ(*v, (Array{"<real>2.5</real>", 0.25}));
    // Written with a point and the shortest digits that read back the same.
    auto xml = writeXMLPropertyList(Array{0.1, 12.5, -0.0, 1e21, 0.1f});
    ASSERT_TRUE(xml);
    for (const char* text : {"<real>0.1</real>", "<real>12.5</real>", "<real>-0</real>", "<real>1e+21</real>",
                             "<real>0.10000000149011612</real>"})
        EXPECT_NE(xml->find(text), std::string::npos) << text;
}

TEST(PropertyList, XMLReferenceDictionaryReadsAsUid) {
    auto v = parsePropertyList(xmlDoc(
        "<array><dict><key>CF$UID</key><integer>5</integer></dict>"
        "<dict><key>CF$UID</key><integer>5</integer><key>other</key><true/></dict>"
        "<dict><key>CF$UID</key><string>5</string></dict></array>"));
    ASSERT_TRUE(v);
    // Refers into v, so v must outlive it and stay unchanged while the elements are looked at.
    const Array& a = *v->array();
    ASSERT_TRUE(a[0].uid());
    EXPECT_EQ(a[0].uid()->value, 5u);
    EXPECT_TRUE(a[1].dictionary());  // more than the one key: an ordinary dictionary
    EXPECT_TRUE(a[2].dictionary());  // not a number: an ordinary dictionary
}

// Exchanges a list with an independent implementation in both directions. A mistake shared by this
// writer and this reader would pass the round trips above but not this.
TEST(PropertyList, BinaryIsReadableByLibplistAndBack) {
    const Value v = Dictionary{{"n", -3}, {"s", "Grüße"}, {"r", 0.25}, {"u", Uid{300}}, {"a", Array{true, Data{1, 2}}}};
    auto bytes = *writePropertyList(v, PlistFormat::Binary);
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    ASSERT_NE(node, nullptr);
    std::uint64_t n = 0;
    // The integer is fetched through an unsigned getter, so -3 arrives as 2^64 - 3. The cast on
    // the next line brings back the signed number from the same 64 bits.
    plist_get_uint_val(plist_dict_get_item(node, "n"), &n);
    EXPECT_EQ(static_cast<std::int64_t>(n), -3);
    std::uint64_t uid = 0;
    plist_get_uid_val(plist_dict_get_item(node, "u"), &uid);
    EXPECT_EQ(uid, 300u);
    char* s = nullptr;
    plist_get_string_val(plist_dict_get_item(node, "s"), &s);
    EXPECT_STREQ(s, "Grüße");
    // libplist hands out a copy of the string made with malloc, which belongs to the caller. The
    // node keeps its own, so it can still be used below.
    free(s);

    // And libplist's own binary output reads back here (it writes small reals as floats).
    char* out = nullptr;
    // The order matters: the buffer from libplist must live until parsePropertyList has read it,
    // and then goes back through libplist's own free function. The comparison comes after both the
    // buffer and the node are gone, so the parsed value must own its contents.
    std::uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    auto back = parsePropertyList(out, length);
    plist_to_bin_free(out);
    plist_free(node);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

TEST(PropertyList, ExactFitTable) {
    // A value with what each exact conversion must return; an empty optional means that the number
    // does not fit the type or that the value is no number at all.
    struct Case {
        Value v;
        std::optional<std::int32_t> i32;
        std::optional<std::uint32_t> u32;
        std::optional<std::int64_t> i64;
        std::optional<std::uint64_t> u64;
    };
    const std::int64_t big = 5000000000;
    // A real fits when it is whole and in range: 256.0 converts and 256.5 does not, and
    // 4294967295.0 fits 32 bits unsigned but not signed. Negative zero converts to 0. Booleans and
    // strings of digits give nothing, so true is not taken as 1.
    const Case cases[] = {
        {512, 512, 512u, 512, 512u},
        {-1, -1, std::nullopt, -1, std::nullopt},
        {256.0, 256, 256u, 256, 256u},
        {256.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {-0.0, 0, 0u, 0, 0u},
        {Value(big), std::nullopt, std::nullopt, big, std::uint64_t(big)},
        {4294967295.0, std::nullopt, 4294967295u, 4294967295, 4294967295u},
        {Value(std::numeric_limits<std::uint64_t>::max()), std::nullopt, std::nullopt, std::nullopt,
         std::numeric_limits<std::uint64_t>::max()},
        {1e300, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"12", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The writer refuses null and its result is dereferenced here, so a null in the table
        // would be traced as 0.
        SCOPED_TRACE(*writeXMLPropertyList(Array{c.v.isNull() ? Value(0) : c.v}));
        EXPECT_EQ(c.v.exactInt32(), c.i32);
        EXPECT_EQ(c.v.exactUInt32(), c.u32);
        EXPECT_EQ(c.v.exactInt64(), c.i64);
        EXPECT_EQ(c.v.exactUInt64(), c.u64);
    }
    // asDouble accepts integers as well as reals, but a boolean is no number, so false gives
    // nothing instead of 0.
    EXPECT_EQ(Value(3).asDouble(), 3.0);
    EXPECT_EQ(Value(false).asDouble(), std::nullopt);
}

TEST(PropertyList, EqualityRules) {
    struct Case {
        Value a, b;
        bool equal;
    };
    // Numbers are equal when they are mathematically the same, whatever their kind. Converting
    // both to double first would break the last case: 2^62 and 2^62 + 1 both round to 2^62.
    // Comparing raw bits would unite -1 with the largest unsigned value and part 0.0 from -0.0.
    // NaN equals NaN here, unlike in C++, whatever its sign.
    const Case cases[] = {
        {1, 1.0, true},
        {1, 1.5, false},
        {true, 1, false},
        {false, 0.0, false},
        {true, true, true},
        {-1, Value(std::numeric_limits<std::uint64_t>::max()), false},
        {Value(std::numeric_limits<std::int64_t>::max()), 9223372036854775807.0, false},  // the real is 2^63
        {std::nan(""), std::nan(""), true},
        {Data{1, 2}, Data{1, 2}, true},
        {Data{1, 2}, Data{1, 3}, false},
        {Data{}, "", false},
        {Date{1}, Date{1}, true},
        {Date{1}, 1.0, false},
        {Uid{1}, 1, false},
        {Array{1, 2}, Array{1.0, 2.0}, true},
        {Array{1, 2}, Array{2, 1}, false},
        {Dictionary{{"a", 1}}, Dictionary{{"a", 1.0}}, true},
        {Dictionary{{"a", 1}}, Dictionary{{"b", 1}}, false},
        {Value(), Value(), true},
        {0.0, -0.0, true},
        {0, -0.0, true},
        {std::nan(""), -std::nan(""), true},
        {Value(std::numeric_limits<std::uint64_t>::max()), 18446744073709551616.0, false},  // the real is 2^64
        {Value(std::uint64_t{1} << 63), 9223372036854775808.0, true},
        {Value(std::int64_t{1} << 62), Value((std::int64_t{1} << 62) + 1), false},
    };
    for (const auto& c : cases) {
        // Both directions are checked because the two sides can be of different kinds, such as an
        // integer and a real, and the result must not depend on which stands on the left.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        // Digests agree with equality: a remembered digest stands for the value.
        EXPECT_EQ(digestOf(c.a) == digestOf(c.b), c.equal) << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
    }
}

// A long value is digested a piece at a time: a difference anywhere in it, in the first piece,
// a middle one or the last, still gives another digest, and equal values still give the same.
TEST(PropertyList, DigestsOfLongValuesAgreeWithEquality) {
    constexpr int kEntries = 30000;  // some hundreds of kilobytes of bytes to digest
    // Builds a list of kEntries strings and puts the changed value in place of one of them. The
    // index -1 matches no entry, so it gives the plain list and its second argument is ignored.
    auto longValue = [](int changedAt, Value changed) {
        Array list;
        for (int i = 0; i < kEntries; ++i) list.emplace_back(i == changedAt ? changed : Value("entry " + std::to_string(i)));
        return Value(Dictionary{{"list", std::move(list)}, {"tail", 1}});
    };
    const auto plain = digestOf(longValue(-1, Value()));
    for (int at : {0, kEntries / 2, kEntries - 1}) {
        SCOPED_TRACE(at);
        EXPECT_NE(digestOf(longValue(at, "changed")), plain);
        // 2 and 2.0 are equal, so replacing the same entry by either must give the same digest,
        // although the two values differ in kind.
        EXPECT_EQ(digestOf(longValue(at, 2)), digestOf(longValue(at, 2.0)));
    }
    // Taken once more from a newly built value, so that the digest is shown to depend on the
    // content and not on the object.
    EXPECT_EQ(digestOf(longValue(-1, Value())), plain);

    // The stream gives what digesting the bytes in one go gives, however they are cut.
    const std::string bytes(200000, 'x');
    // Pieces of 1 byte, 0 bytes and the remaining 199999. The first shifts the rest off SHA-256's
    // 64-byte blocks, so the stream has to join bytes from separate calls, and the empty one must
    // change nothing.
    Sha256Stream stream;
    stream.update(bytes.data(), 1);
    stream.update(bytes.data() + 1, 0);
    stream.update(bytes.data() + 1, bytes.size() - 1);
    EXPECT_EQ(stream.finish(), sha256Digest(bytes));
}

// A dictionary or list of a thousand entries and more is digested in runs of entries, on
// several threads: a change in any run (its first entry, its last, a key, a long list nested in
// an entry) still gives another digest, equal values the same one, and digests taken on many
// threads at once agree.
TEST(PropertyList, DigestsOfLongDictionariesAgreeWithEquality) {
    constexpr int kStages = 5000;
    // The stage at `at` gets `level` (and the key `key`, when not empty); nestedAt changes an
    // entry of the long list the middle stage holds.
    auto chain = [](int at, const Value& level, const std::string& key, int nestedAt) {
        // With at and nestedAt both -1 no stage is touched, and level and key are ignored. Stage
        // 2500 carries a list of 3000 numbers besides its other keys, long enough for the digest
        // to treat the inner list as a long one too.
        Dictionary stages;
        for (int i = 0; i < kStages; ++i) {
            Dictionary stage{{"id", "stage " + std::to_string(i)}, {"level", i}};
            if (i == at) stage["level"] = level;
            if (i == kStages / 2) {
                Array points;
                for (int p = 0; p < 3000; ++p) points.emplace_back(p == nestedAt ? -1 : p);
                stage.emplace("points", std::move(points));
            }
            stages.emplace(i == at && !key.empty() ? key : "Plugin " + std::to_string(i), std::move(stage));
        }
        return Value(Dictionary{{"Plugins", std::move(stages)}});
    };
    const auto plain = digestOf(chain(-1, 0, "", -1));
    // Stages by their places in the dictionary's (text) order: its first and last, and those on
    // either side of where runs of some hundreds of entries meet.
    std::vector<std::string> keys;
    // Text order is not number order: Plugin 10 comes before Plugin 2. The keys are sorted as the
    // dictionary sorts them, so that a place can be turned back into the stage that stands there.
    for (int i = 0; i < kStages; ++i) keys.push_back("Plugin " + std::to_string(i));
    std::sort(keys.begin(), keys.end());
    for (std::size_t place : {0, 255, 256, 511, 512, 2047, 2048, kStages - 1}) {
        // The 7 is the length of the prefix with its space, so what remains is the stage's number.
        // For example, place 2 holds Plugin 10, which gives stage 10.
        const int at = std::stoi(keys[place].substr(7));
        SCOPED_TRACE(at);
        // No stage has 7.5 as its level, since the levels are whole numbers, so this is a real
        // change wherever it lands. The pair below uses 7 and 7.0, which are equal values and must
        // not differ.
        EXPECT_NE(digestOf(chain(at, 7.5, "", -1)), plain);
        EXPECT_EQ(digestOf(chain(at, 7, "", -1)), digestOf(chain(at, 7.0, "", -1)));
    }
    // The level stays 1256, so only the key changes, by a space at its end. The new key still
    // sorts between Plugin 1255 and Plugin 1257, so no other entry moves to another run and the
    // key's own bytes must make the difference.
    EXPECT_NE(digestOf(chain(1256, 1256, "Plugin 1256 ", -1)), plain);
    EXPECT_NE(digestOf(chain(-1, 0, "", 1500)), plain);
    EXPECT_EQ(digestOf(chain(-1, 0, "", 1500)), digestOf(chain(-1, 0, "", 1500)));

    // Shared by the threads below, which only read it. Each thread writes its own element of
    // digests; the vector has its full size before they start, so the references they hold stay
    // valid, and the results are read only after all threads are joined.
    const Value value = chain(-1, 0, "", -1);
    std::vector<std::array<std::uint8_t, 32>> digests(6);
    std::vector<std::thread> threads;
    for (auto& digest : digests) threads.emplace_back([&] { digest = digestOf(value); });
    for (auto& thread : threads) thread.join();
    for (const auto& digest : digests) EXPECT_EQ(digest, plain);
}

// A dictionary handed over a run at a time gives the digest of the whole value it is part of,
// wherever its key falls among the others, however long it or the outer dictionary is; a long
// one is asked for in the digest's runs, each entry once.
TEST(PropertyList, DigestOfADictionaryMadeInRunsIsTheWholeValuesDigest) {
    // Makes the entries already sorted by key, because digestOfWithDictionary asks for them by
    // position and the positions must follow the dictionary's order.
    auto entries = [](std::size_t count) {
        std::vector<std::pair<std::string, Value>> made;
        for (std::size_t i = 0; i < count; ++i)
            made.emplace_back("Plugin " + std::to_string(i), Dictionary{{"id", "stage " + std::to_string(i)}, {"level", 0.5}});
        std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return made;
    };
    Dictionary manyOuter;
    for (int i = 0; i < 1500; ++i) manyOuter.emplace("key " + std::to_string(i), i);
    // The entry counts are chosen around kDigestRunsFrom, one below, exactly at it and one above,
    // besides none and a single one. The keys vary the place: Plugins comes last after Options, or
    // before Zebra, and A first comes ahead of it.
    const struct {
        Dictionary outer;
        std::string key;
        std::size_t entries;
    } cases[] = {
        {{}, "Plugins", 0},
        {{{"File Version", 7}, {"Options", Dictionary{{"Position", 1}}}}, "Plugins", 1},
        {{{"File Version", 7}, {"Options", Dictionary{{"Position", 1}}}}, "Plugins", kDigestRunsFrom - 1},
        {{{"File Version", 7}, {"Zebra", "after"}}, "Plugins", kDigestRunsFrom},
        {{{"Zebra", "after"}}, "A first", kDigestRunsFrom + 1},
        {{{"File Version", 7}, {"Options", 1}}, "Plugins", 5000},
        {manyOuter, "key 7", 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " of " + std::to_string(c.entries) + " in " + std::to_string(c.outer.size()));
        const auto made = entries(c.entries);
        Dictionary whole = c.outer;
        whole.emplace(c.key, Dictionary(made.begin(), made.end()));
        // The callback may run on several threads at once, so the list of requested ranges is
        // guarded. The lock is released before the entries are handed over, which keeps the runs
        // from waiting for each other; made is only read.
        std::mutex lock;
        std::vector<std::pair<std::size_t, std::size_t>> asked;
        const auto digest = digestOfWithDictionary(c.outer, c.key, c.entries, [&](std::size_t first, std::size_t end, const EntrySink& take) {
            {
                std::lock_guard guard(lock);
                asked.emplace_back(first, end);
            }
            for (std::size_t i = first; i < end; ++i) take(made[i].first, made[i].second);
        });
        EXPECT_EQ(digest, digestOf(whole));
        // Runs can be asked for in any order, so they are sorted first. Each must then begin where
        // the one before ended, starting at 0, and the last must end at the count: a gap or an
        // overlap fails the first check, a missing tail the last.
        std::sort(asked.begin(), asked.end());
        std::size_t next = 0;
        for (const auto& [first, end] : asked) {
            EXPECT_EQ(first, next);
            // The bound on a run's length is checked only when the dictionary itself is long and
            // the outer one, with the added key, stays below kDigestRunsFrom. Otherwise only the
            // coverage of the ranges is checked.
            if (c.entries >= kDigestRunsFrom && c.outer.size() + 1 < kDigestRunsFrom) {
                EXPECT_LE(end - first, kDigestRunEntries);
            }
            next = end;
        }
        EXPECT_EQ(next, c.entries);
    }
}

// Fractions are rounded down on both sides of the reference date: 0.9 past a second stays in that
// second, and -0.5 falls in the last second of 2000.
TEST(PropertyList, DateDescriptionIsUTC) {
    EXPECT_EQ(Date{0}.description(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Date{-0.5}.description(), "2000-12-31 23:59:59 +0000");
    EXPECT_EQ(Date{736263907.9}.description(), "2024-05-01 13:45:07 +0000");
    EXPECT_EQ(Date{-3187296000.0}.description(), "1900-01-01 00:00:00 +0000");
    // 978307200 is the number of seconds from 1970-01-01 to 2001-01-01, 11323 days of 86400
    // seconds. The allowance of a minute covers the whole-second clock and the time between the
    // two readings.
    const double unixNow = Date::now().secondsSinceReferenceDate + 978307200.0;
    EXPECT_NEAR(unixNow, static_cast<double>(std::time(nullptr)), 60.0);
}

// One value that cannot be stored makes the whole list unwritable, wherever it sits. Null is
// refused inside arrays and dictionaries alike, and keys must be valid UTF-8 just as strings must.
TEST(PropertyList, UnwritableValues) {
    EXPECT_FALSE(writePropertyList(Array{1, Value()}, PlistFormat::Binary));
    EXPECT_FALSE(writePropertyList(Dictionary{{"k", Value()}}, PlistFormat::XML));
    EXPECT_FALSE(writePropertyList(std::string("\xC3"), PlistFormat::Binary));  // cut UTF-8
    EXPECT_FALSE(isSerializable(Dictionary{{"\xFF", 1}}));
}

namespace {

// Binary list builder for hostile inputs: objects as raw bytes with references of refSize bytes.
Data bplist(const std::vector<Data>& objects, std::uint64_t top = 0, int offsetSize = 2,
            std::optional<std::uint64_t> count = std::nullopt, int refSize = 1) {
    // Lays out the parts in the order of a binary list: the header, the objects, the table of
    // their offsets, and a trailer of 32 bytes. Nothing is checked, so the caller can give
    // references, sizes and counts that do not fit together.
    Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        // Taken before the object is added, so each offset is counted from the start of the file
        // and includes the 8 bytes of the header.
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    const std::uint64_t table = out.size();
    // Offsets are stored with their highest byte first. Bits beyond offsetSize bytes are dropped,
    // so with the default of 2 the objects must lie within the first 65536 bytes.
    for (auto o : offsets)
        for (int i = offsetSize - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(o >> (8 * i)));
    Data trailer(32, 0);
    trailer[6] = static_cast<std::uint8_t>(offsetSize);
    trailer[7] = static_cast<std::uint8_t>(refSize);
    // A count given by the caller replaces the true one in the trailer only. This is how a case
    // can claim 2^60 objects while the table holds a single offset.
    const std::uint64_t n = count.value_or(objects.size());
    // Three 64-bit numbers with the highest byte first: the object count at byte 8, the top
    // object's index at 16 and the table's position at 24. For i = 0 the shift is 56, which picks
    // the top byte.
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<std::uint8_t>(n >> (8 * (7 - i)));
        trailer[16 + i] = static_cast<std::uint8_t>(top >> (8 * (7 - i)));
        trailer[24 + i] = static_cast<std::uint8_t>(table >> (8 * (7 - i)));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// Repeats the opening text depth times and then the closing text as often, so a depth of 2 with
// array tags gives an empty array within an array.
std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

}  // namespace

TEST(PropertyList, BadInputGivesNothing) {
    // Single-item arrays, each referring to the next: nested far deeper than any real list.
    auto chain = [](int length) {
        // Object i - 1 refers to object i, up to the empty array at the end. A chain of 5000 has
        // indices above 255, so references take two bytes: index 300 is stored as 1 and 44.
        std::vector<Data> objects;
        for (int i = 1; i < length; ++i)
            objects.push_back(Data{0xA1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
        objects.push_back(Data{0xA0});
        return bplist(objects, 0, 2, std::nullopt, 2);
    };
    // Each array holds the next one twice: 2^40 values if expanded.
    std::vector<Data> bomb;
    // Object i names object i + 1 twice, and object 40 is the single leaf. The whole list takes
    // only 243 bytes, so a limit based on the size of the input alone would not stop the
    // expansion.
    for (int i = 0; i < 40; ++i)
        bomb.push_back(Data{0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    bomb.push_back(Data{0x09});

    struct Case {
        const char* name;
        Data bytes;
    };
    auto text = [](const std::string& s) { return Data(s.begin(), s.end()); };
    // Binary cases start from a small list built by bplist and break one rule, such as a reference
    // to object 5 where only object 0 exists. The truncated XML keeps 60 characters, which are the
    // declaration with its line feed, 39, and the opening plist tag, 21. The nesting of 100000
    // levels would exhaust the stack of a reader that recursed without a limit.
    const Case cases[] = {
        {"empty", {}},
        {"header only", text("bplist00")},
        {"garbage", text("\x01\x02 not a list at all")},
        {"binary garbage", text("bplist00" + std::string(40, '\xFF'))},
        {"reference out of range", bplist({{0xA1, 0x05}})},
        {"top out of range", bplist({{0x09}}, 3)},
        {"object count beyond the table", bplist({{0x09}}, 0, 2, 1ull << 60)},
        {"bad offset size", bplist({{0x09}}, 0, 3)},
        {"cycle", bplist({{0xA1, 0x01}, {0xA1, 0x00}})},
        {"self-containing dictionary", bplist({{0xD1, 0x01, 0x00}, {0x51, 'k'}})},
        {"non-string key", bplist({{0xD1, 0x01, 0x01}, {0x10, 0x01}})},
        {"string longer than the file", bplist({{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF}})},
        {"data longer than the file", bplist({{0x4F, 0x10, 0xFF}})},
        {"unknown marker", bplist({{0x70}})},
        {"null object", bplist({{0x00}})},
        {"real of odd size", bplist({{0x21, 0, 0}})},
        {"integer of 32 bytes", bplist({{0x15}})},
        {"128-bit out of range", bplist({{0x14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}})},
        {"deep chain", chain(5000)},
        {"expansion bomb", bplist(bomb)},
        {"XML truncated", text(xmlDoc("<dict><key>a</key><integer>1</integer>").substr(0, 60))},
        {"XML key without value", text(xmlDoc("<dict><integer>1</integer></dict>"))},
        {"XML NUL reference", text(xmlDoc("<string>a&#0;b</string>"))},
        {"XML deep arrays", text(xmlDoc(nested("<array>", "</array>", 100000)))},
        {"XML deep dictionaries", text(xmlDoc(nested("<dict><key>k</key>", "</dict>", 100000)))},
        {"not a plist", text("<html><body>hello</body></html>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parsePropertyList(c.bytes));
    }
    // A chain of ordinary depth is fine, and sharing without expansion is allowed.
    EXPECT_TRUE(parsePropertyList(chain(100)));
    // Three references to one string are read as three elements. Only going round in a circle or
    // expanding too far is refused, not sharing as such.
    EXPECT_TRUE(parsePropertyList(bplist({{0xA3, 1, 1, 1}, {0x51, 'x'}})));
}

TEST(PropertyList, TruncationNeverGivesAPartialValue) {
    for (auto format : {PlistFormat::Binary, PlistFormat::XML}) {
        const Data full = *writePropertyList(sample(), format);
        // Tries each proper prefix, including the empty one. Whenever a prefix is accepted the
        // value must equal the complete sample, so a reader that returned the entries seen before
        // the cut would fail.
        for (std::size_t n = 0; n < full.size(); ++n) {
            auto v = parsePropertyList(full.data(), n);
            // XML cut after its last value (only the closing tag lost) still reads whole.
            if (v) {
                EXPECT_EQ(*v, sample()) << "cut at " << n;
            }
        }
    }
}

TEST(PropertyList, SharedObjectsExpandOnlyWithinABudgetInBytes) {
    // 512 KB that would decode to 64 GiB: refused like any malformed list, at once.
    EXPECT_FALSE(parsePropertyList(hostile::expandingBinaryList()));
    // Sharing within reason, as writers that unite equal values produce, still reads.
    const auto shared = parsePropertyList(hostile::expandingBinaryList(64, 4096));
    ASSERT_TRUE(shared && shared->array());
    ASSERT_EQ(shared->array()->size(), 64u);
    // The last element is as complete as the others would be: 64 elements of 4096 bytes come to
    // 256 KB once decoded, which is within the budget.
    EXPECT_EQ(shared->array()->back().data()->size(), 4096u);
}

TEST(PropertyList, DatesThatAreNoPointInTimeAreNotWrittenAsXML) {
    // NaN and both infinities are doubles that no calendar date matches. The dictionary around
    // them shows that one such date makes the writer refuse the whole list.
    for (double seconds : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const Value list(Dictionary{{"when", Date{seconds}}});
        EXPECT_FALSE(writeXMLPropertyList(list)) << seconds;
        EXPECT_FALSE(writePropertyList(list, PlistFormat::XML)) << seconds;
        // The binary form keeps the number's bits.
        const auto binary = writePropertyList(list, PlistFormat::Binary);
        ASSERT_TRUE(binary) << seconds;
        const auto back = parsePropertyList(*binary);
        // Points into back, which must therefore stay alive. A failed parse or a value of another
        // kind both end up as null and are reported by the check that follows.
        const Date* date = back ? back->find("when")->date() : nullptr;
        ASSERT_TRUE(date) << seconds;
        // Compared as bits because NaN is not equal to itself; this also shows that the number was
        // carried unchanged.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(date->secondsSinceReferenceDate), std::bit_cast<std::uint64_t>(seconds));
        EXPECT_FALSE(Date{seconds}.description().empty());
    }
}

TEST(PropertyList, ReadersAndWritersTakeTheSameNesting) {
    auto nestedArrays = [](int depth) {
        // A depth of 2 gives the number 1 inside two arrays. The number itself does not count as a
        // level: kMaxNestingDepth arrays around it can still be written and read.
        Value v = 1;
        for (int i = 0; i < depth; ++i) v = Array{v};
        return v;
    };
    const Value deepest = nestedArrays(kMaxNestingDepth);
    for (auto format : {PlistFormat::XML, PlistFormat::Binary}) {
        const auto bytes = writePropertyList(deepest, format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(parsePropertyList(*bytes), deepest);
        // The writer refuses one level more, so it cannot produce a list that the readers would
        // then reject for its depth. The readers' own limit is tested below on text made by hand,
        // since the writer will not make such text.
        EXPECT_FALSE(writePropertyList(nestedArrays(kMaxNestingDepth + 1), format));
    }
    EXPECT_FALSE(parsePropertyList(xmlDoc(nested("<array>", "</array>", kMaxNestingDepth + 1))));
    EXPECT_TRUE(parsePropertyList(xmlDoc(nested("<array>", "</array>", kMaxNestingDepth))));
}

TEST(PropertyList, ReadersTakeDictionariesUpToTheirLargestSize) {
    // Makes count different keys with small equal values, so the dictionary reaches the wanted
    // size with little text per entry.
    auto entries = [](std::size_t count) {
        Dictionary d;
        for (std::size_t i = 0; i < count; ++i) d.emplace("k" + std::to_string(i), Value(std::int64_t(1)));
        return Value(std::move(d));
    };
    // The limit holds per dictionary, not for the whole list, and nested keys count for their own.
    const Value largest(Dictionary{{"a", entries(kMaxDictionaryEntries)}, {"b", entries(kMaxDictionaryEntries)}});
    const Value tooLarge(Dictionary{{"a", entries(kMaxDictionaryEntries + 1)}});
    for (auto format : {PlistFormat::XML, PlistFormat::Binary}) {
        const auto bytes = writePropertyList(largest, format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(parsePropertyList(*bytes), largest);
        // Unlike the nesting limit, this one binds only the readers: the writer accepts one entry
        // more and gives bytes that parsePropertyList then rejects. Code that stores dictionaries
        // has to keep to the limit itself.
        const auto refused = writePropertyList(tooLarge, format);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(parsePropertyList(*refused));
    }
}

// Each byte that starts no character becomes U+FFFD; valid text, any length, stays as it is.
TEST(PropertyList, TextThatIsNotUTF8IsRepaired) {
    // Replacement goes byte by byte, not character by character: a three-byte character cut after
    // two bytes gives two marks, and an encoded surrogate gives three. A NUL is valid UTF-8 and
    // stays.
    const std::pair<std::string, std::string> cases[] = {
        {"Reverb", "Reverb"},
        {"caf\xc3\xa9 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xf0\x9f\x8e\xb5"},
        {"caf\xe9", "caf\xef\xbf\xbd"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},   // cut short
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {std::string("x\0y", 3), std::string("x\0y", 3)},
    };
    for (const auto& [text, repaired] : cases) {
        EXPECT_EQ(repairedUTF8(text), repaired);
        // Repaired text can be stored, but not in every format: the text with a NUL passes here,
        // while writeXMLPropertyList refuses strings that contain one.
        EXPECT_TRUE(isSerializable(Value(repairedUTF8(text))));
    }
}

namespace {

// Every value's kind and exact bits (-0.0 is not 0.0 here, nor 1 1.0).
std::string canonical(const Value& v) {
    // Equal strings mean equal kinds and equal bits, so comparing them is stricter than comparing
    // the values, and a failed check can be printed as text.
    std::string out;
    appendCanonical(out, v);
    return out;
}

}  // namespace

// XML in the writer's form is read by our own reader, any other by libplist: whatever the first
// takes, it must read exactly as libplist does, and what it refuses must go on to libplist.
TEST(PropertyList, XMLInTheWrittenFormReadsAsLibplistReadsIt) {
    // The seed is fixed, so a failing value turns up again on the next run.
    std::mt19937_64 random(7);
    // Each element is written as a document of its own. Related values are gathered in one array,
    // so a single one that the strict reader refuses sends its whole group on to libplist.
    Array values{sample()};
    Array integers, reals, strings, data;
    for (const std::int64_t i : std::initializer_list<std::int64_t>{0, 1, -1, 9, 10, -10, 999999999999999999, -999999999999999999,
                                 1000000000000000000, -1000000000000000000, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1})
        integers.emplace_back(Value(i));
    // These lie above the signed 64-bit range: 2^63, the largest number of 19 digits, the smallest
    // of 20 digits, and the largest unsigned value. They test the step from counting digits to
    // checking for overflow.
    for (const std::uint64_t u : {0x8000000000000000ull, 9999999999999999999ull, 10000000000000000000ull, ~0ull})
        integers.emplace_back(Value(u));
    // The shift spreads the sizes: by 0 bits the number keeps its full width, by 63 only 0 or -1
    // remains. Without it nearly all random numbers would have 18 or 19 digits.
    for (int n = 0; n < 200; ++n) integers.emplace_back(Value(static_cast<std::int64_t>(random()) >> (n % 64)));
    for (const double d : {0.0, -0.0, 0.1, 12.5, 1e21, 1e-7, 5e-324, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), -std::numeric_limits<double>::denorm_min()})
        reals.emplace_back(d);
    for (int n = 0; n < 2000; ++n) {
        // Random bits reach exponents of every size, which random numbers from an ordinary range
        // would not. Infinities and NaN are replaced because they are written without digits, and
        // one of them would make the strict reader refuse the whole group.
        const double d = std::bit_cast<double>(random());
        reals.emplace_back(std::isfinite(d) ? d : 1.5);
        reals.emplace_back(static_cast<double>(static_cast<float>(random() % 100000) / 1000.0f));
    }
    // The first string has the printable ASCII characters with tab and line feed, which the strict
    // reader takes. The second has all control characters from 1 to 31 and is kept for the group
    // that only libplist reads.
    std::string everyCharacter = "\t\n", controls;
    for (int c = 32; c < 127; ++c) everyCharacter.push_back(static_cast<char>(c));
    for (int c = 1; c < 32; ++c) controls.push_back(static_cast<char>(c));
    for (const std::string& s : {std::string(), everyCharacter, std::string("line\nbreak\ttab"), std::string(" padded "),
                                std::string("a&b<c>d\re&amp;"), std::string("Grüße \xF0\x9F\x8E\xB8"), std::string("&#13;")})
        strings.emplace_back(s);
    for (std::size_t length = 0; length <= 160; ++length) {
        Data bytes(length);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        data.emplace_back(std::move(bytes));
    }
    values.emplace_back(integers);
    values.emplace_back(reals);
    values.emplace_back(strings);
    values.emplace_back(data);
    Dictionary keys;
    // Uses each string as a key and as its own value, so escaping is tested in both places and a
    // mix-up of entries would show.
    for (const auto& s : strings) keys[*s.string()] = *s.string();
    values.emplace_back(std::move(keys));
    // Tests where a dictionary stops being a reference. The one-key form is read as a Uid for
    // integers from 0 to 0xFFFFFFFF; with 2^32, a negative number, a real or a string under the
    // key it must stay a dictionary.
    values.emplace_back(Array{Uid{0}, Uid{5}, Uid{0xFFFFFFFFu}, Dictionary{{"CF$UID", Value(std::int64_t{1} << 32)}},
                              Dictionary{{"CF$UID", -1}}, Dictionary{{"CF$UID", 1.0}}, Dictionary{{"CF$UID", "1"}}});
    values.emplace_back(Array{Array{}, Dictionary{}, Array{Array{Dictionary{{"", Array{}}}}}, true, false});
    Value deep = 1;
    for (int level = 0; level < kMaxNestingDepth; ++level) deep = Array{deep};
    values.emplace_back(deep);
    values.emplace_back(1);
    values.emplace_back("root");
    // Libplist's to read: a date, reals without digits, control characters but tabs and line feeds.
    values.emplace_back(Array{Date{0}, 1});
    values.emplace_back(Array{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")});
    values.emplace_back(Array{controls});

    std::size_t taken = 0;
    for (const Value& v : values) {
        const auto xml = writeXMLPropertyList(v);
        ASSERT_TRUE(xml);
        const auto byLibplist = plistcodec::readXMLPropertyListWithLibplist(xml->data(), xml->size());
        ASSERT_TRUE(byLibplist) << testing::PrintToString(v);
        const auto written = plistcodec::readWrittenXMLPropertyList(xml->data(), xml->size());
        // Being refused is no error by itself, since such text goes on to libplist. The count
        // after the loop is what limits how often it may happen.
        if (!written) continue;
        ++taken;
        EXPECT_EQ(canonical(*written), canonical(*byLibplist)) << testing::PrintToString(v);
        // Agreeing with libplist is not enough, as both could lose the same detail; the result
        // must also match the value that was written, kind by kind and bit by bit.
        EXPECT_EQ(canonical(*written), canonical(v)) << testing::PrintToString(v);
    }
    // All but the last three and the sample, which holds dates.
    EXPECT_EQ(taken, values.size() - 4);

    // Text that differs from the writer's form is refused by our reader, and read as before.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    // Each body departs from the writer's form in some way. A few are close calls: the integers
    // are 2^64 and one below the smallest signed value, the data AB== has bits set beyond its
    // single byte where the writer would give AA==, and the last string has a two-byte character
    // without its second byte.
    const std::string refused[] = {
        "<string>a&quot;b</string>", "<string>a&#10;b</string>", "<string>a\rb</string>", "<string><![CDATA[x]]></string>",
        "<string>a>b</string>", "<string/>", "<!-- c --><true/>", "<integer>+1</integer>", "<integer>0x10</integer>",
        "<integer>010</integer>", "<integer>-010</integer>", "<integer>00</integer>",
        "<integer> 1</integer>", "<integer>18446744073709551616</integer>", "<integer>-9223372036854775809</integer>",
        "<integer></integer>", "<real>nan</real>", "<real>1.</real>", "<real>.5</real>", "<real>1E3</real>",
        "<real>0x1p3</real>", "<real></real>", "<date>2001-01-01T00:00:00Z</date>", "<data>AB==</data>",
        "<data>A===</data>", "<data>AAA</data>", "<data>AA==AA==</data>", "<data>AA\r\nAA</data>",
        "<dict><key>a</key><true/><key>a</key><false/></dict>", "<dict><key>a</key></dict>", "<true />",
        "<dict>\r\n</dict>", "<array><key>a</key></array>", "<true/><true/>", "<string>\xC3(</string>",
    };
    for (const std::string& body : refused) {
        // Each body is tried within the writer's own header, where only the body is out of form,
        // and alone without any plist element around it.
        for (const std::string& text : {head + body + "\n</plist>\n", body}) {
            EXPECT_FALSE(plistcodec::readWrittenXMLPropertyList(text.data(), text.size())) << text;
            const auto read = parsePropertyList(text);
            const auto byLibplist = plistcodec::readXMLPropertyListWithLibplist(text.data(), text.size());
            // Some of these texts are readable and some are not. What counts is that
            // parsePropertyList gives the same answer as libplist, since the strict reader has
            // passed them on.
            EXPECT_EQ(read.has_value(), byLibplist.has_value()) << text;
            if (read && byLibplist) {
                EXPECT_EQ(canonical(*read), canonical(*byLibplist)) << text;
            }
        }
    }
    // The header alone ends where a value should begin. The text after it has a complete value but
    // one character past the closing tag, so the strict reader must look at the input up to its
    // very end.
    EXPECT_FALSE(plistcodec::readWrittenXMLPropertyList(head.data(), head.size()));
    const std::string trailing = head + "<true/>\n</plist>\nx";
    EXPECT_FALSE(plistcodec::readWrittenXMLPropertyList(trailing.data(), trailing.size()));
}

// Texts near the writer's form, made at random: blanks, numbers with signs, leading zeros and
// exponents, entities, markup characters and padding in odd places. Whatever our reader takes
// must read as libplist reads it.
TEST(PropertyList, XMLNearTheWrittenFormReadsAsLibplistReadsIt) {
    std::mt19937 random(11);
    // Returns one of the choices with equal chance, so listing a choice twice doubles its weight:
    // blanks is empty in two cases out of seven.
    const auto pick = [&](std::initializer_list<const char*> choices) {
        return std::string(choices.begin()[random() % choices.size()]);
    };
    const auto blanks = [&] { return pick({"", "", "\n", "\t", " ", "\n\t\t", "\r\n"}); };
    // Gives between 1 and most digits, and the first may be 0. With up to 21 digits the integers
    // run past the 20 that an unsigned 64-bit number can have, so overflow is reached as well.
    const auto digits = [&](int most) {
        std::string d;
        for (int n = 1 + static_cast<int>(random() % static_cast<unsigned>(most)); n > 0; --n) d += static_cast<char>('0' + random() % 10);
        return d;
    };
    const auto text = [&] {
        std::string t;
        for (int n = static_cast<int>(random() % 6); n > 0; --n)
            t += pick({"a", "Z", " ", "\t", "\n", "&amp;", "&lt;", "&gt;", "&#13;", "&quot;", "&#x41;", ">", "\r", "\x01",
                       "\xC3\xBC", "\xF0\x9F\x8E\xB8", "\xC3", "]]>", "'", "\""});
        return t;
    };
    const auto base64 = [&] {
        std::string t;
        for (int n = static_cast<int>(random() % 14); n > 0; --n)
            t += pick({"A", "Q", "g", "/", "+", "9", "=", "\n", "\t", " ", "AA==", "AAA=", "QUJD"});
        return t;
    };
    // A std::function because the lambda has to call itself. Below depth 4 all nine branches are
    // open; from there on only the first six, which hold no further values, so the recursion ends.
    // Dictionaries get both remaining numbers of the switch and so come up twice as often as
    // arrays.
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        switch (random() % (depth > 3 ? 6 : 9)) {
        case 0: return "<integer>" + pick({"", "-", "+"}) + pick({"", "0", "00"}) + digits(21) + "</integer>";
        case 1:
            return "<real>" + pick({"", "-", "+"}) + digits(3) + pick({"", ".", "."}) + (random() % 2 ? digits(4) : "") +
                   pick({"", "e", "e+", "e-", "E"}) + (random() % 2 ? digits(3) : "") + "</real>";
        case 2: return "<string>" + text() + "</string>";
        case 3: return "<data>" + base64() + "</data>";
        case 4: return pick({"<true/>", "<false/>", "<string/>", "<dict/>", "<array/>"});
        case 5: return "<date>2001-01-01T00:00:00Z</date>";
        case 6: {
            std::string a = "<array>";
            for (int n = static_cast<int>(random() % 4); n > 0; --n) a += blanks() + value(depth + 1);
            return a + blanks() + "</array>";
        }
        default: {
            std::string d = "<dict>";
            // Two keys out of three come from a set of three, so repeated keys and dictionaries
            // with only the reference key come up often; the rest are random text with entities
            // and broken characters.
            for (int n = static_cast<int>(random() % 4); n > 0; --n)
                d += blanks() + "<key>" + (random() % 3 ? pick({"a", "b", "CF$UID"}) : text()) + "</key>" + blanks() + value(depth + 1);
            return d + blanks() + "</dict>";
        }
        }
    };
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    std::size_t taken = 0;
    for (int n = 0; n < 20000; ++n) {
        const std::string doc = head + blanks() + value(0) + blanks() + "</plist>" + blanks();
        const auto written = plistcodec::readWrittenXMLPropertyList(doc.data(), doc.size());
        // Most odd spellings end here. The test says nothing about what must be refused, only that
        // whatever is taken has to mean the same to libplist.
        if (!written) continue;
        ++taken;
        const auto byLibplist = plistcodec::readXMLPropertyListWithLibplist(doc.data(), doc.size());
        ASSERT_TRUE(byLibplist) << doc;
        ASSERT_EQ(canonical(*written), canonical(*byLibplist)) << doc;
    }
    // Without this floor the test would pass even if the strict reader refused all 20000 texts,
    // because the comparisons above would not run once. It asks for more than a tenth of them.
    EXPECT_GT(taken, 2000u);
}
