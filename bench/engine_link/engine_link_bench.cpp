// A preset fetch from the engine stand-in and back (13 bytes out, 77 back), against a plain
// socket-pair ping-pong of the same bytes between two threads. Last line: "ratio: X", our
// round-trip time over the plain one's.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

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
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            writeExactly(ends[0], request, sizeof request);
            readExactly(ends[0], reply, sizeof reply);
        }
    }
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
    for (auto _ : state) {
        left = kRoundTrips;
        proxy->getProcessPresetWithPreset(reply);
        replied.wait();
    }
}

BENCHMARK(PlainPingPong)->UseRealTime();
BENCHMARK(EngineRoundTrip)->UseRealTime();

// Keeps each benchmark's real time per iteration.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    const double plain = recorder.times["PlainPingPong"];
    const double ours = recorder.times["EngineRoundTrip"];
    if (plain <= 0 || ours <= 0) {
        std::printf("ratio: nan\n");
        return 1;
    }
    std::printf("ratio: %.2f\n", ours / plain);
    return 0;
}
