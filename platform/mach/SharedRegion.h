// A shared memory region and its memory entry: a sealed memfd (it can neither shrink nor grow,
// so a peer that maps it cannot make our accesses fault) mapped read-write.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/mach/Port.h"

namespace mach {

constexpr std::size_t kEngineRegionSize = 0x80000;

class SharedRegion {
public:
    // Which step failed, for the caller's log line, and the errno.
    enum class Step { Allocate, MemoryEntry };
    struct Failure {
        Step step = Step::Allocate;
        int error = 0;
    };

    // A zero-filled region of at least the size, rounded up to the page size.
    static std::optional<SharedRegion> allocate(std::size_t size, Failure* failure = nullptr);
    // Maps a region received as a memory entry (the peer's side); it must be sealed against
    // shrinking and at least minimumSize long.
    static std::optional<SharedRegion> map(Port entry, std::size_t minimumSize);

    SharedRegion(SharedRegion&& other) noexcept;
    SharedRegion& operator=(SharedRegion&& other) noexcept;
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;
    ~SharedRegion();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    int entry() const { return entry_.fd(); }  // the descriptor to hand to a peer
    void zero();

private:
    SharedRegion(Port entry, void* data, std::size_t size);
    void unmap();

    Port entry_;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mach
