/*
 * Maps record identities to their decoding functions and translates between identities and archive
 * class names. One shared mutex guards the three maps: lookups hold it shared and return copies,
 * while changes hold it exclusively. Registering a class or setting a written name also advances
 * the generation counter; mapping a read name does not, as it leaves written archives unchanged.
 */
#include "platform/foundation/KeyedCoding.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace fnd {

namespace {

// The process-wide class table: the runtime's class list and the two name maps, which
// archives written and read on any thread consult.
struct ClassTable {
    std::shared_mutex lock;
    std::map<std::string, CodableClass, std::less<>> classes;
    std::map<std::string, std::string, std::less<>> writeNames;  // identity → archive name
    std::map<std::string, std::string, std::less<>> readNames;   // archive name → identity
};

// Built on first use, so static initialisers elsewhere can register classes whatever their order.
ClassTable& table() {
    static ClassTable t;
    return t;
}

// Atomic because archiveWritingGeneration reads it without taking the table's lock.
std::atomic<std::uint64_t> writingGeneration{1};

}  // namespace

// "$class" becomes "$$class"; "name" and the empty key stay as they are.
std::string archiveKey(std::string_view key) {
    std::string out;
    if (!key.empty() && key[0] == '$') out += '$';
    out += key;
    return out;
}

void registerCodableClass(CodableClass cls) {
    auto& t = table();
    std::unique_lock guard(t.lock);
    // Copied out first because cls itself is moved in the next call.
    std::string identity = cls.identity;
    t.classes.insert_or_assign(std::move(identity), std::move(cls));
    ++writingGeneration;
}

std::optional<CodableClass> codableClass(std::string_view identity) {
    auto& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.classes.find(identity);
    if (it == t.classes.end()) return std::nullopt;
    // Returned by value, so it outlives the lock and a later replacement.
    return it->second;
}

void setArchiveClassName(std::string_view identity, std::string_view name) {
    auto& t = table();
    std::unique_lock guard(t.lock);
    t.writeNames.insert_or_assign(std::string(identity), std::string(name));
    ++writingGeneration;
}

std::uint64_t archiveWritingGeneration() { return writingGeneration.load(); }

void setUnarchiveClass(std::string_view name, std::string_view identity) {
    auto& t = table();
    std::unique_lock guard(t.lock);
    t.readNames.insert_or_assign(std::string(name), std::string(identity));
}

std::string archiveClassName(std::string_view identity) {
    auto& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.writeNames.find(identity);
    return it == t.writeNames.end() ? std::string(identity) : it->second;
}

std::string unarchiveClassIdentity(std::string_view name) {
    auto& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.readNames.find(name);
    return it == t.readNames.end() ? std::string(name) : it->second;
}

}  // namespace fnd
