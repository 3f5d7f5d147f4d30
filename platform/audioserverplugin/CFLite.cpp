/*
 * Implements strings, numbers, booleans, arrays, URLs and UUIDs as blocks that begin with a class
 * pointer and a reference count. A create function returns an object with a count of 1, CFRetain
 * and CFRelease move that count atomically, and the release that brings it to 0 calls the
 * finalizer found through the object's own class. Arrays and URLs hold references to other
 * objects, so their finalizers call CFRelease in turn. Accessors check the type id first and
 * answer null, false or zero for a null or wrongly typed object.
 */
#include "platform/audioserverplugin/CFLite.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

VXCFHeader* header(CFTypeRef object) {
    return static_cast<VXCFHeader*>(const_cast<void*>(object));
}

template <class T>
T* make(const VXCFClass& isa) {
    // Zeroed memory matters to the callers: an empty array keeps count 0 and null values, and an
    // integer number keeps isFloat 0, without setting them.
    auto* object = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (object) object->header = VXCFHeader{&isa, 1};
    return object;
}

void freeString(void* object) { std::free(object); }  // the bytes live in the same block

void freeNumber(void* object) { std::free(object); }

void freeArray(void* object) {
    auto* array = static_cast<VXCFArray*>(object);
    for (CFIndex i = 0; i < array->count; ++i) CFRelease(array->values[i]);
    std::free(const_cast<CFTypeRef*>(array->values));
    std::free(array);
}

void freeURL(void* object) {
    auto* url = static_cast<VXCFURL*>(object);
    CFRelease(url->path);
    std::free(url);
}

void freeUUID(void* object) { std::free(object); }

const VXCFClass numberClass{kCFTypeIDNumber, freeNumber};
// Booleans need no finalizer, as the two objects below are static and must not reach free.
const VXCFClass booleanClass{kCFTypeIDBoolean, nullptr};
const VXCFClass arrayClass{kCFTypeIDArray, freeArray};
const VXCFClass urlClass{kCFTypeIDURL, freeURL};
const VXCFClass uuidClass{kCFTypeIDUUID, freeUUID};

VXCFBoolean trueObject{{&booleanClass, VXCF_IMMORTAL}, 1};
VXCFBoolean falseObject{{&booleanClass, VXCF_IMMORTAL}, 0};

bool isType(CFTypeRef object, CFTypeID type) { return object && CFGetTypeID(object) == type; }

// Bytes outside A to Z, including those of multi-byte UTF-8 characters, come back unchanged.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" {

const VXCFClass kVXCFStringClass{kCFTypeIDString, freeString};
const CFBooleanRef kCFBooleanTrue = &trueObject;
const CFBooleanRef kCFBooleanFalse = &falseObject;

CFTypeRef CFRetain(CFTypeRef object) {
    if (!object) return nullptr;
    VXCFHeader* h = header(object);
    // An immortal count must stay at its marker: adding 1 to UINT32_MAX would wrap to 0.
    if (__atomic_load_n(&h->refCount, __ATOMIC_RELAXED) != VXCF_IMMORTAL)
        __atomic_fetch_add(&h->refCount, 1, __ATOMIC_RELAXED);
    return object;
}

void CFRelease(CFTypeRef object) {
    if (!object) return;
    VXCFHeader* h = header(object);
    if (__atomic_load_n(&h->refCount, __ATOMIC_RELAXED) == VXCF_IMMORTAL) return;
    // Acquire-release order lets the thread that runs the finalizer see what other threads wrote
    // before their own releases.
    if (__atomic_sub_fetch(&h->refCount, 1, __ATOMIC_ACQ_REL) == 0 && h->isa->finalize)
        h->isa->finalize(h);
}

CFTypeID CFGetTypeID(CFTypeRef object) { return object ? header(object)->isa->typeID : 0; }

CFIndex CFGetRetainCount(CFTypeRef object) {
    if (!object) return 0;
    uint32_t count = __atomic_load_n(&header(object)->refCount, __ATOMIC_RELAXED);
    return count == VXCF_IMMORTAL ? std::numeric_limits<CFIndex>::max() : static_cast<CFIndex>(count);
}

CFStringRef CFStringCreateWithBytes(const char* bytes, size_t length) {
    if (!bytes && length) return nullptr;
    // Keeps the size below from wrapping to a small number, which the copy would then overrun.
    if (length > std::numeric_limits<size_t>::max() - sizeof(VXCFString) - 1) return nullptr;
    auto* string = static_cast<VXCFString*>(std::malloc(sizeof(VXCFString) + length + 1));
    if (!string) return nullptr;
    char* text = reinterpret_cast<char*>(string + 1);
    if (length) std::memcpy(text, bytes, length);
    text[length] = '\0';
    string->header = VXCFHeader{&kVXCFStringClass, 1};
    string->bytes = text;
    string->length = length;
    return string;
}

CFStringRef CFStringCreateWithUTF8(const char* text) {
    return text ? CFStringCreateWithBytes(text, std::strlen(text)) : nullptr;
}

const char* CFStringGetUTF8(CFStringRef string) {
    return isType(string, kCFTypeIDString) ? string->bytes : nullptr;
}

CFIndex CFStringGetLength(CFStringRef string) {
    return isType(string, kCFTypeIDString) ? static_cast<CFIndex>(string->length) : 0;
}

Boolean CFStringEqual(CFStringRef a, CFStringRef b) {
    if (!isType(a, kCFTypeIDString) || !isType(b, kCFTypeIDString)) return false;
    return a->length == b->length && std::memcmp(a->bytes, b->bytes, a->length) == 0;
}

Boolean CFStringEqualIgnoringCase(CFStringRef a, const char* b) {
    if (!isType(a, kCFTypeIDString) || !b) return false;
    // Equal lengths let the loop index b up to a->length without passing its NUL.
    if (std::strlen(b) != a->length) return false;
    for (size_t i = 0; i < a->length; ++i)
        if (lowerASCII(a->bytes[i]) != lowerASCII(b[i])) return false;
    return true;
}

CFNumberRef CFNumberCreateSInt64(int64_t value) {
    auto* number = make<VXCFNumber>(numberClass);
    if (number) {
        number->integer = value;
        // Beyond 2^53 this is only the nearest double: 9007199254740993 becomes
        // 9007199254740992.0, while integer stays exact.
        number->real = static_cast<double>(value);
    }
    return number;
}

CFNumberRef CFNumberCreateSInt32(int32_t value) { return CFNumberCreateSInt64(value); }

CFNumberRef CFNumberCreateFloat64(double value) {
    auto* number = make<VXCFNumber>(numberClass);
    if (number) {
        // integer stays 0 for a float, so readers must look at isFloat first.
        number->isFloat = 1;
        number->real = value;
    }
    return number;
}

Boolean CFNumberIsFloatType(CFNumberRef number) { return isType(number, kCFTypeIDNumber) && number->isFloat; }

Boolean CFNumberGetSInt64(CFNumberRef number, int64_t* out) {
    if (!isType(number, kCFTypeIDNumber) || !out) return false;
    if (!number->isFloat) {
        *out = number->integer;
        return true;
    }
    // The range test must precede the cast, as casting a double that doesn't fit is undefined. Its
    // negated form also catches NaN, for which both comparisons are false.
    double d = number->real;
    // 2^63 is the first double past the range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        *out = std::isnan(d) ? 0 : (d < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max());
        return false;
    }
    *out = static_cast<int64_t>(d);
    return static_cast<double>(*out) == d;
}

Boolean CFNumberGetSInt32(CFNumberRef number, int32_t* out) {
    int64_t wide = 0;
    if (!out || !isType(number, kCFTypeIDNumber)) return false;
    bool exact = CFNumberGetSInt64(number, &wide);
    // Out-of-range values keep their low bits, as a narrowing conversion does.
    *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
    // For 4294967297, which is 2^32 + 1, out holds 1 and the range test makes the result false.
    return exact && wide >= std::numeric_limits<int32_t>::min() && wide <= std::numeric_limits<int32_t>::max();
}

Boolean CFNumberGetFloat64(CFNumberRef number, double* out) {
    if (!isType(number, kCFTypeIDNumber) || !out) return false;
    *out = number->real;
    if (number->isFloat) return true;
    double d = number->real;
    // Casts back to see whether rounding changed the integer. INT64_MAX rounds up to 2^63, which
    // the range test rejects before the cast.
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == number->integer;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) { return isType(boolean, kCFTypeIDBoolean) && boolean->value; }

CFArrayRef CFArrayCreate(const CFTypeRef* values, CFIndex count) {
    if (count < 0 || (count > 0 && !values)) return nullptr;
    auto* array = make<VXCFArray>(arrayClass);
    if (!array) return nullptr;
    if (count > 0) {
        auto* copy = static_cast<CFTypeRef*>(std::calloc(static_cast<size_t>(count), sizeof(CFTypeRef)));
        if (!copy) {
            std::free(array);
            return nullptr;
        }
        // The array takes its own reference to each element; the caller still has to release the
        // ones it holds.
        for (CFIndex i = 0; i < count; ++i) copy[i] = CFRetain(values[i]);
        array->values = copy;
        array->count = count;
    }
    return array;
}

CFIndex CFArrayGetCount(CFArrayRef array) { return isType(array, kCFTypeIDArray) ? array->count : 0; }

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    if (!isType(array, kCFTypeIDArray) || index < 0 || index >= array->count) return nullptr;
    // The reference is borrowed: a caller that needs the element beyond the array's life must
    // retain it.
    return array->values[index];
}

CFURLRef CFURLCreateWithFileSystemPath(const char* path) {
    CFStringRef string = CFStringCreateWithUTF8(path);
    if (!string) return nullptr;
    auto* url = make<VXCFURL>(urlClass);
    if (!url) {
        CFRelease(string);
        return nullptr;
    }
    // The URL takes over the string's first reference without another retain, and freeURL gives it
    // back.
    url->path = string;
    return url;
}

const char* CFURLGetFileSystemPath(CFURLRef url) { return isType(url, kCFTypeIDURL) ? url->path->bytes : nullptr; }

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFUUIDBytes bytes) {
    auto* uuid = make<VXCFUUID>(uuidClass);
    if (uuid) uuid->bytes = bytes;
    return uuid;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    return isType(uuid, kCFTypeIDUUID) ? uuid->bytes : CFUUIDBytes{};
}

Boolean CFUUIDBytesEqual(CFUUIDBytes a, CFUUIDBytes b) { return std::memcmp(a.byte, b.byte, sizeof a.byte) == 0; }

}  // extern "C"
