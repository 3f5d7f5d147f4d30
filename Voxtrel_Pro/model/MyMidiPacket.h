// One MIDI trigger message as the application recognises it: its bytes and the display name
// of the source that sent it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

class MyMidiPacket final : public fnd::Codable {
public:
    static constexpr std::string_view kArchiveIdentity = "MyMidiPacket";

    MyMidiPacket(std::vector<std::uint8_t> packet, std::string endpoint)
        : packet(std::move(packet)), endpoint(std::move(endpoint)) {}

    std::vector<std::uint8_t> packet;  // status, data 1, data 2 as the MIDI input stores them
    std::string endpoint;              // archived under "endPoint"

    // Same bytes in the same order and the same endpoint text.
    friend bool operator==(const MyMidiPacket& a, const MyMidiPacket& b) {
        return a.packet == b.packet && a.endpoint == b.endpoint;
    }

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // Never fails: bytes that are no list of bytes read as none, a non-text endpoint as "".
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);
};
