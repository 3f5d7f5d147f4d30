#include "driver/IORing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vxdriver {
namespace {

// The two inner loops, in blocks of 16 samples, built for the widest vector unit the machine
// has. Each touches its two buffers once.
using Block = float __attribute__((vector_size(64)));
#define VX_VECTOR_TARGETS __attribute__((target_clones("avx512f", "avx2", "default")))

// ring += in, and in is left silent.
VX_VECTOR_TARGETS void mixAndClear(float* __restrict ring, float* __restrict in, std::size_t samples) {
    std::size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        Block r, x;
        std::memcpy(&r, ring + i, sizeof r);
        std::memcpy(&x, in + i, sizeof x);
        r += x;
        std::memcpy(ring + i, &r, sizeof r);
        std::memset(in + i, 0, sizeof x);
    }
    for (; i < samples; ++i) {
        ring[i] += in[i];
        in[i] = 0.0f;
    }
}

// True when every sample is +0 (loads only: cheaper than storing zeros over zeros).
using Bits = std::uint32_t __attribute__((vector_size(64)));
VX_VECTOR_TARGETS bool isSilent(const float* samples, std::size_t count) {
    Bits any{};
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Bits b;
        std::memcpy(&b, samples + i, sizeof b);
        any |= b;
    }
    std::uint32_t rest = 0;
    for (; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        rest |= bits;
    }
    for (int k = 0; k < 16; ++k) rest |= any[k];
    return rest == 0;
}

// out = ring, and the ring is left silent.
VX_VECTOR_TARGETS void moveOut(float* __restrict out, float* __restrict ring, std::size_t samples) {
    std::size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        Block r;
        std::memcpy(&r, ring + i, sizeof r);
        std::memcpy(out + i, &r, sizeof r);
        std::memset(ring + i, 0, sizeof r);
    }
    for (; i < samples; ++i) {
        out[i] = ring[i];
        ring[i] = 0.0f;
    }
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

namespace {

// Bits first...last (last < 64); none when first > last.
std::uint64_t bitRange(std::uint32_t first, std::uint32_t last) {
    if (first > last) return 0;
    const std::uint64_t upToLast = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1;
    return upToLast & ~((std::uint64_t{1} << first) - 1);
}

}  // namespace

std::uint64_t IORing::blocksTouched(std::uint32_t start, std::uint32_t count) {
    return bitRange(start / kBlockFrames, (start + count - 1) / kBlockFrames);
}

std::uint64_t IORing::blocksCovered(std::uint32_t start, std::uint32_t count) {
    const std::uint32_t end = (start + count) / kBlockFrames;  // blocks ending by start + count
    return end == 0 ? 0 : bitRange((start + kBlockFrames - 1) / kBlockFrames, end - 1);
}

void IORing::writeMix(float* frames, std::uint32_t count, std::int64_t t, bool muted) {
    // Chunks of half a ring: the frames a chunk adds to and the frames it clears never overlap,
    // so this equals adding and clearing frame by frame.
    for (std::uint64_t done = 0; done < count; done += kHalf) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kHalf, count - done));
        const std::int64_t time = t + static_cast<std::int64_t>(done);
        float* in = frames + static_cast<std::size_t>(done) * channels_;
        if (muted) {
            std::memset(in, 0, static_cast<std::size_t>(n) * channels_ * sizeof(float));
        } else {
            forEachSpan(time, n, [&](std::uint32_t start, std::uint32_t offset, std::uint32_t span) {
                mixAndClear(at(start), in + static_cast<std::size_t>(offset) * channels_,
                            static_cast<std::size_t>(span) * channels_);
                mayHoldSound_ |= blocksTouched(start, span);
            });
        }
        // Usually a reader has already left these frames silent.
        forEachSpan(time + kHalf, n, [&](std::uint32_t start, std::uint32_t, std::uint32_t span) {
            if ((mayHoldSound_ & blocksTouched(start, span)) == 0) return;
            const std::size_t samples = static_cast<std::size_t>(span) * channels_;
            if (!isSilent(at(start), samples)) std::memset(at(start), 0, samples * sizeof(float));
            mayHoldSound_ &= ~blocksCovered(start, span);
        });
    }
}

void IORing::readInput(float* frames, std::uint32_t count, std::int64_t t, bool muted) {
    for (std::uint64_t done = 0; done < count; done += kFrames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFrames, count - done));
        float* out = frames + static_cast<std::size_t>(done) * channels_;
        forEachSpan(t + static_cast<std::int64_t>(done), n, [&](std::uint32_t start, std::uint32_t offset, std::uint32_t span) {
            const std::size_t samples = static_cast<std::size_t>(span) * channels_;
            float* to = out + static_cast<std::size_t>(offset) * channels_;
            if (muted) {
                std::memset(to, 0, samples * sizeof(float));
                std::memset(at(start), 0, samples * sizeof(float));
            } else {
                moveOut(to, at(start), samples);
            }
            mayHoldSound_ &= ~blocksCovered(start, span);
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
