/*
 * Stores settings in two ways: GlobalDefaults is a map in memory, shared by the process and
 * guarded by a mutex, while DomainDefaults goes to a property-list file on each call and keeps
 * nothing but the domain name. Both hand out copies, so a caller never holds a reference into the
 * store. DomainDefaults::set() reads the whole dictionary, changes one entry and writes it all
 * back, with no lock around these steps.
 */
#include "platform/foundation/UserDefaults.h"

#include <system_error>

#include "platform/foundation/Paths.h"

namespace fnd {

GlobalDefaults& GlobalDefaults::shared() {
    // Never deleted, so code that runs during static destruction can still use it.
    static auto* defaults = new GlobalDefaults;
    return *defaults;
}

std::optional<Value> GlobalDefaults::value(const std::string& key) const {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void GlobalDefaults::set(const std::string& key, std::optional<Value> value) {
    std::lock_guard lock(m_);
    if (value) {
        values_[key] = std::move(*value);
    } else {
        values_.erase(key);
    }
}

std::filesystem::path DomainDefaults::path() const {
    // The length 2 is needed: built from the literal alone, the string would stop at the NUL and
    // hold just the slash.
    if (domain_.empty() || domain_ == "." || domain_ == ".." ||
        domain_.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        return {};
    }
    return userLibraryFolder() / "Preferences" / (domain_ + ".plist");
}

std::optional<Value> DomainDefaults::value(const std::string& key) const {
    const auto file = path();
    if (file.empty()) return std::nullopt;
    const auto stored = readPropertyListFile(file);
    if (!stored || stored->dictionary() == nullptr) return std::nullopt;
    const auto* entry = stored->find(key);
    if (entry == nullptr) return std::nullopt;
    return *entry;
}

FileResult DomainDefaults::set(const std::string& key, std::optional<Value> value) const {
    const auto file = path();
    if (file.empty()) return FileError{"No preferences file can be named after the domain \"" + domain_ + "\""};
    Dictionary preferences;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        auto stored = readPropertyListFile(file);
        if (!stored || stored->dictionary() == nullptr) {
            return FileError{"The preferences file " + file.string() + " holds no dictionary"};
        }
        preferences = std::move(*stored->dictionary());
    }
    if (value) {
        preferences[key] = std::move(*value);
    } else {
        preferences.erase(key);
    }
    // Encoding comes before any change on disk, so a value that cannot be encoded leaves the old
    // file untouched.
    const auto bytes = writeXMLPropertyList(Value(std::move(preferences)));
    if (!bytes) return FileError{"The preferences of " + domain_ + " cannot be written as a property list"};
    if (auto error = createDirectories(file.parent_path())) return error;
    return writeFileAtomically(file, *bytes);
}

}  // namespace fnd
