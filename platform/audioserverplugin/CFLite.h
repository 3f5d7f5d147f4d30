/* The small reference-counted object model that plug-in properties and host storage carry:
 * strings, numbers, booleans, arrays, URLs and UUIDs.
 *
 * Objects cross the line between a host and a plug-in that each link their own copy of this
 * code, so every object carries its class (type id and finalizer): whoever made an object frees
 * it, whoever releases it last. Constants are immortal: retaining or releasing them does nothing,
 * so a host may release whatever a plug-in hands it. C-compatible. */
#ifndef VX_PLATFORM_AUDIOSERVERPLUGIN_CFLITE_H
#define VX_PLATFORM_AUDIOSERVERPLUGIN_CFLITE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef long CFIndex;
typedef uint32_t CFTypeID;
typedef const void* CFTypeRef;
typedef const void* CFAllocatorRef; /* kept for call shapes; always the default allocator */

typedef struct VXCFString VXCFString;
typedef struct VXCFNumber VXCFNumber;
typedef struct VXCFBoolean VXCFBoolean;
typedef struct VXCFArray VXCFArray;
typedef struct VXCFURL VXCFURL;
typedef struct VXCFUUID VXCFUUID;

typedef const VXCFString* CFStringRef;
typedef const VXCFNumber* CFNumberRef;
typedef const VXCFBoolean* CFBooleanRef;
typedef const VXCFArray* CFArrayRef;
typedef const VXCFURL* CFURLRef;
typedef const VXCFUUID* CFUUIDRef;
typedef CFTypeRef CFPropertyListRef;

typedef struct CFUUIDBytes {
    uint8_t byte[16];
} CFUUIDBytes;

enum {
    kCFTypeIDString = 1,
    kCFTypeIDNumber = 2,
    kCFTypeIDBoolean = 3,
    kCFTypeIDArray = 4,
    kCFTypeIDURL = 5,
    kCFTypeIDUUID = 6
};

/* Every object starts with this header. */
typedef struct VXCFClass {
    CFTypeID typeID;
    void (*finalize)(void* object); /* frees the object; runs in the module that made it */
} VXCFClass;

#define VXCF_IMMORTAL UINT32_MAX

typedef struct VXCFHeader {
    const VXCFClass* isa;
    uint32_t refCount; /* VXCF_IMMORTAL for constants */
} VXCFHeader;

struct VXCFString {
    VXCFHeader header;
    const char* bytes; /* UTF-8, NUL-terminated */
    size_t length;     /* in bytes, without the NUL */
};

struct VXCFNumber {
    VXCFHeader header;
    Boolean isFloat;
    int64_t integer;
    double real;
};

struct VXCFBoolean {
    VXCFHeader header;
    Boolean value;
};

struct VXCFArray {
    VXCFHeader header;
    CFIndex count;
    const CFTypeRef* values; /* each retained by the array */
};

struct VXCFURL {
    VXCFHeader header;
    CFStringRef path; /* a file-system path, retained */
};

struct VXCFUUID {
    VXCFHeader header;
    CFUUIDBytes bytes;
};

/* Retain and release are safe on NULL and do nothing on immortal constants. */
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object); /* 0 for NULL */
CFIndex CFGetRetainCount(CFTypeRef object);

/* Creation gives a +1 object, or NULL when memory runs out. */
CFStringRef CFStringCreateWithUTF8(const char* text);
CFStringRef CFStringCreateWithBytes(const char* bytes, size_t length);
const char* CFStringGetUTF8(CFStringRef string);
CFIndex CFStringGetLength(CFStringRef string); /* in bytes */
Boolean CFStringEqual(CFStringRef a, CFStringRef b);
/* Equality ignoring ASCII letter case, against a NUL-terminated text. */
Boolean CFStringEqualIgnoringCase(CFStringRef a, const char* b);

CFNumberRef CFNumberCreateSInt32(int32_t value);
CFNumberRef CFNumberCreateSInt64(int64_t value);
CFNumberRef CFNumberCreateFloat64(double value);
Boolean CFNumberIsFloatType(CFNumberRef number);
/* Converted values; the result is false when the conversion lost something. */
Boolean CFNumberGetSInt32(CFNumberRef number, int32_t* out);
Boolean CFNumberGetSInt64(CFNumberRef number, int64_t* out);
Boolean CFNumberGetFloat64(CFNumberRef number, double* out);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);

CFArrayRef CFArrayCreate(const CFTypeRef* values, CFIndex count);
CFIndex CFArrayGetCount(CFArrayRef array);
CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

CFURLRef CFURLCreateWithFileSystemPath(const char* path);
const char* CFURLGetFileSystemPath(CFURLRef url);

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFUUIDBytes bytes);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
Boolean CFUUIDBytesEqual(CFUUIDBytes a, CFUUIDBytes b);

/* The class of strings, for constant strings made at compile time (see vxcf::constantString). */
extern const VXCFClass kVXCFStringClass;

#ifdef __cplusplus
}  // extern "C"

#include <string>
#include <string_view>
#include <utility>

namespace vxcf {

// An immortal string object for a literal, usable in a constinit global.
constexpr VXCFString constantString(const char* text) {
    return VXCFString{{&kVXCFStringClass, VXCF_IMMORTAL}, text, std::char_traits<char>::length(text)};
}

inline std::string_view view(CFStringRef s) {
    return s ? std::string_view(s->bytes, s->length) : std::string_view();
}

// Owns one reference to an object.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a +1 reference.
    explicit Ref(T object) : object_(object) {}
    static Ref retain(T object) { return Ref(static_cast<T>(CFRetain(object))); }
    Ref(const Ref& other) : object_(static_cast<T>(CFRetain(other.object_))) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { CFRelease(object_); }
    T get() const { return object_; }
    // Gives up the reference to the caller.
    T release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T object_ = nullptr;
};

}  // namespace vxcf
#endif

#endif /* VX_PLATFORM_AUDIOSERVERPLUGIN_CFLITE_H */
