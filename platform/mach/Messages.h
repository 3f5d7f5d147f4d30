// The two messages of the engine link, laid out byte for byte (little-endian) as the engine
// expects them: the 40-byte port message (engine to daemon, its port travelling as a descriptor)
// and the 72-byte state message (daemon to engine, the shared region travelling as a descriptor).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mach {

// Complex message; remote disposition copy-send (19), local disposition make-send (20).
constexpr std::uint32_t kComplexMessageBits = 0x80001413;
// Port descriptor: disposition copy-send (19) in bits 16..23, type port (0) in bits 24..31.
constexpr std::uint32_t kPortDescriptorDispositionAndType = 0x00130000;

constexpr std::size_t kPortMessageSize = 40;
constexpr std::size_t kPortMessageWithTrailerSize = 48;  // the message and the minimum trailer
constexpr std::size_t kStateMessageSize = 72;

using PortMessageBytes = std::array<std::uint8_t, kPortMessageSize>;
using PortMessageEchoBytes = std::array<std::uint8_t, kPortMessageWithTrailerSize>;
using StateMessageBytes = std::array<std::uint8_t, kStateMessageSize>;

// Field offsets shared by both messages.
namespace offset {
constexpr std::size_t bits = 0, size = 4, remotePort = 8, localPort = 12, voucher = 16, messageID = 20,
                      descriptorCount = 24, descriptorName = 28, descriptorPad = 32, descriptorType = 36;
constexpr std::size_t trailerType = 40, trailerSize = 44;
constexpr std::size_t stateWord = 40, stateRate = 48, stateZero64 = 56, stateZero32 = 64, newRegion = 68,
                      running = 69;
}  // namespace offset

PortMessageBytes encodePortMessage();
// True for exactly the 40 bytes of a port message: size field 40, the complex header bits,
// one descriptor of the port type.
bool isValidPortMessage(const std::uint8_t* bytes, std::size_t size);
// The answer to a port message: the message with its local port cleared and the trailer added.
PortMessageEchoBytes portMessageEcho(const std::uint8_t* message);

StateMessageBytes encodeStateMessage(bool newRegion, bool running);

struct StateMessage {
    bool newRegion = false;
    bool running = false;
};
std::optional<StateMessage> decodeStateMessage(const std::uint8_t* bytes, std::size_t size);

std::uint32_t readUInt32(const std::uint8_t* at);
void writeUInt32(std::uint8_t* at, std::uint32_t value);

}  // namespace mach
