// The property tables: every answered (object, selector, scope) with its settability, size and
// value, and the size, truncation and error rules of the read entries.
#include <cmath>
#include <cstring>
#include <variant>

#include "driver/DriverState.h"
#include "tests/driver/DriverFixture.h"

namespace {

using vxtest::address;
using vxtest::fc;
using vxtest::formatOf;
using Bytes = std::vector<std::uint8_t>;
// Expected value for a property that hands out a string. The reference itself cannot be predicted,
// so checkRow compares the characters, while the size it expects is that of the pointer.
struct Text {
    std::string text;
};
struct Unreadable {};  // listed and settable, but size and data answer fc("who?")

constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;

// The fold over the comma operator runs the lambda once per argument, from left to right, so the
// objects land back to back with nothing between them. The argument's type sets the width:
// bytes(1.0f) is 4 bytes, bytes(44100.0) is 8, and two AudioValueRange values make 32. The raw
// representation is copied, so padding inside an argument would end up in the comparison.
template <class... T>
Bytes bytes(const T&... values) {
    Bytes out;
    (
        [&] {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&values);
            out.insert(out.end(), p, p + sizeof values);
        }(),
        ...);
    return out;
}

// Taking UInt32 in the parameter makes a plain literal four bytes wide whatever its own type.
// u32s({4, 8}) gives 8 bytes, the shape of a list of two object IDs.
Bytes u32s(std::initializer_list<UInt32> values) {
    Bytes out;
    for (UInt32 v : values) {
        Bytes one = bytes(v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Each entry is 56 bytes, a 40-byte stream description and a 16-byte rate range whose two ends are
// equal, so six rates make 336 bytes. The result is compared byte for byte, so the order of the
// rates is part of what is expected.
Bytes availableFormats(UInt32 channels) {
    Bytes out;
    for (Float64 rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        Bytes one = bytes(AudioStreamRangedDescription{formatOf(channels, rate), {rate, rate}});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Builds the channel layout by hand because its description array has a variable length. Three
// words come first: tag 0, which says that the descriptions are to be used, an empty bitmap and
// the count. Each description then adds 20 bytes: label, flags and three coordinates. Two labels
// give 12 + 2 * 20 = 52 bytes, six give 132.
Bytes layout(std::vector<UInt32> labels) {
    Bytes out = u32s({0, 0, static_cast<UInt32>(labels.size())});
    for (UInt32 label : labels) {
        Bytes one = bytes(AudioChannelDescription{label, 0, {0, 0, 0}});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// One expected answer. The alternative held by value picks the check in checkRow: Bytes are
// compared exactly, Text by its characters, and Unreadable expects both reads to fail. An empty
// Bytes is a real answer of size 0, not a missing property.
struct Row {
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    UInt32 scope;
    bool settable;
    std::variant<Bytes, Text, Unreadable> value;
};

// The tables for a device of 2 or 6 channels, freshly loaded.
std::vector<Row> tables(UInt32 n) {
    // Any count other than 2 takes the six labels, so n has to be 2 or 6 for the layout row to
    // agree with the stream format rows.
    const std::vector<UInt32> labels = n == 2 ? std::vector<UInt32>{1, 2} : std::vector<UInt32>{1, 2, 3, 4, 5, 6};
    // Few rows depend on n: the box UID, the device's channel layout and, further down, the stream
    // formats. The device's global lists are the input list followed by the output list, as in {4,
    // 8} for the streams. Objects 5 and 6 appear in the device's lists but have no rows of their
    // own, because they answer no property.
    std::vector<Row> rows = {
        {1, fc("bcls"), kGlob, false, u32s({fc("aobj")})},
        {1, fc("clas"), kGlob, false, u32s({fc("aplg")})},
        {1, fc("stdv"), kGlob, false, u32s({0})},
        {1, fc("lmak"), kGlob, false, Text{"Apple Inc."}},
        {1, fc("ownd"), kGlob, false, u32s({2, 3})},
        {1, fc("box#"), kGlob, false, u32s({2})},
        {1, fc("dev#"), kGlob, false, u32s({3})},
        {1, fc("rsrc"), kGlob, false, Text{""}},

        {2, fc("bcls"), kGlob, false, u32s({fc("aobj")})},
        {2, fc("clas"), kGlob, false, u32s({fc("abox")})},
        {2, fc("stdv"), kGlob, false, u32s({1})},
        {2, fc("lnam"), kGlob, true, Text{"Voxtrel Box"}},
        {2, fc("lmod"), kGlob, false, Text{"Null Model"}},
        {2, fc("lmak"), kGlob, false, Text{"Apple Inc."}},
        {2, fc("ownd"), kGlob, false, Bytes{}},
        {2, fc("iden"), kGlob, true, u32s({0})},
        {2, fc("snum"), kGlob, false, Text{"00000001"}},
        {2, fc("fwvn"), kGlob, false, Text{"1.0"}},
        {2, fc("buid"), kGlob, false, Text{"Voxtrel" + std::to_string(n) + "ch_UID"}},
        {2, fc("tran"), kGlob, false, u32s({fc("virt")})},
        {2, fc("bhau"), kGlob, false, u32s({1})},
        {2, fc("bhvi"), kGlob, false, u32s({0})},
        {2, fc("bhmi"), kGlob, false, u32s({0})},
        {2, fc("bpro"), kGlob, false, u32s({0})},
        {2, fc("bxon"), kGlob, true, u32s({1})},
        {2, fc("bxof"), kGlob, false, u32s({0})},
        {2, fc("bdv#"), kGlob, false, u32s({3})},

        {3, fc("bcls"), kGlob, false, u32s({fc("aobj")})},
        {3, fc("clas"), kGlob, false, u32s({fc("adev")})},
        {3, fc("stdv"), kGlob, false, u32s({1})},
        {3, fc("lnam"), kGlob, false, Text{"Voxtrel"}},
        {3, fc("lmak"), kGlob, false, Text{"Quillmere LTD."}},
        {3, fc("ownd"), kGlob, false, u32s({4, 5, 6, 7, 8, 9, 10, 11})},
        {3, fc("ownd"), kIn, false, u32s({4, 5, 6, 7})},
        {3, fc("ownd"), kOut, false, u32s({8, 9, 10, 11})},
        {3, fc("uid "), kGlob, false, Text{"VoxtrelEngine:0"}},
        {3, fc("muid"), kGlob, false, Text{"com.quillmere.voxtrel.loopbackdriver"}},
        {3, fc("tran"), kGlob, false, u32s({fc("virt")})},
        {3, fc("akin"), kGlob, false, u32s({3})},
        {3, fc("clkd"), kGlob, false, u32s({0})},
        {3, fc("livn"), kGlob, false, u32s({1})},
        {3, fc("goin"), kGlob, false, u32s({0})},
        {3, fc("dflt"), kIn, false, u32s({0})},
        {3, fc("dflt"), kOut, false, u32s({0})},
        {3, fc("sflt"), kOut, false, u32s({0})},
        {3, fc("ltnc"), kIn, false, u32s({0})},
        {3, fc("saft"), kOut, false, u32s({0})},
        {3, fc("hidn"), kGlob, false, u32s({0})},
        {3, fc("stm#"), kGlob, false, u32s({4, 8})},
        {3, fc("stm#"), kIn, false, u32s({4})},
        {3, fc("stm#"), kOut, false, u32s({8})},
        {3, fc("ctrl"), kGlob, false, u32s({5, 6, 7, 9, 10, 11})},
        {3, fc("ring"), kGlob, false, u32s({16384})},
        {3, fc("nsrt"), kGlob, true, bytes(44100.0)},
        {3, fc("nsr#"), kGlob, false,
         bytes(AudioValueRange{44100, 44100}, AudioValueRange{48000, 48000}, AudioValueRange{88200, 88200},
               AudioValueRange{96000, 96000}, AudioValueRange{176400, 176400}, AudioValueRange{192000, 192000})},
        {3, fc("dch2"), kOut, false, u32s({1, 2})},
        {3, fc("srnd"), kOut, false, layout(labels)},
        {3, fc("cust"), kGlob, false, u32s({fc("vxpl"), fc("plst"), 0, fc("vxcc"), fc("plst"), 0})},
        {3, fc("vxpl"), kGlob, true, Unreadable{}},
        {3, fc("vxcc"), kGlob, true, Unreadable{}},

        {7, fc("bcls"), kGlob, false, u32s({fc("slct")})},
        {7, fc("clas"), kGlob, false, u32s({fc("dsrc")})},
        {7, fc("stdv"), kGlob, false, u32s({3})},
        {7, fc("ownd"), kGlob, false, Bytes{}},
        {7, fc("cscp"), kGlob, false, u32s({fc("inpt")})},
        {7, fc("celm"), kGlob, false, u32s({0})},
        {7, fc("scai"), kGlob, false, u32s({0})},
        {7, fc("scci"), kGlob, true, u32s({0})},
        {11, fc("cscp"), kGlob, false, u32s({fc("outp")})},
        {11, fc("scci"), kGlob, true, u32s({0})},

        {9, fc("bcls"), kGlob, false, u32s({fc("levl")})},
        {9, fc("clas"), kGlob, false, u32s({fc("vlme")})},
        {9, fc("stdv"), kGlob, false, u32s({3})},
        {9, fc("ownd"), kGlob, false, Bytes{}},
        {9, fc("cscp"), kGlob, false, u32s({fc("outp")})},
        {9, fc("celm"), kGlob, false, u32s({0})},
        {9, fc("lcsv"), kGlob, true, bytes(1.0f)},
        {9, fc("lcdv"), kGlob, true, bytes(0.0f)},
        {9, fc("lcdr"), kGlob, false, bytes(AudioValueRange{-64.0, 0.0})},

        {10, fc("bcls"), kGlob, false, u32s({fc("togl")})},
        {10, fc("clas"), kGlob, false, u32s({fc("mute")})},
        {10, fc("stdv"), kGlob, false, u32s({3})},
        {10, fc("ownd"), kGlob, false, Bytes{}},
        {10, fc("cscp"), kGlob, false, u32s({fc("outp")})},
        {10, fc("celm"), kGlob, false, u32s({0})},
        {10, fc("bcvl"), kGlob, true, u32s({0})},
    };
    // The two streams share one table and differ only in direction and terminal type. Object 4 is
    // the input stream, with direction 1, and object 8 the output stream, with direction 0.
    for (AudioObjectID stream : {4u, 8u}) {
        const bool input = stream == 4;
        std::vector<Row> streamRows = {
            {stream, fc("bcls"), kGlob, false, u32s({fc("aobj")})},
            {stream, fc("clas"), kGlob, false, u32s({fc("astr")})},
            {stream, fc("stdv"), kGlob, false, u32s({3})},
            {stream, fc("ownd"), kGlob, false, Bytes{}},
            {stream, fc("sact"), kGlob, true, u32s({1})},
            {stream, fc("sdir"), kGlob, false, u32s({input ? 1u : 0u})},
            {stream, fc("term"), kGlob, false, u32s({input ? fc("micr") : fc("spkr")})},
            {stream, fc("schn"), kGlob, false, u32s({1})},
            {stream, fc("ltnc"), kGlob, false, u32s({0})},
            {stream, fc("sfmt"), kGlob, true, bytes(formatOf(n))},
            {stream, fc("pft "), kGlob, true, bytes(formatOf(n))},
            {stream, fc("sfma"), kGlob, false, availableFormats(n)},
            {stream, fc("pfta"), kGlob, false, availableFormats(n)},
        };
        rows.insert(rows.end(), streamRows.begin(), streamRows.end());
    }
    return rows;
}

// Tests work in a fixed order: put into storage_ what the driver should find, call load(), then go
// through host_. Settings such as the channel count and the box state are taken from storage at
// load, so a test that wants other values writes them first.
class PropertiesTest : public vxtest::DriverTest {
protected:
    // Reads a text property and gives up the reference handed out.
    std::string text(AudioObjectID object, const AudioObjectPropertyAddress& a, const void* qualifier = nullptr,
                     UInt32 qualifierSize = 0) {
        CFStringRef s = nullptr;
        EXPECT_EQ(kAudioHardwareNoError, host_->get(object, a, s, qualifier, qualifierSize));
        // The characters are copied into a std::string before the release, so the result stays
        // valid once the reference is gone.
        std::string out(vxcf::view(s));
        CFRelease(s);
        return out;
    }

    // Asks in the order a client would: is the property there, can it be set, how large is it,
    // what does it hold. A failing size query ends the row with ASSERT, since the read after it
    // would mean nothing. The trace names object, selector and scope, because one test runs
    // through the whole table.
    void checkRow(const Row& row) {
        const AudioObjectPropertyAddress a = address(row.selector, row.scope);
        SCOPED_TRACE(testing::Message() << "object " << row.object << " '" << vxtest::text(row.selector) << "' scope '"
                                        << vxtest::text(row.scope) << "'");
        EXPECT_TRUE(host_->hasProperty(row.object, a));
        // Starts as the opposite of the expected answer, so a call that succeeds without writing
        // the flag fails the comparison.
        bool settable = !row.settable;
        EXPECT_EQ(kAudioHardwareNoError, host_->isPropertySettable(row.object, a, settable));
        EXPECT_EQ(row.settable, settable);
        UInt32 size = 0;
        if (std::holds_alternative<Unreadable>(row.value)) {
            // Being listed and settable does not make a property readable: the checks above have
            // passed for this row, and still both read entries must report an unknown property.
            EXPECT_EQ(kAudioHardwareUnknownPropertyError, host_->getPropertyDataSize(row.object, a, size));
            std::uint8_t buffer[16];
            // Offers all 16 bytes, so the refusal cannot be put down to a lack of room.
            size = sizeof buffer;
            EXPECT_EQ(kAudioHardwareUnknownPropertyError, host_->getPropertyData(row.object, a, buffer, size));
            return;
        }
        ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyDataSize(row.object, a, size));
        if (const Text* t = std::get_if<Text>(&row.value)) {
            // The answer is a CFStringRef, which is one 64-bit pointer, however long the text is.
            EXPECT_EQ(8u, size);
            EXPECT_EQ(t->text, text(row.object, a));
            return;
        }
        const Bytes& expected = std::get<Bytes>(row.value);
        EXPECT_EQ(expected.size(), size);
        // The buffer has at least one byte, because data() of an empty vector may be null and the
        // driver refuses a null data pointer. The 0xEE fill keeps bytes the driver did not write
        // from passing as expected zeros.
        Bytes actual(std::max<std::size_t>(expected.size(), 1), 0xEE);
        // The size offered is the true one, 0 for an empty list, and not the padded length of the
        // buffer.
        UInt32 got = static_cast<UInt32>(expected.size());
        ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(row.object, a, actual.data(), got));
        // Cutting the buffer to the size reported drops the spare byte, so an empty list compares
        // equal to an empty vector. An answer that came back short shows up as a difference in
        // length.
        actual.resize(got);
        EXPECT_EQ(expected, actual);
    }
};

// Runs the whole table at two channel counts, with a fresh driver for each.
TEST_F(PropertiesTest, EveryObjectAnswersItsTable) {
    for (UInt32 channels : {2u, 6u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        // The driver's state is global and outlives a pass, so it is reset before the second load.
        // The new storage then holds nothing but the channel count, which must be in place before
        // load() because the driver picks it up there.
        vxdriver::resetDriverForTesting();
        storage_ = std::make_shared<asp::MemoryStorage>();
        storage_->write("channels", fnd::Value(static_cast<int>(channels)));
        load();
        for (const Row& row : tables(channels)) checkRow(row);
    }
}

// Separates two refusals: an ID the driver has but that answers nothing gives the unknown property
// error, while an ID it does not have gives the bad object error.
TEST_F(PropertiesTest, UnlistedObjectsAndSelectorsAnswerNothing) {
    load();
    const AudioObjectPropertyAddress name = address(kAudioObjectPropertyName);
    UInt32 size = 0, data[4];
    bool settable = false;
    // The device names 5 and 6 among its owned objects, so they count as existing and the error is
    // about the property, not the object.
    for (AudioObjectID silent : {5u, 6u}) {
        EXPECT_FALSE(host_->hasProperty(silent, address(kAudioObjectPropertyClass)));
        EXPECT_EQ(kAudioHardwareUnknownPropertyError, host_->isPropertySettable(silent, name, settable));
        EXPECT_EQ(kAudioHardwareUnknownPropertyError, host_->getPropertyDataSize(silent, name, size));
    }
    // The IDs in use are 1 to 11. Tried here are 0, the first ID past the end and the largest
    // possible one.
    for (AudioObjectID unknown : {0u, 12u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(host_->hasProperty(unknown, address(kAudioObjectPropertyClass)));
        EXPECT_EQ(kAudioHardwareBadObjectError, host_->isPropertySettable(unknown, name, settable));
        EXPECT_EQ(kAudioHardwareBadObjectError, host_->getPropertyDataSize(unknown, name, size));
        // Failed size queries precede this read, so the size is set again to the real room in
        // data. That leaves the object as the reason for the refusal.
        size = sizeof data;
        EXPECT_EQ(kAudioHardwareBadObjectError, host_->getPropertyData(unknown, name, data, size));
    }
    // fc("vxvc") belongs to the application; nothing here answers it.
    for (AudioObjectID object = 1; object <= 11; ++object) {
        EXPECT_FALSE(host_->hasProperty(object, address(fc("vxvc"))));
        EXPECT_FALSE(host_->hasProperty(object, address(fc("zzzz"))));
    }
    EXPECT_EQ(kAudioHardwareUnknownPropertyError, host_->getPropertyDataSize(3, address(fc("vxvc")), size));
    EXPECT_EQ(kAudioHardwareUnknownPropertyError, host_->isPropertySettable(3, address(fc("vxvc")), settable));
    // The device's scoped selectors are there only for the input and output scopes.
    for (AudioObjectPropertySelector scoped : {fc("dflt"), fc("sflt"), fc("ltnc"), fc("saft"), fc("dch2"), fc("srnd")}) {
        // The input scope is tried here because the table has most of these selectors for output
        // only. A global query is not taken as a request for either side.
        EXPECT_FALSE(host_->hasProperty(3, address(scoped, kGlob)));
        EXPECT_TRUE(host_->hasProperty(3, address(scoped, kIn)));
    }
    // Missing pointers.
    const AudioServerPlugInDriverInterface& c = host_->calls();
    // Goes through the raw function table, since null can be passed there for each pointer. One
    // pointer at a time is null: the address, the returned size, the data and, in the last call,
    // the settable flag.
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.GetPropertyData(host_->driver(), 3, 0, nullptr, 0, nullptr, 4, &size, data));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.GetPropertyData(host_->driver(), 3, 0, &name, 0, nullptr, 4, nullptr, data));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.GetPropertyData(host_->driver(), 3, 0, &name, 0, nullptr, 4, &size, nullptr));
    EXPECT_EQ(kAudioHardwareIllegalOperationError, c.IsPropertySettable(host_->driver(), 3, 0, &name, nullptr));
}

// An unacquired box stays in the plug-in's list of owned objects, but the device disappears from
// it and from both device lists. An empty list is a successful answer of size 0, not an error.
TEST_F(PropertiesTest, WithoutTheBoxNoDeviceIsListed) {
    storage_->write("box acquired", fnd::Value(false));
    load();
    // A start value other than 0 proves that the driver wrote the 0 expected below.
    UInt32 size = 99;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyDataSize(1, address(kAudioPlugInPropertyDeviceList), size));
    EXPECT_EQ(0u, size);
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyDataSize(2, address(kAudioBoxPropertyDeviceList), size));
    EXPECT_EQ(0u, size);
    // There is room for four IDs, so the single one returned is the full list and not a truncated
    // one. With the box acquired the answer would be {2, 3}, which is 8 bytes.
    AudioObjectID owned[4];
    size = sizeof owned;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(1, address(kAudioObjectPropertyOwnedObjects), owned, size));
    ASSERT_EQ(4u, size);
    EXPECT_EQ(2u, owned[0]);
}

// Covers the properties that need a qualifier: UID to object, which takes a string reference, and
// item to name, which takes a 4-byte item number.
TEST_F(PropertiesTest, TranslationsTakeOneTextAsQualifier) {
    // Six channels give the box the UID "Voxtrel6ch_UID", so the two-channel UID in the cases
    // below must find nothing.
    storage_->write("channels", fnd::Value(6));
    load();
    struct Case {
        AudioObjectPropertySelector selector;
        const char* uid;
        AudioObjectID expected;
    };
    // A UID that matches nothing is answered with object 0 and no error. The comparison is exact:
    // a different last digit or a difference in case is enough to miss.
    const Case cases[] = {
        {fc("uidd"), "VoxtrelEngine:0", 3}, {fc("uidd"), "VoxtrelEngine:1", 0}, {fc("uidd"), "voxtrelengine:0", 0},
        {fc("uidb"), "Voxtrel6ch_UID", 2},  {fc("uidb"), "Voxtrel2ch_UID", 0},
    };
    for (const Case& c : cases) {
        vxcf::Ref<CFStringRef> uid(CFStringCreateWithUTF8(c.uid));
        // The qualifier is the address of a variable that holds the reference, not the reference
        // itself, so its size is 8 bytes whatever the length of the string.
        CFStringRef qualifier = uid.get();
        AudioObjectID answer = 99;
        ASSERT_EQ(kAudioHardwareNoError, host_->get(1, address(c.selector), answer, &qualifier, sizeof qualifier)) << c.uid;
        EXPECT_EQ(c.expected, answer) << c.uid;
    }
    // Four bytes cannot hold a string reference, so the query is refused for its size and not
    // answered with object 0.
    UInt32 shortQualifier = 0;
    AudioObjectID answer = 0;
    EXPECT_EQ(kAudioHardwareBadPropertySizeError, host_->get(1, address(fc("uidd")), answer, &shortQualifier, 4));

    // Item 0 is the only item the selector controls list. Item 1 has the right qualifier size but
    // names no item, which gives the illegal operation error. A 2-byte qualifier gives the size
    // error instead.
    UInt32 item = 0;
    EXPECT_EQ("Voxtrel 6ch", text(11, address(kAudioSelectorControlPropertyItemName), &item, sizeof item));
    CFStringRef name = nullptr;
    item = 1;
    EXPECT_EQ(kAudioHardwareIllegalOperationError, host_->get(7, address(fc("scin")), name, &item, sizeof item));
    EXPECT_EQ(kAudioHardwareBadPropertySizeError, host_->get(7, address(fc("scin")), name, &item, 2));

    // Size queries take the same qualifier sizes: the table's size for the right one, '!siz' for
    // any other.
    struct SizeRow {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        UInt32 qualifierSize;
        OSStatus status;
        UInt32 size;
    };
    // The qualifier size must match exactly, so 16 bytes are refused just as 4 or 0 are where 8
    // are needed. On a refusal the size is still 0. A successful query gives 4 for an object ID
    // and 8 for a string reference.
    const SizeRow sizes[] = {
        {1, fc("uidd"), 8, kAudioHardwareNoError, 4},  {1, fc("uidd"), 4, kAudioHardwareBadPropertySizeError, 0},
        {1, fc("uidd"), 0, kAudioHardwareBadPropertySizeError, 0}, {1, fc("uidb"), 8, kAudioHardwareNoError, 4},
        {1, fc("uidb"), 16, kAudioHardwareBadPropertySizeError, 0}, {7, fc("scin"), 4, kAudioHardwareNoError, 8},
        {11, fc("scin"), 8, kAudioHardwareBadPropertySizeError, 0}, {11, fc("scin"), 0, kAudioHardwareBadPropertySizeError, 0},
    };
    // Long enough for the largest size in the rows. Its content is zero in every case, so the rows
    // that succeed show that a size query does not need a real string.
    const std::uint8_t qualifier[16] = {};
    for (const SizeRow& row : sizes) {
        UInt32 size = 0;
        EXPECT_EQ(row.status, host_->getPropertyDataSize(row.object, address(row.selector), size, qualifier, row.qualifierSize))
            << vxtest::text(row.selector) << " with " << row.qualifierSize;
        EXPECT_EQ(row.size, size) << vxtest::text(row.selector) << " with " << row.qualifierSize;
    }
}

TEST_F(PropertiesTest, VolumeReadsAndConversions) {
    load();
    struct Case {
        Float32 gain;
        Float32 decibels;
        Float32 scalar;
    };
    // Decibels are 20 * log10(gain), held at -64 or above, and the scalar is (dB + 64) / 64. A
    // gain of 0.5 gives -6.0206 dB and 57.9794 / 64 = 0.90593. The third gain is 10^(-64 / 20),
    // exactly at the floor, and gain 0, whose logarithm is minus infinity, lands on the same
    // floor.
    const Case cases[] = {{1.0f, 0.0f, 1.0f}, {0.5f, -6.0206f, 0.90593f}, {0.00063095725f, -64.0f, 0.0f}, {0.0f, -64.0f, 0.0f}};
    for (const Case& c : cases) {
        {
            // The block ends the lock before the reads below, because the driver takes the same
            // mutex to answer them.
            std::lock_guard lock(vxdriver::stateMutex);
            vxdriver::outputVolumeGain = c.gain;
        }
        EXPECT_NEAR(c.decibels, get<Float32>(9, kAudioLevelControlPropertyDecibelValue), 1e-4) << c.gain;
        EXPECT_NEAR(c.scalar, get<Float32>(9, kAudioLevelControlPropertyScalarValue), 1e-5) << c.gain;
    }
    // The conversions read their input from the buffer and answer in place.
    struct Conversion {
        AudioObjectPropertySelector selector;
        Float32 in;
        Float32 out;
    };
    // These answers follow a square curve: scalar 0.5 gives -64 + 64 * 0.25 = -48 dB, and -48 dB
    // gives back sqrt(16 / 64) = 0.5. Limits apply before squaring, so -1 ends at -64 dB and not
    // at the 0 dB its square would give. The scalar volume value is linear in decibels instead,
    // where 0.5 stands for -32 dB.
    const Conversion conversions[] = {{fc("lcsd"), 0.5f, -48.0f}, {fc("lcsd"), 2.0f, 0.0f},   {fc("lcsd"), -1.0f, -64.0f},
                                      {fc("lcds"), -48.0f, 0.5f}, {fc("lcds"), -64.0f, 0.0f}, {fc("lcds"), 5.0f, 1.0f}};
    for (const Conversion& c : conversions) {
        Float32 value = c.in;
        UInt32 size = sizeof value;
        ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(9, address(c.selector), &value, size));
        EXPECT_FLOAT_EQ(c.out, value) << c.in;
    }
}

// A list is cut to the whole entries that fit and the size says how many bytes were written. A
// single value, or a structure that makes no sense in part, is refused with the size error.
TEST_F(PropertiesTest, ShortBuffersTruncateListsAndRefuseValues) {
    load();
    AudioObjectID ids[8] = {};
    UInt32 size = 6;  // room for one id and a half
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(3, address(kAudioObjectPropertyOwnedObjects), ids, size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(4u, ids[0]);
    // Exactly one AudioValueRange out of six.
    size = 16;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(3, address(fc("nsr#")), ids, size));
    EXPECT_EQ(16u, size);
    AudioStreamRangedDescription one[2];
    // One byte short of two 56-byte entries, 111 bytes, leaves room for one whole entry.
    size = sizeof one - 1;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(4, address(fc("sfma")), one, size));
    EXPECT_EQ(56u, size);
    // No room at all is still a valid request for a list: it succeeds and returns nothing.
    size = 0;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyData(3, address(fc("cust")), ids, size));
    EXPECT_EQ(0u, size);

    // These two lists are stricter than the custom property list above: a buffer with no room for
    // even one ID is an error for them, not an empty answer.
    for (AudioObjectPropertySelector selector : {fc("bdv#"), fc("stm#")}) {
        const AudioObjectID object = selector == fc("bdv#") ? 2 : 3;
        size = 3;
        EXPECT_EQ(kAudioHardwareBadPropertySizeError, host_->getPropertyData(object, address(selector), ids, size));
    }
    // A string reference takes 8 bytes, and half a pointer would be useless to the caller.
    size = 4;
    EXPECT_EQ(kAudioHardwareBadPropertySizeError, host_->getPropertyData(2, address(fc("lnam")), ids, size));
    // Room for the header and one description, while the two-channel layout needs 52 bytes. It is
    // not cut like a list, because its count field would then promise more descriptions than were
    // written.
    size = 12 + 20;
    EXPECT_EQ(kAudioHardwareBadPropertySizeError, host_->getPropertyData(3, address(fc("srnd"), kOut), ids, size));
    // The state lock was given back on every error above.
    EXPECT_EQ(1u, get<UInt32>(2, kAudioBoxPropertyAcquired));
}

// The size query needs no bundle, since the answer is one CFURLRef of 8 bytes. Only the read has
// to find the icon, and it is the one that fails here.
TEST_F(PropertiesTest, IconIsFoundOnlyInAPlugInBundle) {
    load();  // linked into the test, the plug-in has no bundle
    UInt32 size = 0;
    ASSERT_EQ(kAudioHardwareNoError, host_->getPropertyDataSize(3, address(kAudioDevicePropertyIcon), size));
    EXPECT_EQ(8u, size);
    CFURLRef url = nullptr;
    EXPECT_EQ(kAudioHardwareUnspecifiedError, host_->get(3, address(kAudioDevicePropertyIcon), url));
}

// Whether the device can be a default is worked out from the clients connected at the moment, not
// stored. An unrelated client leaves it at 0, either of the two known bundle IDs turns it to 1,
// and removing the last of them turns it back.
TEST_F(PropertiesTest, CanBeDefaultOnceTheEngineOrTheApplicationIsAClient) {
    load();
    EXPECT_EQ(0u, get<UInt32>(3, fc("dflt"), kOut));
    UInt32 other = 0, app = 0, engine = 0;
    ASSERT_EQ(kAudioHardwareNoError, host_->addClient(3, 10, "com.example.player", other));
    EXPECT_EQ(0u, get<UInt32>(3, fc("dflt"), kOut));
    ASSERT_EQ(kAudioHardwareNoError, host_->addClient(3, 11, "com.quillmere.voxtrelV2", app));
    EXPECT_EQ(1u, get<UInt32>(3, fc("dflt"), kOut));
    // The system default flag and the input scope follow the same condition.
    EXPECT_EQ(1u, get<UInt32>(3, fc("sflt"), kIn));
    ASSERT_EQ(kAudioHardwareNoError, host_->removeClient(app));
    EXPECT_EQ(0u, get<UInt32>(3, fc("dflt"), kOut));
    // The first known client is gone by now, so this one has to raise the flag by itself.
    ASSERT_EQ(kAudioHardwareNoError, host_->addClient(3, 12, "com.quillmere.Voxtrel-Engine", engine));
    EXPECT_EQ(1u, get<UInt32>(3, fc("dflt"), kIn));
}

}  // namespace
