#include "driver/IORing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vxdriver {
namespace {

// The inner loops, one pass over each buffer, built for each vector unit (plain loops over
// restrict pointers, which the compiler vectorises at the clone's own width: a generic vector
// wider than the unit would go through the stack).
#define VX_VECTOR_TARGETS __attribute__((target_clones("avx512f", "avx2", "default")))

// ring += in, and in is left silent.
VX_VECTOR_TARGETS void mixAndClear(float* __restrict ring, float* __restrict in, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        ring[i] += in[i];
        in[i] = 0.0f;
    }
}

// ring = +0 + in without reading the ring (what mixAndClear gives over silence, -0 and all), and
// in is left silent.
VX_VECTOR_TARGETS void placeAndClear(float* __restrict ring, float* __restrict in, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        ring[i] = 0.0f + in[i];
        in[i] = 0.0f;
    }
}

// out = ring, and the ring is left silent.
VX_VECTOR_TARGETS void moveOut(float* __restrict out, float* __restrict ring, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = ring[i];
        ring[i] = 0.0f;
    }
}

// True when every sample is +0 (loads only: cheaper than storing zeros over zeros).
VX_VECTOR_TARGETS bool isSilent(const float* samples, std::size_t count) {
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= std::bit_cast<std::uint32_t>(samples[i]);
    return any == 0;
}

}  // namespace

std::optional<IORing> IORing::make(std::uint32_t channels) {
    if (channels == 0) return std::nullopt;
    // Cache-line aligned, so that the vector loops never split a line on the ring's side.
    const std::size_t bytes = static_cast<std::size_t>(kFrames) * channels * sizeof(float);
    auto* samples = static_cast<float*>(std::aligned_alloc(64, bytes));
    if (!samples) return std::nullopt;
    std::memset(samples, 0, bytes);
    return IORing(samples, channels);
}

IORing& IORing::operator=(IORing&& other) noexcept {
    if (this != &other) {
        std::free(samples_);
        samples_ = std::exchange(other.samples_, nullptr);
        channels_ = std::exchange(other.channels_, 0);
        mayHoldSound_ = std::exchange(other.mayHoldSound_, 0);
        slotOf_ = other.slotOf_;
        freeSlots_ = std::exchange(other.freeSlots_, allSlotsFree());
        freeCount_ = std::exchange(other.freeCount_, kBlocks);
    }
    return *this;
}

IORing::~IORing() { std::free(samples_); }

template <class F>
void IORing::forEachSpan(std::int64_t t, std::uint32_t count, F&& f) const {
    const auto start = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) & kMask);
    const std::uint32_t first = std::min(count, kFrames - start);
    f(start, 0u, first);
    if (first < count) f(0u, first, count - first);
}

template <class F>
void IORing::forEachBlock(std::uint32_t start, std::uint32_t count, F&& f) {
    const std::uint32_t end = start + count;
    for (std::uint32_t frame = start; frame < end;) {
        const std::uint32_t block = frame / kBlockFrames;
        const std::uint32_t upTo = std::min(end, (block + 1) * kBlockFrames);
        f(block, frame, upTo - frame);
        frame = upTo;
    }
}

void IORing::clear(float* samples, std::uint32_t frames) const {
    std::memset(samples, 0, static_cast<std::size_t>(frames) * channels_ * sizeof(float));
}

void IORing::release(std::uint32_t block) {
    mayHoldSound_ &= ~(std::uint64_t{1} << block);
    freeSlots_[freeCount_++] = slotOf_[block];
}

void IORing::mixSpan(std::uint32_t start, float* in, std::uint32_t count) {
    forEachBlock(start, count, [&](std::uint32_t block, std::uint32_t frame, std::uint32_t n) {
        float* from = in + static_cast<std::size_t>(frame - start) * channels_;
        const std::size_t samples = static_cast<std::size_t>(n) * channels_;
        if (holdsSound(block)) {
            mixAndClear(at(frame), from, samples);
            return;
        }
        // A silent block takes the slot freed last (most likely still in the cache): its frames
        // outside the span are made +0, those inside take the input as if added to +0.
        slotOf_[block] = freeSlots_[--freeCount_];
        mayHoldSound_ |= std::uint64_t{1} << block;
        float* memory = blockMemory(block);
        const std::uint32_t offset = frame % kBlockFrames;
        clear(memory, offset);
        placeAndClear(memory + static_cast<std::size_t>(offset) * channels_, from, samples);
        clear(memory + static_cast<std::size_t>(offset + n) * channels_, kBlockFrames - offset - n);
    });
}

void IORing::silenceSpan(std::uint32_t start, std::uint32_t count) {
    forEachBlock(start, count, [&](std::uint32_t block, std::uint32_t frame, std::uint32_t n) {
        if (!holdsSound(block)) return;
        if (n == kBlockFrames) {
            release(block);
            return;
        }
        // Usually a reader has already left these frames silent.
        if (!isSilent(at(frame), static_cast<std::size_t>(n) * channels_)) clear(at(frame), n);
    });
}

void IORing::readSpan(std::uint32_t start, float* out, std::uint32_t count, bool muted) {
    forEachBlock(start, count, [&](std::uint32_t block, std::uint32_t frame, std::uint32_t n) {
        float* to = out + static_cast<std::size_t>(frame - start) * channels_;
        const std::size_t samples = static_cast<std::size_t>(n) * channels_;
        if (!holdsSound(block)) {
            clear(to, n);
        } else if (n == kBlockFrames) {
            if (muted) clear(to, n);
            else std::memcpy(to, at(frame), samples * sizeof(float));
            release(block);
        } else if (muted) {
            clear(to, n);
            clear(at(frame), n);
        } else {
            moveOut(to, at(frame), samples);
        }
    });
}

void IORing::writeMix(float* frames, std::uint32_t count, std::int64_t t, bool muted) {
    // Chunks of half a ring: the frames a chunk adds to and the frames it clears never overlap,
    // so this equals adding and clearing frame by frame.
    for (std::uint64_t done = 0; done < count; done += kHalf) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kHalf, count - done));
        const std::int64_t time = t + static_cast<std::int64_t>(done);
        float* in = frames + static_cast<std::size_t>(done) * channels_;
        if (muted) {
            clear(in, n);
        } else {
            forEachSpan(time, n, [&](std::uint32_t start, std::uint32_t offset, std::uint32_t span) {
                mixSpan(start, in + static_cast<std::size_t>(offset) * channels_, span);
            });
        }
        forEachSpan(time + kHalf, n, [&](std::uint32_t start, std::uint32_t, std::uint32_t span) { silenceSpan(start, span); });
    }
}

void IORing::readInput(float* frames, std::uint32_t count, std::int64_t t, bool muted) {
    for (std::uint64_t done = 0; done < count; done += kFrames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFrames, count - done));
        float* out = frames + static_cast<std::size_t>(done) * channels_;
        forEachSpan(t + static_cast<std::int64_t>(done), n, [&](std::uint32_t start, std::uint32_t offset, std::uint32_t span) {
            readSpan(start, out + static_cast<std::size_t>(offset) * channels_, span, muted);
        });
    }
}

std::int64_t sampleTimeToFrame(double sampleTime) {
    // Converting a double outside the int64 range is undefined; real sample times are far inside.
    constexpr double kLimit = 4.0e18;
    if (!(sampleTime > -kLimit && sampleTime < kLimit)) return 0;
    return static_cast<std::int64_t>(std::floor(sampleTime));
}

}  // namespace vxdriver
