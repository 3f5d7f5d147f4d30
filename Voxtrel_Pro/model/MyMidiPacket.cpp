/*
 * Turns a trigger message into two archive entries, its bytes as an array of plain integers and
 * its endpoint as text, and rebuilds the message from them.
 */
#include "model/MyMidiPacket.h"

#include "model/RecordCoding.h"

void MyMidiPacket::encodeWithCoder(fnd::KeyedArchiver& coder) {
    fnd::Array bytes;
    bytes.reserve(packet.size());
    for (std::uint8_t b : packet) bytes.emplace_back(static_cast<int>(b));
    coder.encodeObject(fnd::Value(std::move(bytes)), "packet");
    coder.encodeObject(endpoint, "endPoint");
}

std::shared_ptr<fnd::Codable> MyMidiPacket::decode(fnd::KeyedUnarchiver& coder) {
    std::vector<std::uint8_t> bytes;
    if (auto list = records::decodePlainValue(coder, "packet"); list && list->array()) {
        for (const auto& b : *list->array()) {
            auto v = b.exactUInt32();
            // One element that is no whole number from 0 to 255 discards the bytes already read:
            // 144, 60, 300 gives an empty packet, not 144, 60.
            if (!v || *v > 0xFF) {
                bytes.clear();
                break;
            }
            bytes.push_back(static_cast<std::uint8_t>(*v));
        }
    }
    return std::make_shared<MyMidiPacket>(std::move(bytes), coder.decodeString("endPoint").value_or(""));
}
