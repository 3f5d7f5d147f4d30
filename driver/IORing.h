// The loopback ring: 16384 frames of interleaved Float32 samples, addressed by sample time
// masked to the ring. Players mix into it, readers take frames out and leave silence behind.
// The channel count is fixed when the ring is made, so a ring never outlives its stride.
#pragma once

#include <array>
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
    IORing(IORing&& other) noexcept { *this = std::move(other); }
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
    static constexpr std::uint32_t kBlocks = 64;
    static constexpr std::uint32_t kBlockFrames = kFrames / kBlocks;

    IORing(float* samples, std::uint32_t channels) : samples_(samples), channels_(channels) {}
    // Calls f(ringFrameIndex, bufferFrameOffset, frameCount) for the at most two contiguous
    // spans of count frames from sample time t.
    template <class F>
    void forEachSpan(std::int64_t t, std::uint32_t count, F&& f) const;
    bool holdsSound(std::uint32_t block) const { return (mayHoldSound_ >> block) & 1; }
    // The memory of a block that holds sound, and of a frame in it.
    float* blockMemory(std::uint32_t block) const {
        return samples_ + static_cast<std::size_t>(slotOf_[block]) * kBlockFrames * channels_;
    }
    float* at(std::uint32_t ringFrame) const {
        return blockMemory(ringFrame / kBlockFrames) + static_cast<std::size_t>(ringFrame % kBlockFrames) * channels_;
    }
    // The block becomes silent and its slot free.
    void release(std::uint32_t block);
    // Calls f(block, frame, frameCount) for each block's part of frames [start, start + count)
    // of the ring, which do not wrap.
    template <class F>
    static void forEachBlock(std::uint32_t start, std::uint32_t count, F&& f);
    void clear(float* samples, std::uint32_t frames) const;
    // writeMix's and readInput's work on frames [start, start + count) of the ring (no wrap).
    void mixSpan(std::uint32_t start, float* in, std::uint32_t count);
    void silenceSpan(std::uint32_t start, std::uint32_t count);
    void readSpan(std::uint32_t start, float* out, std::uint32_t count, bool muted);

    float* samples_ = nullptr;
    std::uint32_t channels_ = 0;
    // A clear bit: every sample of that block is +0, and the block has no memory. Mixing into a
    // silent block gives it a slot of samples_ (made +0 first); reading or clearing a whole
    // block frees its slot. Free slots are reused last freed first, so the few blocks between
    // a player and a reader stay in the cache instead of the whole ring passing through it, and
    // no pass stores zeros that nobody reads.
    std::uint64_t mayHoldSound_ = 0;
    std::array<std::uint8_t, kBlocks> slotOf_{};  // of each block that holds sound
    std::array<std::uint8_t, kBlocks> freeSlots_ = allSlotsFree();
    std::uint32_t freeCount_ = kBlocks;  // freeSlots_[freeCount_ - 1] is taken next

    static constexpr std::array<std::uint8_t, kBlocks> allSlotsFree() {
        std::array<std::uint8_t, kBlocks> slots{};
        for (std::uint32_t i = 0; i < kBlocks; ++i) slots[i] = static_cast<std::uint8_t>(kBlocks - 1 - i);
        return slots;
    }
};

// A sample time as a ring position; times outside what a ring can address (or not a number)
// read as 0.
std::int64_t sampleTimeToFrame(double sampleTime);

}  // namespace vxdriver
