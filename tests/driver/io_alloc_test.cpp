// The steady-state IO path allocates nothing: every allocation made while the IO calls run is
// counted (operator new always; malloc and friends too when no sanitizer owns them).
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/driver/DriverFixture.h"

namespace {

// Replaces the program's allocation functions with versions that count calls, then runs thousands
// of IO cycles and expects a count of zero. The flag is per thread, so work that the driver hands
// to another thread may allocate freely. Setup, buffers and one warm-up cycle come before the flag
// is set, and it is cleared before the assertions, which may allocate themselves.
thread_local bool counting = false;
std::atomic<long> allocations{0};

void note() {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t size) {
    note();
    // malloc(0) may return null, which operator new must not, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    // Frees count too, so an IO call that merely drops memory also fails the test.
    note();
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
// These are glibc's own allocator entries; the replacements forward to them because calling malloc
// by name would recurse.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
void free(void* p) {
    note();
    __libc_free(p);
}
}
#endif

namespace {

constexpr UInt32 kRead = kAudioServerPlugInIOOperationReadInput;
constexpr UInt32 kWrite = kAudioServerPlugInIOOperationWriteMix;

class IOAllocationTest : public vxtest::DriverTest {};

TEST_F(IOAllocationTest, SteadyStateIOAllocatesNothingEvenWhileTheEngineFlaps) {
    load();
    auto peer = connectEngine(/*answers=*/false);
    UInt32 engine = 0, player = 0;
    ASSERT_EQ(kAudioHardwareNoError, host_->addClient(3, 1, "com.quillmere.Voxtrel-Engine", engine));
    ASSERT_EQ(kAudioHardwareNoError, host_->addClient(3, 2, "com.example.player", player));
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(engine, true, false));
    ASSERT_EQ(kAudioHardwareNoError, host_->startIO(player, false, true));

    const AudioServerPlugInDriverInterface& c = host_->calls();
    AudioServerPlugInDriverRef d = host_->driver();
    constexpr UInt32 frames = 512;
    std::vector<float> in(2 * frames), out(2 * frames);
    AudioServerPlugInIOCycleInfo info{};
    // At s = 1024 the engine reads from 512 and the player writes from 1536, so a buffer is read
    // two cycles after it was written.
    auto cycle = [&](Float64 s, bool playerWrites) {
        Float64 sample;
        UInt64 hostTime, seed;
        Boolean willDo, inPlace;
        c.GetZeroTimeStamp(d, 3, engine, &sample, &hostTime, &seed);
        info.mInputTime.mSampleTime = s - frames;
        info.mOutputTime.mSampleTime = s + frames;
        c.WillDoIOOperation(d, 3, engine, kRead, &willDo, &inPlace);
        c.BeginIOOperation(d, 3, engine, kRead, frames, &info);
        c.DoIOOperation(d, 3, 4, engine, kRead, frames, &info, in.data(), nullptr);
        c.EndIOOperation(d, 3, engine, kRead, frames, &info);
        if (!playerWrites) return;
        c.WillDoIOOperation(d, 3, player, kWrite, &willDo, &inPlace);
        c.BeginIOOperation(d, 3, player, kWrite, frames, &info);
        c.DoIOOperation(d, 3, 8, player, kWrite, frames, &info, out.data(), nullptr);
        c.EndIOOperation(d, 3, player, kWrite, frames, &info);
    };
    cycle(0, true);  // warm-up

    counting = true;
    Float64 s = frames;
    for (int round = 0; round < 20; ++round) {
        // Playing, then 150 cycles of engine reads alone: run, then stop at the 100th.
        for (int i = 0; i < 10; ++i, s += frames) cycle(s, true);
        // The 100th read flips the wanted state to stop, the other 50 find it already stopped, and
        // the next round's first write flips it back.
        for (int i = 0; i < 150; ++i, s += frames) cycle(s, false);
    }
    counting = false;
    EXPECT_EQ(0, allocations.load());
    // Without this, a count of zero could just mean that no state change was ever sent.
    EXPECT_TRUE(peer->waitForMessages(1, 10.0)) << "the state changes did reach the link";
}

}  // namespace
