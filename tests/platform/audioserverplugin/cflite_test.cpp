// The object model properties and storage travel in: ownership, types and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/audioserverplugin/AudioServerPlugIn.h"
#include "platform/audioserverplugin/CFLite.h"

namespace {

// constinit makes the compiler reject this unless the string can be built before the program runs,
// so no allocation stands behind it.
constinit VXCFString literal = vxcf::constantString("Voxtrel Box");

TEST(CFLite, CountedObjectsAndImmortalConstants) {
    CFStringRef s = CFStringCreateWithUTF8("text");
    ASSERT_NE(nullptr, s);
    // A Create function hands the caller one reference, which has to be matched by one CFRelease.
    EXPECT_EQ(1, CFGetRetainCount(s));
    CFRetain(s);
    EXPECT_EQ(2, CFGetRetainCount(s));
    CFRelease(s);
    CFRelease(s);  // freed; LSan would report a leak otherwise

    // Constants survive any number of releases, as a host releases whatever it is handed.
    for (int i = 0; i < 3; ++i) {
        // On a counted object the second round would already touch freed memory.
        CFRelease(&literal);
        CFRelease(kCFBooleanTrue);
    }
    // The largest CFIndex as retain count marks an object that is not counted, and the releases
    // above have not lowered it.
    EXPECT_EQ(std::numeric_limits<CFIndex>::max(), CFGetRetainCount(&literal));
    EXPECT_EQ("Voxtrel Box", vxcf::view(&literal));
    // Null is accepted throughout: release does nothing, retain gives null back, and the type is
    // 0.
    CFRelease(nullptr);
    EXPECT_EQ(nullptr, CFRetain(nullptr));
    EXPECT_EQ(0u, CFGetTypeID(nullptr));
}

TEST(CFLite, StringsCompareExactlyOrIgnoringCase) {
    vxcf::Ref<CFStringRef> a(CFStringCreateWithUTF8("com.quillmere.Voxtrel-Engine"));
    // 28 is the full length of the text, so both ways of creating it must give equal strings.
    vxcf::Ref<CFStringRef> b(CFStringCreateWithBytes("com.quillmere.Voxtrel-Engine", 28));
    EXPECT_EQ(kCFTypeIDString, CFGetTypeID(a.get()));
    EXPECT_TRUE(CFStringEqual(a.get(), b.get()));
    EXPECT_TRUE(CFStringEqualIgnoringCase(a.get(), "COM.QUILLMERE.VOXTREL-ENGINE"));
    // One character short: a matching prefix is not equality.
    EXPECT_FALSE(CFStringEqualIgnoringCase(a.get(), "com.quillmere.Voxtrel-Engin"));
    vxcf::Ref<CFStringRef> other(CFStringCreateWithUTF8("com.quillmere.voxtrel-engine"));
    EXPECT_FALSE(CFStringEqual(a.get(), other.get()));
    // A string with an embedded NUL keeps its length.
    vxcf::Ref<CFStringRef> nul(CFStringCreateWithBytes("a\0b", 3));
    // Measuring up to the first NUL would give 1 instead of 3.
    EXPECT_EQ(3, CFStringGetLength(nul.get()));
    // Not a string.
    vxcf::Ref<CFNumberRef> number(CFNumberCreateSInt32(1));
    // The cast gets past the compiler, so the functions must check the object's own type at run
    // time.
    EXPECT_FALSE(CFStringEqual(a.get(), reinterpret_cast<CFStringRef>(number.get())));
    EXPECT_EQ(nullptr, CFStringGetUTF8(reinterpret_cast<CFStringRef>(number.get())));
}

TEST(CFLite, NumbersConvertAndSayWhenTheyLoseSomething) {
    // i32 is what the output holds after the call, and exact32 is whether the call reports a
    // conversion without loss.
    struct Case {
        CFNumberRef number;
        int32_t i32;
        bool exact32;
        double f64;
    };
    // 2.5 is cut to 2 and reported as inexact. 2^40 is too large for 32 bits and gives 0, yet a
    // double holds it exactly. NaN has no integer value and also gives 0.
    const Case cases[] = {
        {CFNumberCreateSInt32(-5), -5, true, -5.0},
        {CFNumberCreateFloat64(6.0), 6, true, 6.0},
        {CFNumberCreateFloat64(2.5), 2, false, 2.5},
        {CFNumberCreateSInt64(int64_t{1} << 40), 0, false, 1099511627776.0},
        {CFNumberCreateFloat64(std::numeric_limits<double>::quiet_NaN()), 0, false, 0},
    };
    for (const Case& c : cases) {
        // 99 is no case's expected result, so a conversion that leaves the output unwritten is
        // noticed even when it reports a loss.
        int32_t i = 99;
        EXPECT_EQ(c.exact32, CFNumberGetSInt32(c.number, &i) != 0);
        EXPECT_EQ(c.i32, i);
        double d = 0;
        CFNumberGetFloat64(c.number, &d);
        // NaN is unequal even to itself, so comparing it would fail whatever the conversion did.
        if (!std::isnan(d)) {
            EXPECT_EQ(c.f64, d);
        }
        CFRelease(c.number);
    }
    int32_t untouched = 7;
    // Unlike a lossy conversion, an object of the wrong type leaves the output as it was.
    EXPECT_FALSE(CFNumberGetSInt32(reinterpret_cast<CFNumberRef>(kCFBooleanTrue), &untouched));
    EXPECT_EQ(7, untouched);
}

TEST(CFLite, ArraysURLsAndUUIDs) {
    vxcf::Ref<CFStringRef> item(CFStringCreateWithUTF8("x"));
    CFTypeRef values[] = {item.get(), kCFBooleanFalse};
    vxcf::Ref<CFArrayRef> array(CFArrayCreate(values, 2));
    EXPECT_EQ(2, CFGetRetainCount(item.get())) << "the array holds its items";
    EXPECT_EQ(2, CFArrayGetCount(array.get()));
    EXPECT_EQ(item.get(), CFArrayGetValueAtIndex(array.get(), 0));
    // Index 2 is one past the end and gives null instead of reading beyond the items.
    EXPECT_EQ(nullptr, CFArrayGetValueAtIndex(array.get(), 2));
    // Assigning an empty Ref drops the last reference to the array, which in turn releases its
    // items: the string goes from 2 back to 1.
    array = {};
    EXPECT_EQ(1, CFGetRetainCount(item.get()));

    vxcf::Ref<CFURLRef> url(CFURLCreateWithFileSystemPath("/a/DeviceIcon.icns"));
    EXPECT_STREQ("/a/DeviceIcon.icns", CFURLGetFileSystemPath(url.get()));

    vxcf::Ref<CFUUIDRef> uuid(CFUUIDCreateFromUUIDBytes(kAudioServerPlugInTypeUUID));
    EXPECT_EQ(kCFTypeIDUUID, CFGetTypeID(uuid.get()));
    EXPECT_TRUE(CFUUIDBytesEqual(CFUUIDGetUUIDBytes(uuid.get()), kAudioServerPlugInTypeUUID));
    EXPECT_FALSE(CFUUIDBytesEqual(kAudioServerPlugInDriverInterfaceUUID, kAudioServerPlugInTypeUUID));
}

}  // namespace
