// Hostile inputs shared by the reader tests, and a memory bound for the process that reads them.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A binary property list whose root array refers `references` times to one data object of
// `dataBytes` bytes: about references + dataBytes bytes that decode, copy for copy, to their
// product.
inline std::vector<std::uint8_t> expandingBinaryList(std::uint32_t references, std::uint32_t dataBytes) {
    std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const std::uint64_t arrayOffset = out.size();
    out.push_back(0xAF);  // an array whose length follows as a four-byte integer
    out.push_back(0x12);
    putBigEndian(out, references, 4);
    out.insert(out.end(), references, 1);  // every reference names object 1
    const std::uint64_t dataOffset = out.size();
    out.push_back(0x4F);
    out.push_back(0x12);
    putBigEndian(out, dataBytes, 4);
    out.insert(out.end(), dataBytes, 0xA5);
    const std::uint64_t tableOffset = out.size();
    putBigEndian(out, arrayOffset, 4);
    putBigEndian(out, dataOffset, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(1);  // reference size
    putBigEndian(out, 2, 8);
    putBigEndian(out, 0, 8);
    putBigEndian(out, tableOffset, 8);
    return out;
}

// The 512 KB list that would decode to 64 GiB.
inline std::vector<std::uint8_t> expandingBinaryList() { return expandingBinaryList(262144, 262144); }

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A sparse file of the given size: it takes no room on disk, but reading it all would.
inline bool makeSparseFile(const std::filesystem::path& path, std::uint64_t size) {
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

inline std::uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

inline std::uint64_t virtualBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Lets this process (a test's child) use at most `extra` bytes more than it uses now: an
// address-space limit, so an allocation beyond it fails; under AddressSanitizer, whose shadow
// memory rules that out, a watcher ends the process with exit status kOverMemoryBound once its
// resident memory goes beyond the bound.
inline constexpr int kOverMemoryBound = 86;
inline void boundMemory(std::uint64_t extra) {
    if constexpr (!kAddressSanitizer) {
        const rlimit limit{virtualBytes() + extra, virtualBytes() + extra};
        ::setrlimit(RLIMIT_AS, &limit);
    } else {
        const std::uint64_t bound = residentBytes() + extra;
        std::thread([bound] {
            for (;;) {
                if (residentBytes() > bound) std::_Exit(kOverMemoryBound);
                // A guard, not a wait: it looks a thousand times a second without taking a core.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }).detach();
    }
}

}  // namespace hostile
