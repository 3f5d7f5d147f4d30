/*
 * Creates or adopts a memfd, maps it shared and read-write, and ties the mapping and the
 * descriptor to one movable object. The creating side fixes the size with seals; the adopting side
 * checks for the shrink seal before it trusts the size it reads. An object that was moved from
 * holds no mapping.
 */
#include "platform/mach/SharedRegion.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mach {
namespace {

// Reads errno, so it must run directly after the failing call. In allocate it runs before the
// locals are destroyed, whose munmap and close could change errno.
std::optional<SharedRegion> fail(SharedRegion::Failure* failure, SharedRegion::Step step) {
    if (failure) *failure = SharedRegion::Failure{step, errno};
    return std::nullopt;
}

}  // namespace

SharedRegion::SharedRegion(Port entry, void* data, std::size_t size)
    : entry_(std::move(entry)), data_(data), size_(size) {}

SharedRegion::SharedRegion(SharedRegion&& other) noexcept
    : entry_(std::move(other.entry_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedRegion& SharedRegion::operator=(SharedRegion&& other) noexcept {
    if (this != &other) {
        // The old mapping must go while data_ and size_ still describe it.
        unmap();
        entry_ = std::move(other.entry_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedRegion::~SharedRegion() { unmap(); }

void SharedRegion::unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void SharedRegion::zero() {
    if (data_) std::memset(data_, 0, size_);
}

std::optional<SharedRegion> SharedRegion::allocate(std::size_t size, Failure* failure) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 8192 stays.
    const std::size_t rounded = (size + page - 1) / page * page;
    Port entry(::memfd_create("Voxtrel shared region", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!entry || ::ftruncate(entry.fd(), static_cast<off_t>(rounded)) != 0) return fail(failure, Step::Allocate);
    void* data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, entry.fd(), 0);
    if (data == MAP_FAILED) return fail(failure, Step::Allocate);
    SharedRegion region(std::move(entry), data, rounded);
    // Sealing comes after ftruncate, which F_SEAL_GROW would refuse. F_SEAL_SEAL then forbids
    // further seals, so a peer cannot add a write seal.
    if (::fcntl(region.entry(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return fail(failure, Step::MemoryEntry);
    return region;
}

std::optional<SharedRegion> SharedRegion::map(Port entry, std::size_t minimumSize) {
    if (!entry) return std::nullopt;
    int seals = ::fcntl(entry.fd(), F_GET_SEALS);
    struct stat st{};
    // The seal is tested before the size is read: once shrinking is barred, the length found by
    // fstat cannot drop later.
    if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(entry.fd(), &st) != 0 || st.st_size < 0 ||
        static_cast<std::size_t>(st.st_size) < minimumSize)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, entry.fd(), 0);
    if (data == MAP_FAILED) return std::nullopt;
    return SharedRegion(std::move(entry), data, size);
}

}  // namespace mach
