// The loopback ring: 16384 frames of interleaved Float32 samples, addressed by sample time
// masked to the ring. Players mix into it, readers take frames out and leave silence behind.
// The channel count is fixed when the ring is made, so a ring never outlives its stride.
#pragma once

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
        : samples_(std::exchange(other.samples_, nullptr)), channels_(std::exchange(other.channels_, 0)) {}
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
    IORing(float* samples, std::uint32_t channels) : samples_(samples), channels_(channels) {}
    float* frame(std::int64_t t) const { return samples_ + (static_cast<std::uint64_t>(t) & kMask) * channels_; }
    // Calls f(ringFrame, bufferFrameOffset, frameCount) for the at most two contiguous spans of
    // count frames from sample time t.
    template <class F>
    void forEachSpan(std::int64_t t, std::uint32_t count, F&& f) const;

    float* samples_ = nullptr;
    std::uint32_t channels_ = 0;
};

// A sample time as a ring position; times outside what a ring can address (or not a number)
// read as 0.
std::int64_t sampleTimeToFrame(double sampleTime);

}  // namespace vxdriver
