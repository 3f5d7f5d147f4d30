/*
 * Stores an audio-component description in a keyed archive as five separate numbers and rebuilds
 * it from them. Both directions must use the same key strings, since decode finds each number by
 * its key and not by its position.
 */
#include "model/componentForDescriptionData.h"

#include "model/RecordCoding.h"

void componentForDescriptionData::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodePropertyList(fnd::Value(manufacturer), "manufacturer");
    coder.encodePropertyList(fnd::Value(type), "type");
    coder.encodePropertyList(fnd::Value(subtype), "subtype");
    coder.encodePropertyList(fnd::Value(flags), "flags");
    coder.encodePropertyList(fnd::Value(flagsMask), "flagsmask");
}

std::shared_ptr<fnd::Codable> componentForDescriptionData::decode(fnd::KeyedUnarchiver& coder) {
    auto number = [&](std::string_view key) { return records::uint32Bits(coder.decodeObjectOfClasses({}, key)); };
    auto manufacturer = number("manufacturer");
    auto type = number("type");
    auto subtype = number("subtype");
    auto flagsMask = number("flagsmask");
    auto flags = number("flags");
    // Tests whether each number was read, not what it is: a stored flags value of 0 passes, while
    // one absent number rejects the whole record.
    if (!manufacturer || !type || !subtype || !flagsMask || !flags) return nullptr;
    auto d = std::make_shared<componentForDescriptionData>();
    d->manufacturer = *manufacturer;
    d->type = *type;
    d->subtype = *subtype;
    d->flagsMask = *flagsMask;
    d->flags = *flags;
    return d;
}
