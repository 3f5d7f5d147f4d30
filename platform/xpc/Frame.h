// The wire format of a connection: each call is one frame on a stream socket.
//
//   u32 length (big-endian; counts everything after it) · u8 kind · [u64 request id] · payload
//
// Request ids (big-endian) follow the kinds getPreset (which has nothing else) and
// getPresetReply (whose payload is the preset).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace xpc::wire {

enum class Kind : std::uint8_t { sendData = 1, setPreset = 2, getPreset = 3, getPresetReply = 4 };

inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::size_t kRequestIdBytes = 8;
inline constexpr std::size_t kMaxHeaderBytes = kLengthBytes + 1 + kRequestIdBytes;

// A frame on its way out: its header and payload are written back to back.
struct OutgoingFrame {
    std::array<std::uint8_t, kMaxHeaderBytes> header{};
    std::size_t headerSize = 0;
    fnd::Data payload;
    std::size_t written = 0;         // bytes of header + payload already on the socket
    std::uint64_t requestId = 0;     // a getPreset request waiting for its reply, else 0
    std::uint64_t channel = 0;       // when set, the frame may go out on this channel only
    std::size_t size() const { return headerSize + payload.size(); }
    // What the length field counts.
    std::size_t bodySize() const { return size() - kLengthBytes; }
};

OutgoingFrame makeFrame(Kind kind, std::uint64_t requestId, fnd::Data payload);

struct IncomingFrame {
    Kind kind = Kind::sendData;
    std::uint64_t requestId = 0;
    fnd::Data payload;
};

// Cuts a byte stream into frames. A frame longer than the limit, of an unknown kind or with a
// malformed request id is skipped and reported; the frames after it are read normally.
class FrameParser {
public:
    using FrameHandler = std::function<void(IncomingFrame)>;
    using DropHandler = std::function<void(const std::string& reason)>;

    FrameParser(std::size_t maxFrameBytes, FrameHandler onFrame, DropHandler onDrop);
    void consume(const std::uint8_t* bytes, std::size_t count);

private:
    enum class State { length, kind, requestId, payload, skip };
    void beginFrame();
    void frameHeaderRead();
    void finishFrame();
    void drop(const std::string& reason, std::size_t skipBytes);

    std::size_t maxFrameBytes_;
    FrameHandler onFrame_;
    DropHandler onDrop_;
    State state_ = State::length;
    std::array<std::uint8_t, kRequestIdBytes> scratch_{};
    std::size_t scratchFill_ = 0;
    std::size_t bodyLeft_ = 0;  // bytes of the current frame not yet consumed
    IncomingFrame frame_;
};

}  // namespace xpc::wire
