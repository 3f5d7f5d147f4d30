#include "model/midiMapping.h"

#include "model/RecordCoding.h"

void midiMapping::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(ccPacket, "ccPacket");
    coder.encodeObject(parameter ? fnd::Object(fnd::Value(*parameter)) : fnd::Object(), "parameter");
}

std::shared_ptr<fnd::Codable> midiMapping::decode(fnd::KeyedUnarchiver& coder) {
    auto mapping = std::make_shared<midiMapping>();
    mapping->ccPacket = coder.decodeObjectOfClass<MyMidiPacket>("ccPacket");
    mapping->parameter = records::unsigned32(coder.decodeObjectOfClasses({}, "parameter"));
    return mapping;
}
