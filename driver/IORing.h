// The loopback ring: 16384 frames of interleaved Float32 samples, addressed by sample time
// masked to the ring. Players mix into it, readers take frames out and leave silence behind.
// The channel count is fixed when the ring is made, so a ring never outlives its stride.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace vxdriver {

class IORing {
public:
    static constexpr std::uint32_t kFrames = 16384;
    static constexpr std::uint32_t kHalf = kFrames / 2;
    static constexpr std::uint32_t kMask = kFrames - 1;

    IORing() = default;
    // A zero-filled ring; nothing when memory runs out. Control threads only.
    static std::optional<IORing> make(std::uint32_t channels);
    IORing(IORing&& other) noexcept
        : samples_(std::exchange(other.samples_, nullptr)),
          channels_(std::exchange(other.channels_, 0)),
          mayHoldSound_(std::exchange(other.mayHoldSound_, 0)) {}
    IORing& operator=(IORing&& other) noexcept;
    IORing(const IORing&) = delete;
    IORing& operator=(const IORing&) = delete;
    ~IORing();

    bool exists() const { return samples_ != nullptr; }
    std::uint32_t channels() const { return channels_; }

    // Adds the frames (unless muted) at sample time t and clears the frames half a ring ahead,
    // so audio nobody reads within half a ring is silent. The frames are left silent.
    void writeMix(float* frames, std::uint32_t count, std::int64_t t, bool muted);
    // Copies the frames at sample time t out (silence when muted) and clears them.
    void readInput(float* frames, std::uint32_t count, std::int64_t t, bool muted);

private:
    // The ring in 64 blocks, one bit each in mayHoldSound_.
    static constexpr std::uint32_t kBlockFrames = kFrames / 64;

    IORing(float* samples, std::uint32_t channels) : samples_(samples), channels_(channels) {}
    // Calls f(ringFrameIndex, bufferFrameOffset, frameCount) for the at most two contiguous
    // spans of count frames from sample time t.
    template <class F>
    void forEachSpan(std::int64_t t, std::uint32_t count, F&& f) const;
    float* at(std::uint32_t ringFrame) const { return samples_ + static_cast<std::size_t>(ringFrame) * channels_; }
    // The blocks that frames [start, start + count) of the ring touch, and those they cover
    // whole; count > 0 and the frames do not wrap.
    static std::uint64_t blocksTouched(std::uint32_t start, std::uint32_t count);
    static std::uint64_t blocksCovered(std::uint32_t start, std::uint32_t count);

    float* samples_ = nullptr;
    std::uint32_t channels_ = 0;
    // A clear bit: every sample of that block is +0. Only mixing sets bits; a pass that leaves
    // whole blocks silent clears theirs, so clearing frames known silent costs nothing.
    std::uint64_t mayHoldSound_ = 0;
};

// A sample time as a ring position; times outside what a ring can address (or not a number)
// read as 0.
std::int64_t sampleTimeToFrame(double sampleTime);

}  // namespace vxdriver
