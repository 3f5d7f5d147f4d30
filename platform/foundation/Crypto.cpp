#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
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

}  // namespace

std::array<std::uint8_t, 16> md5Digest(const void* bytes, std::size_t size) {
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    static const EVP_MD* const md5 = fetchedDigest("MD5");
    if (EVP_Digest(bytes, size, digest.data(), &length, md5, nullptr) != 1 || length != digest.size()) {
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

std::uint32_t randomUInt32() {
    std::uint32_t value = 0;
    auto* p = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = getrandom(p + got, sizeof value - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            throw std::runtime_error("system random generator unavailable");
        }
    }
    return value;
}

}  // namespace fnd
