/*
 * Keeps a map in memory from a file's path text to the stamp and digest last recorded for it, so
 * one stat call can stand in for reading the file again. Recording goes through store; holds and
 * holdsADictionary compare the recorded stamp with a fresh one. An outdated entry stays in the map
 * but stops matching until it is replaced.
 */
#include "model/PresetFileMemo.h"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/foundation/Files.h"

namespace fs = std::filesystem;

namespace presetfilememo {

namespace {

struct Entry {
    Stamp stamp;
    Digest digest;
};

// Guards the map alone: stat calls and file reads run outside the lock.
std::mutex gMutex;
std::unordered_map<std::string, Entry>& entries() {
    static std::unordered_map<std::string, Entry> map;
    return map;
}

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

void store(const fs::path& file, const Stamp& stamp, const Digest& digest) {
    std::lock_guard lock(gMutex);
    entries().insert_or_assign(file.string(), Entry{stamp, digest});
}

}  // namespace

std::optional<Stamp> stampOf(const fs::path& file) {
    struct stat st {};
    // stat follows a symbolic link, so the stamp is its target's; a folder or missing file has
    // none.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                 nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<fnd::Value> readAndRemember(const fs::path& file, std::string* problem) {
    // Stamped before reading, so a write during the read makes the stamps differ and nothing is
    // remembered.
    const auto before = stampOf(file);
    std::string why;
    auto value = fnd::readPropertyListFile(file, why);
    if (value && value->dictionary()) {
        rememberIfUnchanged(file, before, fnd::digestOf(*value));
    } else if (problem) {
        *problem = value ? "it holds no dictionary" : why;
    }
    return value;
}

void remember(const fs::path& file, const Digest& digest) {
    if (const auto stamp = stampOf(file)) store(file, *stamp, digest);
}

void rememberIfUnchanged(const fs::path& file, const std::optional<Stamp>& before, const Digest& digest) {
    // Two absent stamps would compare equal, so a missing `before` is ruled out first.
    if (before && stampOf(file) == before) store(file, *before, digest);
}

namespace {

std::optional<Entry> entryOf(const fs::path& file) {
    std::lock_guard lock(gMutex);
    const auto it = entries().find(file.string());
    if (it == entries().end()) return std::nullopt;
    // A copy, because another thread may replace the entry once the lock is released.
    return it->second;
}

}  // namespace

bool holds(const fs::path& file, const Digest& digest) {
    const auto entry = entryOf(file);
    return entry && entry->digest == digest && stampOf(file) == entry->stamp;
}

bool holdsADictionary(const fs::path& file) {
    const auto entry = entryOf(file);
    return entry && stampOf(file) == entry->stamp;
}

}  // namespace presetfilememo
