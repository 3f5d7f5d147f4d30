#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>
#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>

namespace fnd {

namespace {

// The digests are fetched from the crypto library once: a fetch at every call costs many times
// what digesting an identifier does.
const EVP_MD* fetchedDigest(const char* name) {
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) throw std::runtime_error(std::string(name) + " digest unavailable");  // only when the crypto library is broken
    return md;
}

const EVP_MD* sha256() {
    static const EVP_MD* const md = fetchedDigest("SHA256");
    return md;
}

[[noreturn]] void sha256Unavailable() {
    throw std::runtime_error("SHA-256 digest unavailable");  // only when the crypto library is broken
}

// One MD5 context per thread, reset for every digest: a context made and freed at every call
// costs more than digesting an identifier's few dozen bytes.
struct Md5Context {
    Md5Context() : context(EVP_MD_CTX_new()) {}
    ~Md5Context() { EVP_MD_CTX_free(context); }
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;
    EVP_MD_CTX* context;
};

}  // namespace

std::array<std::uint8_t, 16> md5Digest(const void* bytes, std::size_t size) {
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    static const EVP_MD* const md5 = fetchedDigest("MD5");
    thread_local Md5Context md5Context;
    EVP_MD_CTX* const context = md5Context.context;
    if (!context || EVP_DigestInit_ex(context, md5, nullptr) != 1 || EVP_DigestUpdate(context, bytes, size) != 1 ||
        EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("MD5 digest unavailable");  // only when the crypto library is broken
    }
    return digest;
}

std::array<std::uint8_t, 32> sha256Digest(const void* bytes, std::size_t size) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes, size, digest.data(), &length, sha256(), nullptr) != 1 || length != digest.size()) {
        sha256Unavailable();
    }
    return digest;
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        sha256Unavailable();
    }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::update(const void* bytes, std::size_t size) {
    if (size != 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, size) != 1) sha256Unavailable();
}

std::array<std::uint8_t, 32> Sha256Stream::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) != 1 || length != digest.size()) {
        sha256Unavailable();
    }
    return digest;
}

namespace {

void fillFromSystem(unsigned char* p, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(p + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            throw std::runtime_error("system random generator unavailable");
        }
    }
}

// Bumped in a forked child, whose copies of the parent's unused random bytes must not be used:
// parent and child would hand out the same numbers.
std::atomic<std::uint64_t> gForks{0};

void countFork() { gForks.fetch_add(1, std::memory_order_relaxed); }

// Random words taken from the system a block at a time, each handed out once: a chain of
// thousands of rows takes tens of thousands of identifiers, and a system call each cost more
// than the rest of making one. The bytes are the system generator's own, unchanged.
struct RandomBlock {
    static constexpr std::size_t kWords = 64;
    std::uint32_t words[kWords];
    std::size_t next = kWords;  // none left
    std::uint64_t fork = 0;
};

}  // namespace

std::uint32_t randomUInt32() {
    static std::once_flag watchingForks;
    std::call_once(watchingForks, [] { pthread_atfork(nullptr, nullptr, countFork); });
    thread_local RandomBlock block;
    const std::uint64_t fork = gForks.load(std::memory_order_relaxed);
    if (block.next == RandomBlock::kWords || block.fork != fork) {
        fillFromSystem(reinterpret_cast<unsigned char*>(block.words), sizeof block.words);
        block.next = 0;
        block.fork = fork;
    }
    const std::uint32_t value = block.words[block.next];
    // Not kept once handed out.
    block.words[block.next++] = 0;
    return value;
}

}  // namespace fnd
