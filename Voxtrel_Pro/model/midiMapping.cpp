/*
 * Archives one mapping as two keyed objects, and turns a stage's archived data back into rows of
 * mappings. The row reader checks the outer list, then each row, then each item.
 */
#include "model/midiMapping.h"

#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"

void midiMapping::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(ccPacket, "ccPacket");
    // An unset parameter is written as an empty object, which keeps it distinct from parameter id
    // 0.
    coder.encodeObject(parameter ? fnd::Object(fnd::Value(*parameter)) : fnd::Object(), "parameter");
}

std::shared_ptr<fnd::Codable> midiMapping::decode(fnd::KeyedUnarchiver& coder) {
    auto mapping = std::make_shared<midiMapping>();
    mapping->ccPacket = coder.decodeObjectOfClass<MyMidiPacket>("ccPacket");
    mapping->parameter = records::unsigned32(coder.decodeObjectOfClasses({}, "parameter"));
    return mapping;
}

std::vector<std::vector<std::shared_ptr<midiMapping>>> midiMappingsFromData(const fnd::Data& data) {
    // Most stages have no mappings, stored as the same few bytes: those read as none at once.
    static const fnd::Data none = fnd::KeyedArchiver::archivedData(fnd::Object(fnd::Object::Array{})).value_or(fnd::Data{});
    if (data == none) return {};
    auto root = fnd::KeyedUnarchiver::unarchivedObjectOfClasses({fnd::classes::NSArray, midiMapping::kArchiveIdentity}, data);
    if (!root || !root->array()) return {};
    std::vector<std::vector<std::shared_ptr<midiMapping>>> mappings;
    for (const auto& row : *root->array()) {
        // One bad row or item discards everything, rows already read included, so callers never
        // get a partial list. An empty row is kept: [[a], [], [b]] gives three rows, and b stays
        // at index 2.
        if (!row.array()) return {};
        auto& out = mappings.emplace_back();
        for (const auto& item : *row.array()) {
            auto mapping = item.as<midiMapping>();
            if (!mapping) return {};
            out.push_back(std::move(mapping));
        }
    }
    return mappings;
}
