// The engine link's wire formats, byte for byte, and the checks on a received port message.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/mach/HostTime.h"
#include "platform/mach/Messages.h"

namespace {

using mach::readUInt32;

TEST(EngineLinkMessages, PortMessageIsFortyLittleEndianBytes) {
    const mach::PortMessageBytes m = mach::encodePortMessage();
    // Read as 32-bit words, the first four bytes give 0x80001413 and the next word is the length,
    // 40. The descriptor count, 1, sits at byte 24, and the 12-byte descriptor fills bytes 28 to
    // 39 with its type 0x13 at byte 38.
    const std::uint8_t expected[40] = {0x13, 0x14, 0x00, 0x80, 40, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,    0,    0,    0,    1,  0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x13, 0};
    EXPECT_EQ(0, std::memcmp(m.data(), expected, sizeof expected));
    EXPECT_TRUE(mach::isValidPortMessage(m.data(), m.size()));
}

TEST(EngineLinkMessages, EchoClearsTheLocalPortAndAddsTheTrailer) {
    mach::PortMessageBytes m = mach::encodePortMessage();
    // A fresh message may already hold zero here, so a value of 77 is written to make the clearing
    // visible.
    mach::writeUInt32(&m[mach::offset::localPort], 77);
    const mach::PortMessageEchoBytes echo = mach::portMessageEcho(m.data());
    EXPECT_EQ(0u, readUInt32(&echo[mach::offset::localPort]));
    EXPECT_EQ(0u, readUInt32(&echo[40]));
    EXPECT_EQ(8u, readUInt32(&echo[44]));
    EXPECT_EQ(0, std::memcmp(echo.data(), m.data(), mach::offset::localPort));
}

TEST(EngineLinkMessages, StateMessageLayout) {
    // All four combinations run, so two flags written to each other's place would show up.
    for (bool newRegion : {false, true}) {
        for (bool running : {false, true}) {
            const mach::StateMessageBytes m = mach::encodeStateMessage(newRegion, running);
            EXPECT_EQ(0x80001413u, readUInt32(&m[0]));
            EXPECT_EQ(72u, readUInt32(&m[4]));
            for (std::size_t at : {8, 12, 16, 20, 28, 32}) EXPECT_EQ(0u, readUInt32(&m[at])) << at;
            EXPECT_EQ(1u, readUInt32(&m[24]));
            EXPECT_EQ(0x00130000u, readUInt32(&m[36]));
            EXPECT_EQ(2u, readUInt32(&m[40]));
            EXPECT_EQ(0u, readUInt32(&m[44]));
            std::uint64_t rate;
            std::memcpy(&rate, &m[48], 8);
            // The rate is compared by its bits, which demands the exact double in the message and
            // not merely a close value.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(44100.0), rate);
            for (std::size_t at = 56; at < 68; ++at) EXPECT_EQ(0, m[at]) << at;
            // The two flags take one byte each, and two zero bytes after them fill the message up
            // to its 72 bytes.
            EXPECT_EQ(newRegion ? 1 : 0, m[68]);
            EXPECT_EQ(running ? 1 : 0, m[69]);
            EXPECT_EQ(0, m[70]);
            EXPECT_EQ(0, m[71]);
            auto decoded = mach::decodeStateMessage(m.data(), m.size());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(newRegion, decoded->newRegion);
            EXPECT_EQ(running, decoded->running);
        }
    }
}

TEST(EngineLinkMessages, MalformedPortMessagesAreRejected) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t field;
        std::uint32_t value;
    };
    // Each case starts from a valid message and breaks one thing. The "short" and "long" rows
    // write back the value already there, so only their length is wrong. The last row changes the
    // descriptor's final byte from 0 to 1.
    const Case cases[] = {
        {"short", 39, 0, 0x80001413},
        {"long", 41, 0, 0x80001413},
        {"not complex", 40, mach::offset::bits, 0x00001413},
        {"size field", 40, mach::offset::size, 48},
        {"no descriptor", 40, mach::offset::descriptorCount, 0},
        {"two descriptors", 40, mach::offset::descriptorCount, 2},
        {"not a port descriptor", 40, mach::offset::descriptorType, 0x01130000},
    };
    for (const Case& c : cases) {
        // The buffer is larger than the 40-byte message so that the 41-byte case stays inside it.
        std::uint8_t bytes[48] = {};
        const mach::PortMessageBytes m = mach::encodePortMessage();
        std::memcpy(bytes, m.data(), m.size());
        mach::writeUInt32(bytes + c.field, c.value);
        EXPECT_FALSE(mach::isValidPortMessage(bytes, c.size)) << c.what;
    }
    // The length is right here, so the null pointer itself has to be refused before anything is
    // read.
    EXPECT_FALSE(mach::isValidPortMessage(nullptr, 40));
}

TEST(HostTime, FakeClockStandsInWhileItLives) {
    const std::uint64_t before = mach::absoluteTime();
    {
        mach::FakeHostClock clock(5);
        EXPECT_EQ(5u, mach::absoluteTime());
        clock.advance(10);
        EXPECT_EQ(15u, mach::absoluteTime());
    }
    // Leaving the block destroys the fake clock and brings the real one back. Its reading cannot
    // be lower than the one taken before the block.
    EXPECT_GE(mach::absoluteTime(), before);
    // A ratio of 1 to 1 means that absolute time counts nanoseconds and needs no scaling.
    EXPECT_EQ(1u, mach::timebase().numer);
    EXPECT_EQ(1u, mach::timebase().denom);
}

}  // namespace
