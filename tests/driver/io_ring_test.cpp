// The IO ring against a plain model that mixes, hands out and clears frame by frame: every
// buffer and the whole ring stay bit for bit the same, whatever the positions, sizes and wraps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/IORing.h"

namespace {

using vxdriver::IORing;
constexpr std::uint32_t kChannels = 2;

class ModelRing {
public:
    ModelRing() : samples_(std::size_t{IORing::kFrames} * kChannels, 0.0f) {}
    void writeMix(std::vector<float>& in, std::int64_t t, bool muted) {
        for (std::size_t i = 0; i < in.size() / kChannels; ++i) {
            for (std::uint32_t c = 0; c < kChannels; ++c) {
                float& s = sample(t + static_cast<std::int64_t>(i), c);
                if (!muted) s += in[i * kChannels + c];
                in[i * kChannels + c] = 0.0f;
                sample(t + static_cast<std::int64_t>(i) + IORing::kHalf, c) = 0.0f;
            }
        }
    }
    void readInput(std::vector<float>& out, std::int64_t t, bool muted) {
        for (std::size_t i = 0; i < out.size() / kChannels; ++i) {
            for (std::uint32_t c = 0; c < kChannels; ++c) {
                float& s = sample(t + static_cast<std::int64_t>(i), c);
                out[i * kChannels + c] = muted ? 0.0f : s;
                s = 0.0f;
            }
        }
    }

private:
    float& sample(std::int64_t t, std::uint32_t channel) {
        return samples_[(static_cast<std::uint64_t>(t) & IORing::kMask) * kChannels + channel];
    }
    std::vector<float> samples_;
};

struct Op {
    bool write;
    std::int64_t t;
    std::uint32_t frames;
    bool muted = false;
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Samples that are never +0 (a few are -0, which a clear must still turn into +0).
std::vector<float> signal(std::uint32_t frames, std::mt19937& random) {
    std::vector<float> buffer(std::size_t{frames} * kChannels);
    std::uniform_int_distribution<int> pick(-64, 64);
    for (float& s : buffer) {
        const int v = pick(random);
        s = v == 0 ? -0.0f : static_cast<float>(v) / 8.0f;
    }
    return buffer;
}

}  // namespace

TEST(IORingTest, MatchesFrameByFrameMixingAtEveryPositionSizeAndWrap) {
    constexpr std::int64_t N = IORing::kFrames, H = IORing::kHalf, B = IORing::kFrames / 64;
    // Block edges, the ring's end, negative times, sizes of one frame up to more than a ring.
    std::vector<Op> ops = {
        {true, 0, 512},          {false, 0, 512},         {true, N - 100, 512},    {false, N - 100, 200},
        {false, N + 100, 312},   {true, B - 1, 2},        {true, B, B},            {false, B - 1, B + 2},
        {true, -256, 512},       {true, 7680, 512},       {false, -256, 512},      {true, H - 1, H + 1},
        {false, 3, 1},           {true, 5 * B + 7, H},    {false, 0, N},           {true, 17, N + 300},
        {false, 0, N + 1000},    {true, 100, 512, true},  {true, 100, 512},        {false, 100, 512, true},
        {false, 100, 512},       {true, N - 1, 1},        {true, H - 1, 1},        {false, N - 1, 1},
        {true, 3 * B, 4 * B},    {true, 3 * B + H, B},    {false, 3 * B, 4 * B},   {true, 1000, 0},
    };
    // Then a player and an engine a cycle apart, with now and then a frame out of step.
    std::mt19937 random(72);
    std::uniform_int_distribution<int> jitter(-3, 3), size(1, 1100), chance(0, 9);
    for (std::int64_t s = 0; s < 3 * N; s += 512) {
        const auto frames = chance(random) == 0 ? static_cast<std::uint32_t>(size(random)) : 512u;
        ops.push_back({false, s - 512 + jitter(random), frames, chance(random) == 0});
        ops.push_back({true, s + 512 + jitter(random), frames, chance(random) == 0});
    }

    auto ring = IORing::make(kChannels);
    ASSERT_TRUE(ring);
    ModelRing model;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        SCOPED_TRACE("op " + std::to_string(i) + (op.write ? ": write " : ": read ") + std::to_string(op.frames) +
                     " frames at " + std::to_string(op.t) + (op.muted ? ", muted" : ""));
        std::vector<float> ours = op.write ? signal(op.frames, random) : std::vector<float>(op.frames * kChannels, 9.0f);
        std::vector<float> theirs = ours;
        if (op.write) {
            ring->writeMix(ours.data(), op.frames, op.t, op.muted);
            model.writeMix(theirs, op.t, op.muted);
        } else {
            ring->readInput(ours.data(), op.frames, op.t, op.muted);
            model.readInput(theirs, op.t, op.muted);
        }
        ASSERT_TRUE(sameBits(ours, theirs));
    }
    std::vector<float> ours(std::size_t{IORing::kFrames} * kChannels), theirs(ours.size());
    ring->readInput(ours.data(), IORing::kFrames, 0, false);
    model.readInput(theirs, 0, false);
    EXPECT_TRUE(sameBits(ours, theirs)) << "the whole ring at the end";
}

// StopIO and a change of channels move rings about: a ring moved while some of its blocks hold
// sound (and others were handed out and are silent) keeps what every reader sees.
TEST(IORingTest, MovedRingKeepsItsSoundAndSilence) {
    constexpr std::int64_t B = IORing::kFrames / 64;
    std::mt19937 random(5);
    auto source = IORing::make(kChannels);
    ASSERT_TRUE(source);
    ModelRing model;
    // Blocks 0-3 hold sound; block 1 was read whole (its memory goes to the next block mixed),
    // block 2 in part.
    std::vector<float> ours = signal(4 * B, random), theirs = ours, out(std::size_t(B) * kChannels);
    source->writeMix(ours.data(), 4 * B, 0, false);
    model.writeMix(theirs, 0, false);
    source->readInput(out.data(), B, B, false);
    model.readInput(out, B, false);
    out.resize(std::size_t(B / 2) * kChannels);
    source->readInput(out.data(), B / 2, 2 * B + 7, false);
    model.readInput(out, 2 * B + 7, false);

    IORing moved(std::move(*source));
    IORing assigned;
    assigned = std::move(moved);
    ours = signal(B, random);
    theirs = ours;
    assigned.writeMix(ours.data(), B, 5 * B, false);
    model.writeMix(theirs, 5 * B, false);
    std::vector<float> whole(std::size_t{IORing::kFrames} * kChannels), expected(whole.size());
    assigned.readInput(whole.data(), IORing::kFrames, 0, false);
    model.readInput(expected, 0, false);
    EXPECT_TRUE(sameBits(whole, expected));
}
