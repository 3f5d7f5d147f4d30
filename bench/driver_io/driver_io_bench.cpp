// Drives the hosted plug-in's IO path as the daemon does, one player writing and the engine
// reading, at 48 kHz, stereo, 512-frame buffers:
//  - throughput of the ring (WriteMix + ReadInput per cycle) against memcpy of the same bytes,
//    and against an ideal loopback (copy in, copy out, clear);
//  - the 50th/99th percentile and worst time of single IO calls, also while run/stop messages
//    go to an engine that never answers.
// The last line is "ratio: X": time per frame through the ring over memcpy's for the same bytes,
// the median of five runs (each the best of its passes); the runs' spread is printed before it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/audioserverplugin/PlugInHost.h"
#include "platform/mach/EngineLinkPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr Float64 kRate = 48000.0;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kFrames = 512;
constexpr int kCyclesPerPass = 20000;  // about 213 s of audio per pass
constexpr int kPasses = 7;
constexpr int kRuns = 5;
constexpr UInt32 kRead = kAudioServerPlugInIOOperationReadInput;
constexpr UInt32 kWrite = kAudioServerPlugInIOOperationWriteMix;

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "driver_io_bench: %s\n", why.c_str());
    std::exit(1);
}

void clobber(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// Call times in 10 ns buckets up to 1 ms, and the worst exactly.
class Histogram {
public:
    void add(double ns) {
        const auto bucket = static_cast<std::size_t>(ns / 10.0);
        ++buckets_[std::min(bucket, buckets_.size() - 1)];
        ++count_;
        worst_ = std::max(worst_, ns);
    }
    double percentile(double q) const {
        const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count_));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < buckets_.size(); ++i)
            if ((seen += buckets_[i]) > rank) return 10.0 * static_cast<double>(i + 1);
        return worst_;
    }
    double worst() const { return worst_; }
    std::uint64_t count() const { return count_; }

private:
    std::vector<std::uint64_t> buckets_ = std::vector<std::uint64_t>(100'000, 0);
    std::uint64_t count_ = 0;
    double worst_ = 0;
};

class Bench {
public:
    Bench() {
        char pattern[] = "/tmp/vx-bench-XXXXXX";
        if (!::mkdtemp(pattern)) fail("no temporary folder");
        folder_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);  // where the plug-in registers its engine link
        std::string error;
        host_ = asp::PlugInHost::loadBundle(VX_DRIVER_BUNDLE, {}, &error);
        if (!host_) fail(error);
        if (host_->initialize() != kAudioHardwareNoError) fail("Initialize failed");
        if (host_->set(3, address(kAudioDevicePropertyNominalSampleRate), kRate) != kAudioHardwareNoError ||
            !host_->waitForConfigurationChanges(1, 10.0))
            fail("the rate did not change to 48 kHz");
        if (host_->addClient(3, 1, "com.quillmere.Voxtrel-Engine", engine_) != kAudioHardwareNoError ||
            host_->addClient(3, 2, "com.example.player", player_) != kAudioHardwareNoError ||
            host_->startIO(engine_, true, false) != kAudioHardwareNoError ||
            host_->startIO(player_, false, true) != kAudioHardwareNoError)
            fail("IO did not start");
        in_.assign(kFrames * kChannels, 0.0f);
        out_.assign(kFrames * kChannels, 0.25f);
    }
    ~Bench() {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    OSStatus doIO(UInt32 client, UInt32 operation, Float64 s, float* buffer) {
        info_.mInputTime.mSampleTime = s - kFrames;
        info_.mOutputTime.mSampleTime = s + kFrames;
        return host_->calls().DoIOOperation(host_->driver(), 3, operation == kRead ? 4 : 8, client, operation, kFrames,
                                            &info_, buffer, nullptr);
    }

    // Seconds for one pass of cycles through the ring.
    double ringPass() {
        const auto start = Clock::now();
        for (int i = 0; i < kCyclesPerPass; ++i, s_ += kFrames) {
            doIO(engine_, kRead, s_, in_.data());
            doIO(player_, kWrite, s_, out_.data());
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    double memcpyPass() {
        const std::size_t bytes = in_.size() * sizeof(float);
        const auto start = Clock::now();
        for (int i = 0; i < kCyclesPerPass; ++i) {
            std::memcpy(in_.data(), out_.data(), bytes);
            clobber(in_.data());
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Copy in, copy out and clear, through a buffer as large as the ring.
    double idealPass() {
        std::vector<float> ring(16384 * kChannels, 0.0f);
        const std::size_t bytes = in_.size() * sizeof(float);
        const auto start = Clock::now();
        std::size_t at = 0;
        for (int i = 0; i < kCyclesPerPass; ++i) {
            float* slot = ring.data() + at;
            std::memcpy(slot, out_.data(), bytes);
            clobber(slot);
            std::memcpy(in_.data(), slot, bytes);
            std::memset(slot, 0, bytes);
            clobber(in_.data());
            at = (at + in_.size()) % ring.size();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // IO calls timed one by one, for a number of cycles or until done() says so. With flapping,
    // the player plays 10 cycles in every 120, so the engine is told to run and, 100 reads
    // later, to stop.
    struct CallTimes {
        Histogram io, zeroTimeStamp;
    };
    template <class Done>
    void timeCalls(CallTimes& t, bool flapping, Done done) {
        const auto& c = host_->calls();
        for (int i = 0; !done(i); ++i, s_ += kFrames) {
            Float64 sample;
            UInt64 hostTime, seed;
            auto a = Clock::now();
            c.GetZeroTimeStamp(host_->driver(), 3, engine_, &sample, &hostTime, &seed);
            auto b = Clock::now();
            t.zeroTimeStamp.add(std::chrono::duration<double, std::nano>(b - a).count());
            doIO(engine_, kRead, s_, in_.data());
            a = Clock::now();
            t.io.add(std::chrono::duration<double, std::nano>(a - b).count());
            if (flapping && i % 120 >= 10) continue;
            doIO(player_, kWrite, s_, out_.data());
            t.io.add(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
        }
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<asp::PlugInHost> host_;
    UInt32 engine_ = 0, player_ = 0;
    std::vector<float> in_, out_;
    AudioServerPlugInIOCycleInfo info_{};
    Float64 s_ = 0;
};

template <class F>
double best(F pass) {
    double fastest = 1e300;
    for (int i = 0; i < kPasses; ++i) fastest = std::min(fastest, pass());
    return fastest;
}

void printCalls(const char* what, const Histogram& h) {
    std::printf("%-46s p50 %8.0f ns   p99 %8.0f ns   worst %10.0f ns   (%llu calls)\n", what, h.percentile(0.50),
                h.percentile(0.99), h.worst(), static_cast<unsigned long long>(h.count()));
}

// The measuring thread stays on one processor; threads made meanwhile (the plug-in's, the
// engine peer's) must not inherit that, so it is undone around their creation. No real-time
// class: its throttling would itself stall a busy loop for tens of milliseconds each second.
void pin(bool on) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int here = sched_getcpu() < 0 ? 0 : sched_getcpu();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (!on || cpu == here) CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

int main() {
    Bench bench;
    pin(true);
    const double frames = static_cast<double>(kCyclesPerPass) * kFrames;
    const double payload = frames * kChannels * sizeof(float);
    // Five runs, each the best of its passes; the figures below are the runs' medians.
    std::vector<double> ringRuns, copyRuns, idealRuns;
    for (int run = 0; run < kRuns; ++run) {
        ringRuns.push_back(best([&] { return bench.ringPass(); }));
        copyRuns.push_back(best([&] { return bench.memcpyPass(); }));
        idealRuns.push_back(best([&] { return bench.idealPass(); }));
    }
    const double ring = spreadOf(ringRuns).median;
    const double copy = spreadOf(copyRuns).median;
    const double ideal = spreadOf(idealRuns).median;
    const double periodMs = 1000.0 * kFrames / kRate;

    std::printf("driver IO: %.0f Hz, %u channels, %u-frame buffers (%.2f ms), %d cycles per pass, %d runs of best of %d\n",
                kRate, kChannels, kFrames, periodMs, kCyclesPerPass, kRuns, kPasses);
    auto line = [&](const char* what, double seconds) {
        std::printf("%-16s %12.0f frames/s  %8.2f ns/frame  %8.0f MB/s\n", what, frames / seconds, 1e9 * seconds / frames,
                    payload / seconds / 1e6);
    };
    line("ring", ring);
    line("memcpy", copy);
    line("ideal loopback", ideal);
    std::printf("ring over ideal loopback: %.2f; ring over two copies (in and out): %.2f; real time needs %.4f%% of one core\n",
                ring / ideal, ring / (2 * copy), 100.0 * (ring / frames) * kRate);

    Bench::CallTimes quiet;
    bench.timeCalls(quiet, false, [](int cycle) { return cycle >= 500000; });
    printCalls("DoIOOperation, engine running:", quiet.io);
    printCalls("GetZeroTimeStamp:", quiet.zeroTimeStamp);

    // Flapping until the silent engine has taken four messages, each held 0.5 s on the link's
    // own thread, so the IO calls run while sends are waiting.
    std::string error;
    pin(false);
    auto silent = mach::EngineLinkPeer::connect("com.apple.coreaudiod.vx.driver.get", /*answers=*/false, 2000, &error);
    pin(true);
    if (!silent) fail("no engine peer: " + error);
    Bench::CallTimes flapping;
    const auto limit = Clock::now() + std::chrono::seconds(20);
    bench.timeCalls(flapping, true, [&](int cycle) {
        return cycle % 1024 == 0 && (silent->messages().size() >= 4 || Clock::now() > limit);
    });
    printCalls("DoIOOperation, run/stop to a silent engine:", flapping.io);
    std::printf("state messages the silent engine received meanwhile: %zu\n", silent->messages().size());
    std::printf("worst IO call %.3f ms against a %.2f ms buffer period\n", flapping.io.worst() / 1e6, periodMs);

    std::vector<double> ringNsPerFrame, copyNsPerFrame;
    for (double t : ringRuns) ringNsPerFrame.push_back(1e9 * t / frames);
    for (double t : copyRuns) copyNsPerFrame.push_back(1e9 * t / frames);
    printRatioLine(printPairOfRuns("ring", ringNsPerFrame, "memcpy", copyNsPerFrame, "ns/frame", "ns/frame"));
    return 0;
}
