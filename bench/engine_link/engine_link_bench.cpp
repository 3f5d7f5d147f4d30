// A preset fetch from the engine stand-in and back (13 bytes out, 77 back), against a plain
// socket-pair ping-pong of the same bytes between two threads; both again with every core kept
// busy by spinner threads the benchmark starts and ends itself. Last line: "ratio: X", our
// round-trip time over the plain one's on an otherwise idle machine; the loaded ratio is
// printed just before it.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/xpc/Connection.h"

namespace {

constexpr std::size_t kPresetBytes = 64;
constexpr std::size_t kRequestBytes = 13;                 // length, kind, request id
constexpr std::size_t kReplyBytes = 13 + kPresetBytes;  // the same, then the preset

bool readExactly(int fd, std::uint8_t* buffer, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        const ssize_t n = ::read(fd, buffer + at, count - at);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeExactly(int fd, const std::uint8_t* buffer, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        const ssize_t n = ::write(fd, buffer + at, count - at);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Round trips per benchmark iteration: ours are chained on the connection's queue, each reply
// sending the next request, so neither side waits for a third thread.
constexpr int kRoundTrips = 100;

// Keeps every core busy while it lives: one spinner thread per core, as a build beside us would.
class BusyCores {
public:
    BusyCores() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            spinners_.emplace_back([this] {
                unsigned long spins = 0;
                while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spins);
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : spinners_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// Voluntary context switches of this process so far: how often its threads waited for another.
// Unlike the times, it does not depend on what else the machine runs.
long waitsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

void countWaits(benchmark::State& state, long before) {
    const double roundTrips = static_cast<double>(state.iterations()) * kRoundTrips;
    state.counters["waits_per_round_trip"] = roundTrips > 0 ? static_cast<double>(waitsSoFar() - before) / roundTrips : 0;
}

void PlainPingPong(benchmark::State& state) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("socketpair");
    std::thread echo([fd = ends[1]] {
        std::uint8_t request[kRequestBytes];
        std::uint8_t reply[kReplyBytes] = {};
        while (readExactly(fd, request, sizeof request) && writeExactly(fd, reply, sizeof reply)) {
        }
    });
    std::uint8_t request[kRequestBytes] = {};
    std::uint8_t reply[kReplyBytes];
    std::optional<BusyCores> load;
    if (state.range(0) != 0) load.emplace();
    const long waits = waitsSoFar();
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            writeExactly(ends[0], request, sizeof request);
            readExactly(ends[0], reply, sizeof reply);
        }
    }
    countWaits(state, waits);
    ::shutdown(ends[0], SHUT_RDWR);
    echo.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

void EngineRoundTrip(benchmark::State& state) {
    xpc::Connection connection("com.quillmere.Voxtrel-Engine");
    connection.resume();
    auto proxy = connection.remoteObjectProxy();
    proxy->setProcessPresetWithPreset(fnd::Data(kPresetBytes, 'p'));
    fnd::Semaphore replied;
    std::size_t size = 0;
    int left = 0;
    std::function<void(fnd::Data)> reply = [&](fnd::Data preset) {
        size = preset.size();
        if (--left > 0) return proxy->getProcessPresetWithPreset(reply);
        replied.signal();
    };
    left = 1;
    proxy->getProcessPresetWithPreset(reply);  // launches the stand-in
    if (!replied.wait(10.0) || size != kPresetBytes) return state.SkipWithError("the engine stand-in did not answer");
    std::optional<BusyCores> load;
    if (state.range(0) != 0) load.emplace();
    const long waits = waitsSoFar();
    for (auto _ : state) {
        left = kRoundTrips;
        proxy->getProcessPresetWithPreset(reply);
        replied.wait();
    }
    countWaits(state, waits);
}

// Argument 1: with every core busy.
BENCHMARK(PlainPingPong)->Name("plain/ping_pong")->Arg(0)->UseRealTime();
BENCHMARK(EngineRoundTrip)->Name("engine/preset_fetch")->Arg(0)->UseRealTime();
BENCHMARK(PlainPingPong)->Name("plain/ping_pong_all_cores_busy")->Arg(1)->UseRealTime();
BENCHMARK(EngineRoundTrip)->Name("engine/preset_fetch_all_cores_busy")->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    initializeFiveRuns(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    const double loaded = reporter.printPair("engine/preset_fetch_all_cores_busy", "plain/ping_pong_all_cores_busy");
    const double idle = reporter.printPair("engine/preset_fetch", "plain/ping_pong");
    std::printf("ratio with every core busy: %.2f\n", loaded);
    printRatioLine(idle);
    return idle > 0 ? 0 : 1;
}
