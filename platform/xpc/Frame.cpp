/*
 * Builds the headers of outgoing frames and turns received bytes back into frames. FrameParser is
 * a state machine fed by consume in pieces of any size: the length comes first, then the kind,
 * then a request id where the kind has one, then the payload. beginFrame and frameHeaderRead check
 * the announced sizes before anything is stored, and a refused frame goes through drop, which
 * skips its remaining bytes. All progress lives in the parser's members, so the pieces of one
 * stream must arrive in order and one call at a time.
 */
#include "platform/xpc/Frame.h"

#include <algorithm>
#include <utility>

namespace xpc::wire {

namespace {

void putBigEndian(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
    // The highest byte goes first: 258 in 4 bytes becomes 0, 0, 1, 2.
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::uint64_t getBigEndian(const std::uint8_t* in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | in[i];
    return value;
}

bool hasRequestId(Kind kind) { return kind == Kind::getPreset || kind == Kind::getPresetReply; }

}  // namespace

// The length is written last because bodySize depends on headerSize. A sendData frame with 10
// payload bytes has a 5-byte header and length 11; a getPreset frame with no payload has a 13-byte
// header and length 9.
OutgoingFrame makeFrame(Kind kind, std::uint64_t requestId, fnd::Data payload) {
    OutgoingFrame frame;
    frame.payload = std::move(payload);
    std::size_t at = kLengthBytes;
    frame.header[at++] = static_cast<std::uint8_t>(kind);
    if (hasRequestId(kind)) {
        putBigEndian(&frame.header[at], requestId, kRequestIdBytes);
        at += kRequestIdBytes;
    }
    frame.headerSize = at;
    // Frames over 4 GiB never get this far: the connection's size limit is far below it.
    putBigEndian(frame.header.data(), frame.bodySize(), kLengthBytes);
    // Only a request waits for an answer; a reply carries its id in the header and leaves this
    // field 0.
    if (kind == Kind::getPreset) frame.requestId = requestId;
    return frame;
}

FrameParser::FrameParser(std::size_t maxFrameBytes, FrameHandler onFrame, DropHandler onDrop)
    : maxFrameBytes_(maxFrameBytes), onFrame_(std::move(onFrame)), onDrop_(std::move(onDrop)) {}

void FrameParser::consume(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        switch (state_) {
        case State::length:
        case State::requestId: {
            const std::size_t want = state_ == State::length ? kLengthBytes : kRequestIdBytes;
            const std::size_t n = std::min(count, want - scratchFill_);
            std::copy_n(bytes, n, scratch_.begin() + static_cast<std::ptrdiff_t>(scratchFill_));
            scratchFill_ += n;
            bytes += n;
            count -= n;
            // Too few bytes means the input is used up, so the loop ends here and scratch_ keeps
            // the part until the next call.
            if (scratchFill_ < want) break;
            scratchFill_ = 0;
            if (state_ == State::length) {
                bodyLeft_ = getBigEndian(scratch_.data(), kLengthBytes);
                beginFrame();
            } else {
                frame_.requestId = getBigEndian(scratch_.data(), kRequestIdBytes);
                // Cannot wrap below zero: frameHeaderRead enters this state only with at least 8
                // bytes left.
                bodyLeft_ -= kRequestIdBytes;
                // A frame without payload must finish now, since the payload state would hold it
                // back until another byte arrived.
                if (bodyLeft_ == 0) {
                    finishFrame();
                } else {
                    state_ = State::payload;
                }
            }
            break;
        }
        case State::kind:
            frame_.kind = static_cast<Kind>(*bytes);
            ++bytes;
            --count;
            --bodyLeft_;
            frameHeaderRead();
            break;
        case State::payload: {
            const std::size_t n = std::min(count, bodyLeft_);
            frame_.payload.insert(frame_.payload.end(), bytes, bytes + n);
            bytes += n;
            count -= n;
            bodyLeft_ -= n;
            if (bodyLeft_ == 0) finishFrame();
            break;
        }
        case State::skip: {
            const std::size_t n = std::min(count, bodyLeft_);
            bytes += n;
            count -= n;
            bodyLeft_ -= n;
            if (bodyLeft_ == 0) state_ = State::length;
            break;
        }
        }
    }
}

void FrameParser::beginFrame() {
    if (bodyLeft_ == 0) return drop("an empty frame", 0);
    // The limit covers the kind and request id too: with a limit of 100, sendData can carry 99
    // payload bytes and a reply 91.
    if (bodyLeft_ > maxFrameBytes_) {
        return drop("a frame of " + std::to_string(bodyLeft_) + " bytes, over the limit of " +
                        std::to_string(maxFrameBytes_),
                    bodyLeft_);
    }
    frame_ = IncomingFrame{};
    state_ = State::kind;
}

void FrameParser::frameHeaderRead() {
    switch (frame_.kind) {
    case Kind::sendData:
    case Kind::setPreset:
        if (bodyLeft_ == 0) return finishFrame();
        frame_.payload.reserve(bodyLeft_);
        state_ = State::payload;
        return;
    case Kind::getPreset:
        if (bodyLeft_ != kRequestIdBytes) return drop("a preset request with a malformed id", bodyLeft_);
        state_ = State::requestId;
        return;
    case Kind::getPresetReply:
        if (bodyLeft_ < kRequestIdBytes) return drop("a preset reply without a request id", bodyLeft_);
        frame_.payload.reserve(bodyLeft_ - kRequestIdBytes);
        state_ = State::requestId;
        return;
    }
    drop("a frame of unknown kind " + std::to_string(static_cast<unsigned>(frame_.kind)), bodyLeft_);
}

void FrameParser::finishFrame() {
    // Set before the handler runs, so the parser already stands at the next frame's length.
    state_ = State::length;
    onFrame_(std::exchange(frame_, IncomingFrame{}));
}

void FrameParser::drop(const std::string& reason, std::size_t skipBytes) {
    onDrop_(reason);
    frame_ = IncomingFrame{};
    bodyLeft_ = skipBytes;
    state_ = skipBytes > 0 ? State::skip : State::length;
}

}  // namespace xpc::wire
