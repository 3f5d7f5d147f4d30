/*
 * Converts property-list values to plug-in objects and back by switching on the kind or type id.
 * Arrays are handled by recursion, so nested ones work at any depth. Both directions are all or
 * nothing: one element that cannot be converted makes the whole result empty.
 */
#include "platform/audioserverplugin/PropertyListBridge.h"

#include <vector>

namespace asp {

vxcf::Ref<CFTypeRef> makeObject(const fnd::Value& value) {
    using Kind = fnd::Value::Kind;
    switch (value.kind()) {
        case Kind::Boolean: return vxcf::Ref<CFTypeRef>(*value.boolean() ? kCFBooleanTrue : kCFBooleanFalse);
        case Kind::Integer: return vxcf::Ref<CFTypeRef>(CFNumberCreateSInt64(value.integer()->value));
        case Kind::Real: return vxcf::Ref<CFTypeRef>(CFNumberCreateFloat64(*value.real()));
        case Kind::String: {
            const std::string& s = *value.string();
            return vxcf::Ref<CFTypeRef>(CFStringCreateWithBytes(s.data(), s.size()));
        }
        case Kind::Array: {
            // Two lists are needed: items owns the new references and keeps each element alive
            // until CFArrayCreate has run, while raw holds the bare pointers that call takes.
            std::vector<vxcf::Ref<CFTypeRef>> items;
            std::vector<CFTypeRef> raw;
            for (const fnd::Value& item : *value.array()) {
                items.push_back(makeObject(item));
                // Dropping just this element would shift the later ones, so an array of 1, a
                // dictionary and 2 gives no object at all.
                if (!items.back()) return {};
                raw.push_back(items.back().get());
            }
            return vxcf::Ref<CFTypeRef>(CFArrayCreate(raw.data(), static_cast<CFIndex>(raw.size())));
        }
        default: return {};
    }
}

std::optional<fnd::Value> valueOf(CFTypeRef object) {
    switch (CFGetTypeID(object)) {
        case kCFTypeIDBoolean: return fnd::Value(CFBooleanGetValue(static_cast<CFBooleanRef>(object)) != 0);
        case kCFTypeIDNumber: {
            auto number = static_cast<CFNumberRef>(object);
            // Floating numbers are read apart from integers, so 0.5 is not cut to 0 and a stored
            // 2.0 comes back as a double.
            if (CFNumberIsFloatType(number)) {
                double d = 0;
                CFNumberGetFloat64(number, &d);
                return fnd::Value(d);
            }
            int64_t i = 0;
            CFNumberGetSInt64(number, &i);
            return fnd::Value(static_cast<long long>(i));
        }
        case kCFTypeIDString: return fnd::Value(std::string(vxcf::view(static_cast<CFStringRef>(object))));
        case kCFTypeIDArray: {
            fnd::Array items;
            auto array = static_cast<CFArrayRef>(object);
            for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
                auto item = valueOf(CFArrayGetValueAtIndex(array, i));
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return fnd::Value(std::move(items));
        }
        default: return std::nullopt;
    }
}

}  // namespace asp
