/*
 * Encodes and checks the fixed-size messages of the engine link at fixed byte offsets. Both
 * encoders start from a zeroed array and share writeHeader(), so a field they do not set is 0. The
 * integer helpers put the low byte first whatever the host's byte order, and both checks compare
 * the size before reading a byte.
 */
#include "platform/mach/Messages.h"

#include <bit>
#include <cstring>

namespace mach {
namespace {

void writeUInt64(std::uint8_t* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t readUInt64(const std::uint8_t* at) {
    std::uint64_t value = 0;
    // Goes from the last byte to the first, so at[0] ends up lowest: 2 followed by seven zero
    // bytes reads as 2.
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// The header and descriptor both messages share; the ports themselves travel as descriptors.
template <std::size_t N>
void writeHeader(std::array<std::uint8_t, N>& m) {
    writeUInt32(&m[offset::bits], kComplexMessageBits);
    writeUInt32(&m[offset::size], static_cast<std::uint32_t>(N));
    writeUInt32(&m[offset::descriptorCount], 1);
    writeUInt32(&m[offset::descriptorType], kPortDescriptorDispositionAndType);
}

}  // namespace

std::uint32_t readUInt32(const std::uint8_t* at) {
    // The casts come before the shifts because a byte promotes to int, and 0x80 << 24 does not fit
    // in one.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void writeUInt32(std::uint8_t* at, std::uint32_t value) {
    // 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

PortMessageBytes encodePortMessage() {
    PortMessageBytes m{};
    writeHeader(m);
    return m;
}

bool isValidPortMessage(const std::uint8_t* bytes, std::size_t size) {
    return bytes && size == kPortMessageSize && readUInt32(bytes + offset::bits) == kComplexMessageBits &&
           readUInt32(bytes + offset::size) == kPortMessageSize && readUInt32(bytes + offset::descriptorCount) == 1 &&
           readUInt32(bytes + offset::descriptorType) == kPortDescriptorDispositionAndType;
}

PortMessageEchoBytes portMessageEcho(const std::uint8_t* message) {
    PortMessageEchoBytes echo{};
    // Copies without a size check: the caller must pass at least kPortMessageSize readable bytes.
    std::memcpy(echo.data(), message, kPortMessageSize);
    writeUInt32(&echo[offset::localPort], 0);
    writeUInt32(&echo[offset::trailerType], 0);
    writeUInt32(&echo[offset::trailerSize], 8);
    return echo;
}

StateMessageBytes encodeStateMessage(bool newRegion, bool running) {
    StateMessageBytes m{};
    writeHeader(m);
    writeUInt64(&m[offset::stateWord], 2);
    writeUInt64(&m[offset::stateRate], std::bit_cast<std::uint64_t>(44100.0));
    m[offset::newRegion] = newRegion ? 1 : 0;
    m[offset::running] = running ? 1 : 0;
    return m;
}

std::optional<StateMessage> decodeStateMessage(const std::uint8_t* bytes, std::size_t size) {
    // The rate and the descriptor fields are not compared, so a message differing just there is
    // still accepted.
    if (!bytes || size != kStateMessageSize || readUInt32(bytes + offset::bits) != kComplexMessageBits ||
        readUInt32(bytes + offset::size) != kStateMessageSize || readUInt64(bytes + offset::stateWord) != 2)
        return std::nullopt;
    return StateMessage{bytes[offset::newRegion] != 0, bytes[offset::running] != 0};
}

}  // namespace mach
