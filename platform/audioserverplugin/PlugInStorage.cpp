/*
 * Stores property-list values under string keys, either in memory or in one named dictionary (the
 * section) of a property-list file. The file variant keeps no cached copy: a read loads the whole
 * file, and a change loads it, edits the section and saves everything back, so other sections are
 * carried over. The mutex is held across load, edit and save, so two changes through one object
 * cannot overwrite each other.
 */
#include "platform/audioserverplugin/PlugInStorage.h"

#include "platform/foundation/Files.h"

namespace asp {

std::optional<fnd::Value> MemoryStorage::read(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool MemoryStorage::write(const std::string& key, fnd::Value value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    return true;
}

bool MemoryStorage::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    return values_.erase(key) > 0;
}

FileStorage::FileStorage(std::filesystem::path file, std::string section)
    : file_(std::move(file)), section_(std::move(section)) {}

fnd::Dictionary FileStorage::load() const {
    auto value = fnd::readPropertyListFile(file_);
    if (!value || !value->dictionary()) return {};
    return *value->dictionary();
}

bool FileStorage::save(fnd::Dictionary file) {
    auto bytes = fnd::writePropertyList(fnd::Value(std::move(file)), fnd::PlistFormat::XML);
    // A true result from the atomic write means failure, hence the negation.
    return bytes && !fnd::writeFileAtomically(file_, *bytes);
}

// The returned pointer leads into the caller's dictionary, so use it before that dictionary is
// moved into save().
fnd::Dictionary* FileStorage::section(fnd::Dictionary& file, bool create) {
    auto it = file.find(section_);
    if (it == file.end() || !it->second.dictionary()) {
        if (!create) return nullptr;
        // Assigns rather than inserts, because a non-dictionary value may already hold this key.
        it = file.insert_or_assign(section_, fnd::Value(fnd::Dictionary{})).first;
    }
    return it->second.dictionary();
}

std::optional<fnd::Value> FileStorage::read(const std::string& key) const {
    std::lock_guard lock(mutex_);
    fnd::Dictionary file = load();
    auto it = file.find(section_);
    if (it == file.end() || !it->second.dictionary()) return std::nullopt;
    const fnd::Value* value = it->second.find(key);
    if (!value) return std::nullopt;
    return *value;
}

bool FileStorage::write(const std::string& key, fnd::Value value) {
    if (!fnd::isSerializable(value)) return false;
    std::lock_guard lock(mutex_);
    fnd::Dictionary file = load();
    (*section(file, true))[key] = std::move(value);
    return save(std::move(file));
}

bool FileStorage::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    fnd::Dictionary file = load();
    fnd::Dictionary* values = section(file, false);
    // An absent key returns false without rewriting the file.
    if (!values || values->erase(key) == 0) return false;
    return save(std::move(file));
}

}  // namespace asp
